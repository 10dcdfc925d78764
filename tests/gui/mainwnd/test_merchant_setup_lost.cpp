// A merchant switch that the engine takes but whose settings the program
// cannot use: the second merchant's settings file names an amount mode the
// program does not know. The clerk is told why (14656), and the program
// does not go on half switched: it closes with its settings saved and
// several-merchants mode off, so that the next start is the plain one.
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

#include "app/message_box.h"
#include "app/profile.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "support/qtest_main.h"
#include "two_merchants.h"
#include "window_fixture.h"

using namespace nvx;

namespace {

// Clicks the entry with that text in the pop-up menu that opens while the
// test waits.
class LostPopupChooser {
  public:
    explicit LostPopupChooser(QString choose) : choose_(std::move(choose)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    bool clicked = false;

  private:
    void Poll() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || clicked) return;
        clicked = true;
        for (QAction* a : menu->actions())
            if (a->text() == choose_) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        menu->close();
    }
    QString choose_;
    QTimer timer_;
};

// Line numbers of the settings file count from 1, the values of a line
// from 0, as the engine's reader counts them.
bool SetSettingsValue(const QString& path, int line, int position, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    if (line > lines.size()) return false;
    QByteArray& l = lines[line - 1];
    QList<QByteArray> values = l.trimmed().split(',');
    if (position >= values.size()) return false;
    values[position] = "\"" + text + "\"";
    l = values.join(',') + (l.endsWith('\r') ? "\r" : "");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(lines.join('\n')) > 0;
}

}  // namespace

class MerchantSetupLostTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QString why;
        QVERIFY2(testsupport::MakeTwoMerchantCopy(program.demo, &why), qPrintable(why));
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_bMultiMerchant, 1);
        QCOMPARE(program.frame->m_strMerchantNumber, testsupport::kFirstMerchant);
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
    }

    void unusableSettingsCloseTheProgram() {
        CMainFrame* frame = program.frame;
        // The second merchant's amount mode becomes one the program refuses.
        QVERIFY(SetSettingsValue(program.demo.file("NORV2222.SET"), 17, 8, "7"));
        const QString choose = frame->m_mapMerchantNames.value(testsupport::kSecondMerchant);
        QVERIFY(!choose.isEmpty());
        // A setting changed in this session and not yet stored: closing
        // stores it.
        QVERIFY(frame->m_strTimeFormat != QStringLiteral("HH:mm:ss"));
        frame->m_strTimeFormat = QStringLiteral("HH:mm:ss");
        const qsizetype asked = testsupport::EngineRequests(program.Log()).size();
        testsupport::RecordedBoxes boxes;
        QAction* item = frame->FindMenuItem(31932);
        QVERIFY(item);
        frame->UpdateCommandUI();
        QVERIFY(item->isEnabled());
        LostPopupChooser chooser(choose);
        item->trigger();
        QTRY_VERIFY(chooser.clicked);

        const QStringList sent = testsupport::EngineRequests(program.Log()).mid(asked);
        const qsizetype to = sent.indexOf(QStringLiteral("\"US\",\"2222\""));
        QVERIFY2(to >= 0, qPrintable(sent.join('\n')));
        // The values were asked for the merchant the engine took.
        QVERIFY2(sent.mid(to + 1).indexOf(QRegularExpression(QStringLiteral("^\"UI\",.*"))) >= 0,
                 qPrintable(sent.join('\n')));
        QCOMPARE(boxes.Texts(), QStringList{ResString(14656)});
        // The program closed, its settings stored with one merchant.
        QTRY_VERIFY(!frame->isVisible());
        QCOMPARE(frame->m_bMultiMerchant, 0);
        QCOMPARE(GetProfileString(ResString(11630), ResString(11631)), QStringLiteral("OFF"));
        QCOMPARE(GetProfileString(ResString(11640), ResString(16419)), QStringLiteral("HH:mm:ss"));
    }
};

NVX_ENGINE_QTEST(MerchantSetupLostTest);

#include "test_merchant_setup_lost.moc"
