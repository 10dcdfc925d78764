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
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "support/gui_test_support.h"
#include "support/live_host_window.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

constexpr const char* kLiveSaleCard = "4111111111111111";
// Four digits, so that a leak cannot hide behind a chance match of three.
constexpr const char* kLiveSaleCvv = "9753";
// Above the demonstration's floor limit, so the host is asked.
constexpr const char* kLiveSaleAmount = "75.00";

}  // namespace

class LiveSaleTest : public QObject {
    Q_OBJECT

    testsupport::LiveHostWindow live;
    testsupport::DemoCopy& demo = live.demo;
    QStringList& shown = live.shown;

    CNVXgui32View* View() const { return live.View(); }
    TransactionDialog* Page() const { return live.Page(); }
    QWidget* Control(const QString& tag) const {
        return testsupport::FieldControl(Page(), tag);
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }

  private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(live.StartIsoHost(&why), qPrintable(why));
        QVERIFY2(live.Start(&why), qPrintable(why));
        QVERIFY(!live.Frame()->m_bTrainingMode);
        live.Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(live.Frame()));
        QTRY_COMPARE(View()->m_tabCredit->GetCurSel(), 0);
        QVERIFY(Page());
        QTRY_VERIFY(Page()->isVisible());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
    }

    void cleanupTestCase() { live.Stop(); }

    // Card, expiry, amount and card verification value typed, Send: the
    // card host approves over the line and the panel shows its approval
    // code. The host's reply carries no card-verification result, so the
    // value stays as the clerk typed it; only a reported match covers it.
    // No log of the engine or the program holds the verification value or
    // the whole card number, though the engine logged the exchange.
    void keyedSaleIsApprovedByTheHost() {
        live.Frame()->m_strReceiptDriver = "PDF";
        live.Frame()->m_strReceiptDevice = "A4";
        live.Frame()->m_strReceiptPort = demo.file("receipt.pdf");
        Type("ACT", kLiveSaleCard);
        Type("EXP", "12/30");
        Type("AMT", kLiveSaleAmount);
        Type("CVV", kLiveSaleCvv);
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));

        const std::vector<peers::IsoHostRequest> requests = live.isoHost->Requests();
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
