// A keyed sale at the counter in live mode: norvalex started in-process on a
// fresh demonstration copy with the real engine and no training switch, the
// demonstration's host link pointed at the ISO 8583 card host of tests/peers
// on loopback TCP. The engine's clock runs ten times faster than the wall,
// so the host's time-out costs little, and the card host answers in real
// time.
#include <QDirIterator>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/form_model.h"
#include "forms/response_window.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "peers/fast_clock.h"
#include "peers/iso_host.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

constexpr const char* kLiveSaleCard = "4111111111111111";
// Four digits, so that a leak cannot hide behind a chance match of three.
constexpr const char* kLiveSaleCvv = "9753";
// Above the demonstration's floor limit, so the host is asked.
constexpr const char* kLiveSaleAmount = "75.00";
// The rest of the host link's settings line: a host time-out of thirty
// seconds of the engine's time.
const QString kLinkRest = QStringLiteral(
    "\",\"\",\"N\",\"30\",\"\",\"\",\"N\",\"0\",\"0\",\"N\",\"\",\"N\",\"N\",\"\",\"0\",\"3 "
    "5\",\"0\",\"0\","
    "\"0\",\"0\",\"0\"");

}  // namespace

class LiveSaleTest : public QObject {
    Q_OBJECT

    testsupport::FreshUserDirs dirs;
    testsupport::DemoCopy demo;
    QTemporaryDir hostDir{QDir::tempPath() + "/nvxhost_XXXXXX"};
    peers::FastClock clock{10};
    std::unique_ptr<peers::IsoHost> host;
    std::unique_ptr<CNVXgui32App> app;
    std::unique_ptr<NvxDocTemplate> doc;
    QStringList shown;
    MessageBoxHandler oldHandler;

    CNVXgui32View* View() const { return doc->View(); }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    QWidget* Control(const QString& tag) const {
        return testsupport::FieldControl(Page(), tag);
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }

  private slots:
    void initTestCase() {
        QVERIFY(dirs.ok);
        QVERIFY(demo.ok);
        QVERIFY(hostDir.isValid());
        QVERIFY2(peers::IsoHost::Install(), "installing the card host's package failed");
        host = std::make_unique<peers::IsoHost>(
            peers::IsoHostOptions{"default", -1, "raw", "", {"approve"}},
            (hostDir.path() + "/host.log").toStdString());
        QVERIFY(host->Running());
        QVERIFY(
            testsupport::ReplaceSettingsLine(demo.file("NORVALEX.SET"), 10,
                                "\"TCP1~127.0.0.1:" + QString::number(host->port()) + kLinkRest));
        platform::SetClock(&clock);
        QDir::setCurrent(demo.path());
        app = std::make_unique<CNVXgui32App>();
        doc = std::make_unique<NvxDocTemplate>(app.get());
        app->SetStartupHost(doc.get());
        app->SetBundlePath(QStringLiteral(NVX_RESOURCE_BUNDLE));
        {
            testsupport::ModalCloser closer;
            QVERIFY(app->InitInstance("-X -E" + demo.path()));
        }
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            return r.buttons == BoxButtons::YesNo ? int(BoxNo) : int(BoxOk);
        });
        QVERIFY(!doc->MainFrame()->m_bTrainingMode);
        doc->MainFrame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(doc->MainFrame()));
        QTRY_COMPARE(View()->m_tabCredit->GetCurSel(), 0);
        QVERIFY(Page());
        QTRY_VERIFY(Page()->isVisible());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
    }

    void cleanupTestCase() {
        SetMessageBoxHandler(oldHandler);
        if (app) app->ExitInstance();
        doc.reset();
        app.reset();
        host.reset();
        platform::SetClock(nullptr);
    }

    // Card, expiry, amount and card verification value typed, Send: the
    // card host approves over the line and the panel shows its approval
    // code. The host's reply carries no card-verification result, so the
    // value stays as the clerk typed it; only a reported match covers it.
    // No log of the engine or the program holds the verification value or
    // the whole card number, though the engine logged the exchange.
    void keyedSaleIsApprovedByTheHost() {
        doc->MainFrame()->m_strReceiptDriver = "PDF";
        doc->MainFrame()->m_strReceiptDevice = "A4";
        doc->MainFrame()->m_strReceiptPort = demo.file("receipt.pdf");
        Type("ACT", kLiveSaleCard);
        Type("EXP", "12/30");
        Type("AMT", kLiveSaleAmount);
        Type("CVV", kLiveSaleCvv);
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));

        const std::vector<peers::IsoHostRequest> requests = host->Requests();
        QCOMPARE(requests.size(), size_t(1));
        const peers::IsoHostRequest& r = requests[0];
        QVERIFY2(r.check == "ok", r.raw.c_str());
        QCOMPARE(QString::fromStdString(r.mti), QStringLiteral("0100"));
        QCOMPARE(QString::fromStdString(r.fields.at(2)), QString(kLiveSaleCard));
        QCOMPARE(QString::fromStdString(r.fields.at(4)), QStringLiteral("000000007500"));
        // The processor's messages have no place for the value: it never
        // leaves the terminal.
        for (const auto& [n, value] : r.fields)
            QVERIFY2(value.find(kLiveSaleCvv) == std::string::npos, qPrintable(QString::number(n)));
        const QString code = "A" + QString::fromStdString(r.fields.at(11)).right(5);

        const QString answer = View()->m_strLastAnswer;
        QVERIFY2(answer.startsWith(QStringLiteral("Y") + code), qPrintable(answer));
        const QString panel = View()->m_pResponse->Text();
        QVERIFY2(panel.startsWith(ResString(11258) + code), qPrintable(panel));
        QVERIFY(!panel.contains("Match"));
        QCOMPARE(GetControlText(Control("CVV"), 10), QString(kLiveSaleCvv));
        QCOMPARE(View()->m_lastTransaction.fieldTexts[14], code);
        QVERIFY(!View()->m_btnSend->isEnabled());

        const QMap<QString, QString> logs = testsupport::WorkingCopyLogs(demo.path());
        QVERIFY2(logs.contains("NORVALEX.DBG"), qPrintable(logs.keys().join(' ')));
        QVERIFY2(logs["NORVALEX.DBG"].contains(code), qPrintable(logs["NORVALEX.DBG"].right(2000)));
        for (auto it = logs.cbegin(); it != logs.cend(); ++it) {
            QVERIFY2(!it.value().contains(kLiveSaleCard), qPrintable(it.key()));
            QVERIFY2(!it.value().contains(kLiveSaleCvv), qPrintable(it.key()));
        }
    }
};

NVX_ENGINE_QTEST(LiveSaleTest);

#include "test_live_sale.moc"
