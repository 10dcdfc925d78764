// The about box beside the real engine on a fresh demonstration copy: it
// names the engine's own version, loads the settings the engine reads, and
// without the section file disables the configuration button and names the
// missing file.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/control_ids.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "app/settings_model.h"
#include "app/static_link.h"
#include "dialogs/about_box.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

QString Text(QWidget* dialog, int id) {
    auto* l = qobject_cast<QLabel*>(FindControl(dialog, id));
    return l ? l->text() : QStringLiteral("<none>");
}

void SaveShot(QWidget* w, const char* name) {
    QVERIFY(w->grab().save(testsupport::OutputFile(QLatin1String(name))));
}

}  // namespace

class AboutBoxTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;
    testsupport::EngineWorkDir dir;
    std::unique_ptr<CNVXgui32App> app;
    PlainFrameState frame;

  private slots:
    void initTestCase() {
        QVERIFY(bundle.ok);
        QVERIFY(dir.ok);
        app = std::make_unique<CNVXgui32App>();
        app->ParseCommandLine("-D -E" + dir.path());
        app->SetFrameState(&frame);
    }

    void namesTheEngineAndLoadsItsSettings() {
        // What the engine itself answers, asked directly.
        QString answer;
        QCOMPARE(app->ProcessRequest("\"UI\",\"0\"", answer, 255, false, false, false), 0);
        answer = answer.trimmed();
        QVERIFY(answer.startsWith('Y') && answer.size() > 1);
        const QString engineVersion = answer.mid(1);

        CNorvalexSET settings;
        testsupport::RecordedBoxes boxes;
        int runs = 0;
        QString caption;
        SetMerchantConfigurationRunner([&](QWidget*, CNorvalexSET& s, const QString& c) {
            ++runs;
            caption = c;
            QCOMPARE(&s, &settings);
        });
        CAboutDlg dlg(&settings);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(Text(&dlg, CAboutDlg::kEngineVersion), ResString(15612) + engineVersion);
        QVERIFY(FindControl(&dlg, CAboutDlg::kEngineVersion)->isVisible());
        QCOMPARE(dlg.windowTitle(), ResString(15615));
        QCOMPARE(Text(&dlg, CAboutDlg::kVersion), (ResString(15613) + ResString(14513)).trimmed());
        QCOMPARE(Text(&dlg, CAboutDlg::kFirstContact), ResString(15603));
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(settings.IsSetLoaded(), 1);
        QString name;
        QCOMPARE(app->ProcessRequest("\"UI\",\"1\"", name, 255, false, false, false), 0);
        QCOMPARE(*settings.GetFieldValue(2, "NAM"), name.trimmed().mid(1));
        QVERIFY(FindControl(&dlg, CAboutDlg::kConfiguration)->isEnabled());
        SaveShot(&dlg, "about_box.png");

        QTest::mouseClick(FindControl(&dlg, CAboutDlg::kConfiguration), Qt::LeftButton);
        QCOMPARE(runs, 1);
        QVERIFY(!caption.contains('&'));

        // The program has no web address of its own: no link line, and
        // nothing on the dialog opens a made-up one.
        QVERIFY(ResString(15604).trimmed().isEmpty());
        QWidget* link = FindControl(&dlg, CAboutDlg::kLink);
        QVERIFY(link && !link->isVisible());
        QVERIFY(!qobject_cast<CStaticLink*>(link));
        for (QLabel* l : dlg.findChildren<QLabel*>())
            QVERIFY2(!l->text().contains(QLatin1String("example.")), qPrintable(l->text()));
        // The picture keeps to its own column: it ends before the texts
        // begin, and no two lines of text overlap.
        QWidget* picture = FindControl(&dlg, CAboutDlg::kPicture);
        QWidget* product = FindControl(&dlg, CAboutDlg::kProduct);
        QVERIFY(picture && product);
        QVERIFY(picture->geometry().right() < product->geometry().left());
        const QPixmap image(QStringLiteral(":/nvx/norvalex.rcc/bitmaps/163.png"));
        QCOMPARE(picture->size(), image.size());
        SetMerchantConfigurationRunner({});
    }

    void withoutTheSectionFileTheButtonIsDisabled() {
        QVERIFY(QFile::remove(dir.file("nxsetup.dat")));
        CNorvalexSET settings;
        testsupport::RecordedBoxes boxes;
        CAboutDlg dlg(&settings);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(boxes.Texts(), QStringList{ResFormat(11295, "nxsetup.dat", dir.path())});
        QVERIFY(boxes.Texts().front().contains("nxsetup.dat"));
        QVERIFY(!FindControl(&dlg, CAboutDlg::kConfiguration)->isEnabled());
        QCOMPARE(settings.IsSetLoaded(), 0);
        SaveShot(&dlg, "about_box_no_definitions.png");
    }
};
NVX_ENGINE_QTEST(AboutBoxTest);

#include "test_about_box.moc"
