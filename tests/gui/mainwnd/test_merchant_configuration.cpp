// About > Configuration on norvalex started with the real engine on a fresh
// demonstration copy: the listing page lists the modes, the working
// directory and the settings the engine reads, and writes the listing file
// (equal to a file written by hand from the demonstration's settings); the
// print page lists the diagnostic files that exist, and printing one goes
// through a read-only copy to the report printer, here a PDF file whose
// text pdftotext reads back. No card number stands in full in anything
// printed. Once the pages close, neither the listing nor any copy is left.
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/check_list.h"
#include "app/control_ids.h"
#include "app/resources.h"
#include "dialogs/about_box.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/merchant_configuration.h"
#include "mainwnd/window_fixture.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

QString Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString ReadText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

}  // namespace

class MerchantConfigurationTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;
    QTemporaryDir out;

  private slots:
    void initTestCase() {
        QVERIFY(out.isValid());
        const bool started = program.Start();
        QVERIFY2(started, qPrintable(program.boxes.join(" | ")));
        program.frame->m_strReportDriver = QStringLiteral("PDF");
        program.frame->m_strReportDevice = QStringLiteral("PDF");
    }

    // The width rule of the listing file: labels trimmed, the colon, blanks
    // up to the longest label; a label as long as the width gets no blank;
    // a row without a value is its label as it stands.
    void listingLines() {
        struct Case {
            QStringList labels, values, lines;
        } cases[] = {
            {{"ABCDEFG", "ABCD"}, {"1", "2"}, {"ABCDEFG:1", "ABCD:  2"}},
            {{" Name ", "Head  "}, {"X", ""}, {"Name:X", "Head  "}},
            {{"", "Port"}, {"", "COM1"}, {"", "Port:COM1"}},
        };
        for (const Case& c : cases) QCOMPARE(ListingFileLines(c.labels, c.values), c.lines);
        const std::pair<QString, QString> copies[] = {
            {"/w/NORVALEX.DBG", "/w/NORVALEX__.DBG"},
            {"/w.d/LIST.TXT", "/w__.d/LIST.TXT"},
            {"/w/LIST", "/w/LIST__."},
        };
        for (const auto& [path, copy] : copies) QCOMPARE(ReadOnlyCopyName(path), copy);
    }

    void configurationPages() {
        // A sale puts a card number into the engine's trace.
        QString answer;
        QCOMPARE(program.app->ProcessRequest(
                     QStringLiteral("\"C1\",\"4111111111111111\",\"3012\",\"25.00\",\"\",\"\"\n"),
                     answer, 255, true, false, false),
                 0);
        QVERIFY2(answer.startsWith('Y'), qPrintable(answer));

        const QString work = program.demo.path() + "/";
        QString listingPath, listing, heading;
        QStringList listRows, printItems;
        QString copyPath;
        bool copyReadOnly = false, copyWhileOpen = false;
        const QString listingPdf = out.filePath("listing.pdf");
        const QString tracePdf = out.filePath("trace.pdf");
        testsupport::ModalCloser closer([&](QWidget* modal) {
            if (auto* about = qobject_cast<CAboutDlg*>(modal)) {
                if (!listingPath.isEmpty()) {
                    about->reject();
                    return;
                }
                qobject_cast<QAbstractButton*>(FindControl(about, CAboutDlg::kConfiguration))
                    ->click();
                return;
            }
            auto* page = modal->findChild<CMerchantConfiguration*>();
            auto* print = modal->findChild<CMerchantConfigurationPrint*>();
            if (!page || !print) {
                if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                return;
            }
            listingPath = page->ListingPath();
            listing = ReadText(listingPath);
            heading = qobject_cast<QLabel*>(FindControl(page, CMerchantConfiguration::IDC_HEADING))
                          ->text();
            auto* list =
                qobject_cast<QTreeWidget*>(FindControl(page, CMerchantConfiguration::IDC_LIST));
            for (int i = 0; list && i < list->topLevelItemCount(); ++i)
                listRows.append(list->topLevelItem(i)->text(0) + "|" +
                                list->topLevelItem(i)->text(1));
            modal->resize(700, 560);
            modal->grab().save(testsupport::OutputFile("merchant_configuration.png"));
            auto* tabs = modal->findChild<QTabWidget*>();
            tabs->setCurrentWidget(print);
            modal->grab().save(testsupport::OutputFile("merchant_configuration_print.png"));
            for (int i = 0; i < print->m_list->count(); ++i)
                printItems.append(print->m_list->item(i)->text());
            // The listing (checked first) printed, then the engine's trace.
            program.frame->m_strReportPort = listingPdf;
            qobject_cast<QAbstractButton*>(
                FindControl(print, CMerchantConfigurationPrint::IDC_PRINT))
                ->click();
            copyPath = ReadOnlyCopyName(listingPath);
            copyWhileOpen = QFile::exists(copyPath);
            copyReadOnly =
                !(QFileInfo(copyPath).permissions() &
                  (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
            for (int i = 0; i < print->m_list->count(); ++i)
                CCheckList::SetCheckState(
                    print->m_list->item(i),
                    print->m_arrPaths.value(i).endsWith("NORVALEX.DBG") ? 1 : 0);
            program.frame->m_strReportPort = tracePdf;
            qobject_cast<QAbstractButton*>(
                FindControl(print, CMerchantConfigurationPrint::IDC_PRINT))
                ->click();
            qobject_cast<QDialog*>(modal)->reject();
        });
        QVERIFY(program.frame->OnCommand(57664, 0));
        QTRY_VERIFY(!listingPath.isEmpty());

        QCOMPARE(heading, QStringLiteral("Configuration..."));
        // The listing file, the working directory put back for its name.
        QVERIFY(listing.contains(work));
        // The rows of the file written by hand; the colon's blanks reach the
        // longest label, and the free memory and disk rows count too.
        const QStringList got = listing.split('\n');
        QVERIFY2(got.size() > 3 && got.last().isEmpty(), qPrintable(listing));
        const QString memoryRow = got.at(got.size() - 3), diskRow = got.at(got.size() - 2);
        static const QRegularExpression memory(
            QStringLiteral("^Free memory: \\d+ bytes \\(\\d+\\.\\d MB\\)$"));
        static const QRegularExpression disk(
            QStringLiteral("^Free disk space: \\d+ bytes \\(\\d+\\.\\d MB\\)$"));
        QVERIFY2(memory.match(memoryRow).hasMatch(), qPrintable(memoryRow));
        QVERIFY2(disk.match(diskRow).hasMatch(), qPrintable(diskRow));
        QString golden =
            ReadText(QStringLiteral(NVX_TEST_SOURCE_DIR) + "/fixtures/demo_configuration.txt");
        golden.replace(QStringLiteral("<working directory>"), work)
            .replace(QStringLiteral("<free memory>"), memoryRow)
            .replace(QStringLiteral("<free disk space>"), diskRow);
        const QStringList rows = golden.split('\n');
        qsizetype width = 0;
        for (const QString& row : rows) {
            const qsizetype tab = row.indexOf('\t');
            // A label with a value is written with its colon.
            width = std::max(width, tab < 0 ? row.trimmed().size() : tab - 1);
        }
        QStringList want;
        for (const QString& row : rows) {
            const qsizetype tab = row.indexOf('\t');
            want.append(tab < 0 ? row : row.left(tab).leftJustified(width) + row.mid(tab + 1));
        }
        QCOMPARE(got.size(), want.size());
        for (qsizetype i = 0; i < got.size(); ++i) QCOMPARE(got.at(i), want.at(i));
        // The list shows every row but the resources heading and its two.
        QCOMPARE(listRows.size(), want.size() - 1 - 3);
        QCOMPARE(listRows.value(1), ResString(11208) + "|yes");
        QCOMPARE(printItems.value(0), QStringLiteral("  ") + ResString(15200));
        QVERIFY(printItems.contains(QStringLiteral("  ") + ResString(15201)));

        QVERIFY(copyWhileOpen);
        QVERIFY(copyReadOnly);
        // Nothing is left once the pages closed.
        QVERIFY(!QFile::exists(listingPath));
        QVERIFY(!QFile::exists(copyPath));
        QVERIFY(!QFile::exists(work + "NORVALEX__.DBG"));

        const QString listingText =
            Run(QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), listingPdf, QStringLiteral("-")});
        QVERIFY2(listingText.contains(QStringLiteral("DEMO STORE")), qPrintable(listingText));
        const QString traceText = Run(QStringLiteral("pdftotext"),
                                      {QStringLiteral("-layout"), tracePdf, QStringLiteral("-")});
        // The sale's exchange is in the printed trace, its card masked.
        QVERIFY2(traceText.contains(QStringLiteral("411111******1111")),
                 qPrintable(traceText.left(2000)));
        for (const QString& text : {listingText, traceText})
            QVERIFY2(!text.contains(QStringLiteral("4111111111111111")),
                     qPrintable(text.left(4000)));
        Run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
             QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-singlefile"), listingPdf,
             testsupport::OutputFile(QStringLiteral("merchant_configuration_pdf"))});
    }
};

NVX_ENGINE_QTEST(MerchantConfigurationTest);

#include "test_merchant_configuration.moc"
