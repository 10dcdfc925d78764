// "View on the screen" of a report: the program shows the report file in a
// window of its own (no desktop program needed), its title naming the file,
// the card numbers in it covered to their last four digits; a file that
// cannot be read shows nothing and says so to the caller.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "dialogs/report_viewer.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

class ReportViewerTest : public QObject {
    Q_OBJECT

  private slots:
    void reportShownInTheProgram() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("NXRPT000.TXT"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("CREDIT CARD REPORT\r\nVISA  4111111111111111  10.00\r\nTOTAL  10.00\r\n");
        f.close();
        QString title, shown;
        {
            testsupport::ModalCloser closer([&](QWidget* modal) {
                auto* viewer = dynamic_cast<ReportViewer*>(modal);
                if (!viewer) return;
                title = viewer->windowTitle();
                shown = viewer->text->toPlainText();
                QVERIFY(viewer->text->isReadOnly());
                QVERIFY(viewer->grab().save(testsupport::OutputFile("report-viewer.png")));
                viewer->reject();
            });
            QVERIFY(ShowReportFile(path, QStringLiteral("Credit Report"), nullptr));
        }
        QVERIFY2(title.contains(QLatin1String("Credit Report")) && title.contains(path), qPrintable(title));
        QCOMPARE(shown, QStringLiteral("CREDIT CARD REPORT\nVISA  ************1111  10.00\nTOTAL  10.00\n"));
        QVERIFY(!ShowReportFile(dir.filePath(QStringLiteral("missing.txt")), QStringLiteral("Credit Report"), nullptr));
    }
};

NVX_QTEST(ReportViewerTest);
#include "test_report_viewer.moc"
