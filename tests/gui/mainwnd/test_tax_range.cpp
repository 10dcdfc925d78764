// The tax of a Visa card against the amount, on norvalex started in-process
// on a fresh demonstration copy whose engine a real "I1" started (training
// mode). The demonstration's pre-authorization page carries the tax field.
// With the tax-range option on, a Visa card's tax below 0.1 % or above 22 %
// of the amount is refused when the clerk leaves the field and again at
// Send, and nothing reaches the engine; any other tax goes.
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/form_model.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kTaxRangeTestWallSeconds = 1781524800;
constexpr int kTaxOutOfRange = 15166;

// How often the engine's log names a card check: it checks the card of
// every card request it works.
int CardChecks(const QString& logPath) {
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return int(f.readAll().count("Card type check"));
}

}  // namespace

class TaxRangeTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kTaxRangeTestWallSeconds};
    testsupport::StartedProgram program;
    MessageBoxHandler oldHandler;
    QStringList shown;

    CNVXgui32View* View() { return program.view; }
    TransactionDialog* Page() {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    bool SelectPage(const QString& code) {
        View()->OnClear();
        for (int i = 0; i < View()->m_tabCredit->GetItemCount(); ++i) {
            View()->SelectTab(i);
            if (Page() && Page()->Transaction()->code == code) return true;
        }
        return false;
    }
    QWidget* Control(const QString& tag) { return testsupport::FieldControl(Page(), tag); }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }
    int RequestPosition(const QString& tag) {
        int position = 0;
        for (auto& f : Page()->Transaction()->fields) {
            if (!f || f->tag.startsWith("00")) continue;
            ++position;
            if (f->tag == tag) return position;
        }
        return -1;
    }

  private slots:
    void initTestCase() {
        // The training pause runs on this clock, so no test waits for it.
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            return r.buttons == BoxButtons::YesNo ? int(BoxNo) : int(BoxOk);
        });
        View()->m_nReceiptCopies = 0;
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        QTRY_COMPARE(View()->m_tabCredit->GetCurSel(), 0);
        QTRY_VERIFY(Page());
        QVERIFY(SelectPage(QStringLiteral("C4")));
        QVERIFY(Control("CMX"));
    }
    void cleanupTestCase() {
        SetMessageBoxHandler(oldHandler);
        platform::SetClock(nullptr);
    }

    void taxAgainstTheAmount_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<bool>("optionOn");
        QTest::addColumn<bool>("refused");
        const QString visa = QStringLiteral("4111111111111111");
        const QString mastercard = QStringLiteral("5555555555554444");
        // On an amount of 80.00: 0.1 % is 0.08, 22 % is 17.60.
        QTest::newRow("Visa, below 0.1 %") << visa << "0.07" << true << true;
        QTest::newRow("Visa, above 22 %") << visa << "17.61" << true << true;
        QTest::newRow("Visa, tax above the amount") << visa << "80.01" << true << true;
        QTest::newRow("Visa, exactly 0.1 %") << visa << "0.08" << true << false;
        QTest::newRow("Visa, exactly 22 %") << visa << "17.60" << true << false;
        QTest::newRow("Visa, no tax") << visa << "0.00" << true << false;
        QTest::newRow("Visa, option off") << visa << "17.61" << false << false;
        QTest::newRow("Mastercard") << mastercard << "17.61" << true << false;
    }
    void taxAgainstTheAmount() {
        QFETCH(QString, account);
        QFETCH(QString, tax);
        QFETCH(bool, optionOn);
        QFETCH(bool, refused);
        // The engine's tax-range setting as the program read it at start.
        program.app->m_bTaxRange = optionOn ? 1 : 0;
        QVERIFY(SelectPage(QStringLiteral("C4")));
        QTRY_VERIFY(View()->m_btnSend->isEnabled());
        shown.clear();
        Type("ACT", account);
        Type("EXP", "12/30");
        Type("AMT", "80.00");
        Type("CMX", tax);
        // Leave the tax for another field of the page.
        QTest::mouseClick(Control("CVV"), Qt::LeftButton);
        if (refused) {
            QTRY_VERIFY2(shown.contains(ResString(kTaxOutOfRange)), qPrintable(shown.join(" | ")));
            QTRY_VERIFY(Control("CMX")->hasFocus());
        } else {
            QTRY_VERIFY(Control("CVV")->hasFocus());
        }

        const int checksBefore = CardChecks(program.Log());
        const QString answerBefore = View()->m_strLastAnswer;
        View()->m_strRequest.clear();
        shown.clear();
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        if (refused) {
            // Send refuses it at once, and the tax left for the button is
            // refused once more: the focus is back on the tax and the engine
            // saw nothing.
            QVERIFY2(shown.contains(ResString(kTaxOutOfRange)), qPrintable(shown.join(" | ")));
            QTRY_COMPARE(shown.count(ResString(kTaxOutOfRange)), 2);
            QTRY_VERIFY(Control("CMX")->hasFocus());
            QVERIFY(View()->m_strRequest.isEmpty());
            QCOMPARE(View()->m_strLastAnswer, answerBefore);
            QCOMPARE(CardChecks(program.Log()), checksBefore);
            return;
        }
        QVERIFY2(!shown.contains(ResString(kTaxOutOfRange)), qPrintable(shown.join(" | ")));
        const QString request = View()->m_strRequest;
        QCOMPARE(GetQuotedField(request, 0, false), QStringLiteral("C4"));
        QCOMPARE(GetQuotedField(request, RequestPosition("AMT"), false), QStringLiteral("80.00"));
        QCOMPARE(GetQuotedField(request, RequestPosition("CMX"), false), tax);
        // The engine worked the pre-authorization with its tax.
        QVERIFY(CardChecks(program.Log()) > checksBefore);
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
    }
};

NVX_ENGINE_QTEST(TaxRangeTest);
#include "test_tax_range.moc"
