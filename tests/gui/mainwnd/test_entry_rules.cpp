// The entry page's rules by processor and card, the request it writes and
// what the clerk meets at the window, on norvalex started in-process on a
// fresh demonstration copy with the real engine (a real "I1"). The copy's
// form database adds the fixture's forms (forms-entry/) of the processors
// whose rules the rows show; the merchant's setup answers the rules read
// (address check, recurring, deferred billing, debt payment, cash back,
// debit fee) are set as the engine's setup queries would have set them.
// Every row works the real widgets: clicks and keys, Send and Clear.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "app/text_format.h"
#include "app/tool_tips.h"
#include "forms/card_check.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"
#include "forms/form_model.h"
#include "forms/response_window.h"
#include "forms/sale_texts.h"
#include "mainwnd/commercial_card.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/receipt.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "search/find_transaction.h"
#include "search/search_host.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/tab_control.h"
#include "search/dynamic_list.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kEntryRulesWallSeconds = 1781524800;
constexpr const char* kVisa = "4111111111111111";
// A MasterCard corporate card (subtype 13) and a Visa purchase card
// (subtype 1), both with good check digits.
constexpr const char* kMasterCorporate = "5472060000000002";
constexpr const char* kVisaPurchase = "4055010000000005";

// A good check digit for the first fifteen digits.
QString WithCheckDigit(const QString& fifteen) {
    for (int d = 0; d <= 9; ++d) {
        const QString n = fifteen + QChar('0' + d);
        if (IsLuhnValid(n)) return n;
    }
    return QString();
}

}  // namespace

class EntryRulesTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kEntryRulesWallSeconds};
    testsupport::StartedProgram program;
    QStringList shown;
    // The answer the clerk gives to the next question boxes, in order;
    // without one a question is answered No (OK for an OK/Cancel box).
    QList<int> answers;
    MessageBoxHandler oldHandler;

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    QWidget* Control(const QString& tag) const { return testsupport::FieldControl(Page(), tag); }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }
    // The forms of the letters, the page of the payment type and its tab,
    // cleared for a new entry.
    // The merchant's transactions hold the fixture's codes, so each has its
    // tab.
    void Forms(char industry, char credit, char debit, int paymentType = CNVXgui32View::kCredit,
               const QString& code = QString(), char check = '-') {
        if (Page()) View()->OnClear();
        // A window the row before opened (the batch search) gives the keys
        // back to the main window.
        program.frame->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(program.frame));
        QCOMPARE(View()->BuildTransactionForms(industry, credit, debit, check), 1);
        XActionsArray* actions = program.frame->m_pMerchantActions;
        QVERIFY(actions);
        for (const char* c : {"C1", "C2", "CO"})
            if (!actions->Contains(CNVXgui32View::kCredit, c)) actions->Add(CNVXgui32View::kCredit, c);
        if (!actions->Contains(CNVXgui32View::kDebit, "D1")) actions->Add(CNVXgui32View::kDebit, "D1");
        if (!actions->Contains(CNVXgui32View::kCheck, "G1")) actions->Add(CNVXgui32View::kCheck, "G1");
        View()->RebuildTransactionTabs();
        View()->SelectPaymentType(paymentType);
        const QString wanted = !code.isEmpty()                               ? code
                               : paymentType == CNVXgui32View::kDebit ? QStringLiteral("D1")
                               : paymentType == CNVXgui32View::kCheck ? QStringLiteral("G1")
                                                                       : QStringLiteral("C1");
        CTabCtrl* tabs = View()->GetCurrentTabControl();
        QVERIFY(tabs);
        int tab = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (View()->GetTabTransactionCode(i) == wanted) tab = i;
        QVERIFY2(tab >= 0, qPrintable(wanted));
        View()->SelectTab(tab);
        QVERIFY(Page());
        View()->OnClear();
        QTRY_VERIFY(View()->m_btnSend->isEnabled());
        shown.clear();
    }
    // The account typed and left for the amount: the page classifies it.
    void EnterCard(const QString& account) {
        Type("ACT", account);
        QTest::mouseClick(Control("AMT"), Qt::LeftButton);
        QTRY_VERIFY(Control("AMT")->hasFocus());
        QTRY_VERIFY(!Control("ACT")->isEnabled());
    }
    bool Enabled(const QString& tag) const { return Control(tag) && Control(tag)->isEnabled(); }
    void Setup(int address, int recurring, int deferred, int debtPayment, int cashBack) {
        CNVXgui32App* app = program.app.get();
        app->m_bAddressCheck = address;
        app->m_bRecurringField = recurring;
        app->m_bDeferredField = deferred;
        app->m_bDebtPaymentField = debtPayment;
        app->m_bCashBack = cashBack;
    }
    // The last-four prompt: a modal window the clerk types into; the first
    // answer is wrong, the second right.
    int prompts = 0;
    QString typed;
    void AnswerPrompt() {
        auto* prompt = qobject_cast<CPromptCardNum*>(QApplication::activeModalWidget());
        if (!prompt) {
            if (prompts < 2) QTimer::singleShot(10, this, &EntryRulesTest::AnswerPrompt);
            return;
        }
        ++prompts;
        if (prompts == 1) prompt->grab().save(testsupport::OutputFile("entry-last-four.png"));
        QTest::keyClicks(prompt->findChild<QLineEdit*>(), typed);
        typed = QStringLiteral("1111");
        QAbstractButton* ok = nullptr;
        for (auto* b : prompt->findChildren<QAbstractButton*>())
            if (b->text() == "OK") ok = b;
        QVERIFY(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        if (prompts < 2) QTimer::singleShot(10, this, &EntryRulesTest::AnswerPrompt);
    }
    void Send() {
        shown.clear();
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QString error;
        QVERIFY2(testsupport::WriteFormsWithFixture(program.demo.file("guidbase.db"),
                                                    "forms-entry/entry-rules.txt", &error,
                                                    "forms-entry/fields-entry.txt"),
                 qPrintable(error));
        QVERIFY(
            RegisterResourceModule(GetResourceModuleName(), QStringLiteral(NVX_RESOURCE_BUNDLE)));
        SetRegistryKey(OwnString(14508));
        WriteProfileList(StringId(11650), StringId(11651), StringId(11652), {"ANNE", "BOB"});
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        View()->m_nReceiptCopies = 0;
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            if (!answers.isEmpty()) return answers.takeFirst();
            if (r.buttons == BoxButtons::YesNo || r.buttons == BoxButtons::YesNoCancel)
                return int(BoxNo);
            return r.buttons == BoxButtons::RetryCancel ? int(BoxCancel) : int(BoxOk);
        });
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
    }
    void init() {
        shown.clear();
        answers.clear();
        Setup(1, 0, 0, 0, 0);
    }
    void cleanupTestCase() {
        SetMessageBoxHandler(oldHandler);
        platform::SetClock(nullptr);
    }

    // The reset opens and closes fields by the processor and the merchant's
    // setup.
    void resetRules_data() {
        QTest::addColumn<char>("industry");
        QTest::addColumn<char>("credit");
        QTest::addColumn<char>("debit");
        QTest::addColumn<int>("paymentType");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("setup");  // 56 61 62 63 65 as bits 1 2 4 8 16
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("enabled");
        // Processor v: the payment options wait for a Visa card.
        QTest::newRow("v deferred billing") << 'M' << 'v' << '-' << 0 << "C1" << 0b01110 << "DEF" << false;
        QTest::newRow("v debt payment") << 'M' << 'v' << '-' << 0 << "C1" << 0b01110 << "DPM" << false;
        QTest::newRow("v recurring, setup on") << 'M' << 'v' << '-' << 0 << "C1" << 0b00010 << "RER" << true;
        QTest::newRow("v recurring at check-out") << 'M' << 'v' << '-' << 0 << "CO" << 0b00010 << "RER" << false;
        QTest::newRow("W cash back, off") << 'R' << '^' << 'W' << 1 << "D1" << 0 << "AMN" << false;
        QTest::newRow("W cash back, on") << 'R' << '^' << 'W' << 1 << "D1" << 0b10000 << "AMN" << true;
        // Processor t: the address and ZIP are open when the merchant
        // checks addresses, closed when not.
        QTest::newRow("t address, setup 56 on") << 'P' << 't' << '-' << 0 << "C1" << 0b00001 << "ADD" << true;
        QTest::newRow("t ZIP, setup 56 on") << 'P' << 't' << '-' << 0 << "C1" << 0b00001 << "ZIP" << true;
        QTest::newRow("t address, setup 56 off") << 'P' << 't' << '-' << 0 << "C1" << 0 << "ADD" << false;
        QTest::newRow("t ZIP, setup 56 off") << 'P' << 't' << '-' << 0 << "C1" << 0 << "ZIP" << false;
    }
    void resetRules() {
        QFETCH(char, industry);
        QFETCH(char, credit);
        QFETCH(char, debit);
        QFETCH(int, paymentType);
        QFETCH(QString, code);
        QFETCH(int, setup);
        QFETCH(QString, tag);
        QFETCH(bool, enabled);
        Setup(setup & 1, (setup >> 1) & 1, (setup >> 2) & 1, (setup >> 3) & 1, (setup >> 4) & 1);
        Forms(industry, credit, debit, paymentType, code);
        QVERIFY2(Control(tag), qPrintable(tag));
        QCOMPARE(Enabled(tag), enabled);
        // Clear makes the same page again.
        QTest::mouseClick(View()->m_btnClear, Qt::LeftButton);
        QCOMPARE(Enabled(tag), enabled);
    }

    // A date typed for one customer does not reach the next: Clear empties
    // it; the order date starts at today's date; the merchant's line fills
    // its field.
    void datesReset() {
        Forms('P', 't', '-');
        const QString today = DateText(TodayDate(), CurrentDateFormat());
        QCOMPARE(GetControlText(Control("E08"), 20), today);
        QVERIFY(GetControlText(Control("SHD"), 20).isEmpty());
        const QString header = View()->m_lastTransaction.texts[4];
        const qsizetype blank = header.indexOf(' ');
        QCOMPARE(GetControlText(Control("E06"), 40),
                 blank < 0 ? QString() : header.mid(blank).trimmed());
        Type("SHD", "12-31-2026");
        Type("E08", "01-02-2026");
        QTest::mouseClick(View()->m_btnClear, Qt::LeftButton);
        QVERIFY(GetControlText(Control("SHD"), 20).isEmpty());
        QCOMPARE(GetControlText(Control("E08"), 20), today);
    }

    // The card decides: processor v's payment options by brand, the
    // commercial card's fields of processor 4.
    void cardRules_data() {
        QTest::addColumn<char>("industry");
        QTest::addColumn<char>("credit");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QStringList>("closed");
        QTest::newRow("v, Visa") << 'M' << 'v' << QString(kVisa) << QStringList{"DEF", "DPM", "RER"}
                                 << QStringList{};
        QTest::newRow("v, MasterCard") << 'M' << 'v' << QString(kMasterCorporate)
                                       << QStringList{"RER"} << QStringList{"DEF", "DPM"};
        QTest::newRow("4, MasterCard corporate") << 'P' << '4' << QString(kMasterCorporate)
                                                 << QStringList{"CMX", "AMT"}
                                                 << QStringList{"CMW", "cmt", "CMY"};
        QTest::newRow("4, Visa purchase") << 'P' << '4' << QString(kVisaPurchase)
                                          << QStringList{"CMX", "CMW", "cmt", "CMY"}
                                          << QStringList{};
        QTest::newRow("4, Visa") << 'P' << '4' << QString(kVisa) << QStringList{"CMX", "AMT"}
                                 << QStringList{"CMW", "cmt", "CMY"};
        // Processor t checks no address of a JCB or Diners card, and takes
        // the commercial tax of Visa and MasterCard only.
        QTest::newRow("t, Visa") << 'P' << 't' << QString(kVisa) << QStringList{"ADD", "ZIP", "CMX"}
                                 << QStringList{};
        QTest::newRow("t, JCB") << 'P' << 't' << WithCheckDigit("353011133330000")
                                << QStringList{"AMT"} << QStringList{"ADD", "ZIP", "CMX"};
        QTest::newRow("t, Diners") << 'P' << 't' << QString("30569309025904") << QStringList{"AMT"}
                                   << QStringList{"ADD", "ZIP", "CMX"};
    }
    void cardRules() {
        QFETCH(char, industry);
        QFETCH(char, credit);
        QFETCH(QString, card);
        QFETCH(QStringList, open);
        QFETCH(QStringList, closed);
        Setup(1, 1, 1, 1, 0);
        // The merchant of these rows takes JCB and Diners cards too.
        CardTypeTable* table = View()->GetBatchFileContext();
        QVERIFY(table);
        const QString codes = table->typeCodes;
        table->typeCodes += QStringLiteral("_04");
        Forms(industry, credit, '-');
        if (credit == 't') {
            // An address typed before the card goes with a card it is not
            // checked for.
            Type("ADD", "1 MAIN ST");
            Type("ZIP", "12345");
        }
        EnterCard(card);
        table->typeCodes = codes;
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        for (const QString& tag : open) QVERIFY2(Enabled(tag), qPrintable(tag));
        for (const QString& tag : closed) QVERIFY2(Control(tag) && !Enabled(tag), qPrintable(tag));
        if (credit == 't' && closed.contains("ADD")) {
            QCOMPARE(GetControlText(Control("ADD"), 40), QString());
            QCOMPARE(GetControlText(Control("ZIP"), 40), QString());
        }
        View()->window()->grab().save(testsupport::OutputFile(
            QStringLiteral("entry-card-rules-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9]+"), "-"))));
    }

    // A card of a range the merchant set up without the commercial mark
    // has no expiry: the page fills "2222" for it; a card of a marked range
    // keeps its expiry to be typed.
    void cardWithoutExpiry_data() {
        QTest::addColumn<int>("commercialFlag");
        QTest::addColumn<QString>("expiry");
        QTest::newRow("no expiry") << 0 << "2222";
        QTest::newRow("marked range") << 1 << "";
    }
    void cardWithoutExpiry() {
        QFETCH(int, commercialFlag);
        QFETCH(QString, expiry);
        CardTypeTable* table = View()->GetBatchFileContext();
        QVERIFY(table);
        CardTypeRange range;
        range.typeLetter = '1';
        range.name = QStringLiteral("HOUSE CARD");
        range.lowPrefix = QStringLiteral("77770000");
        range.highPrefix = QStringLiteral("77779999");
        range.minLength = range.maxLength = 16;
        range.commercialFlag = commercialFlag;
        range.typeLetters = QStringLiteral("O");
        // The last of the five ranges, as the engine's setup answer gives it.
        const CardTypeRange kept = table->ranges[4];
        table->ranges[4] = range;
        Forms('R', '^', '-');
        EnterCard(QStringLiteral("7777000011112222"));
        table->ranges[4] = kept;
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        QCOMPARE(GetControlText(Control("EXP"), 10), expiry);
        if (!expiry.isEmpty()) View()->window()->grab().save(testsupport::OutputFile("entry-card-without-expiry.png"));
        QTest::mouseClick(View()->m_btnClear, Qt::LeftButton);
    }

    // Deferred billing and debt payment exclude each other.
    void paymentOptionsExclude() {
        Setup(1, 1, 1, 1, 0);
        Forms('M', 'v', '-');
        EnterCard(kVisa);
        auto* def = qobject_cast<QCheckBox*>(Control("DEF"));
        auto* dpm = qobject_cast<QCheckBox*>(Control("DPM"));
        QVERIFY(def && dpm && def->isEnabled() && dpm->isEnabled());
        // The boxes are ticked the way the clerk does from the keyboard.
        auto tick = [](QCheckBox* box) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Space);
        };
        tick(def);
        QVERIFY(def->isChecked());
        QVERIFY(!dpm->isChecked() && !dpm->isEnabled());
        tick(def);
        QVERIFY(!def->isChecked() && dpm->isEnabled());
        tick(dpm);
        QVERIFY(dpm->isChecked() && !def->isEnabled());
        View()->window()->grab().save(testsupport::OutputFile("entry-payment-options.png"));
    }

    // The clerk chosen on one tab is the clerk of the next.
    void clerkGoesAcrossTabs() {
        Forms('M', 'v', '-');
        auto* clerk = qobject_cast<QComboBox*>(Control("CMc"));
        QVERIFY(clerk);
        clerk->setCurrentIndex(1);
        emit clerk->activated(1);
        CTabCtrl* tabs = View()->GetCurrentTabControl();
        int voidTab = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (View()->GetTabTransactionCode(i) == "C2") voidTab = i;
        QVERIFY(voidTab >= 0);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(voidTab).center());
        QTRY_COMPARE(Page()->Transaction()->code, QStringLiteral("C2"));
        auto* voidClerk = qobject_cast<QComboBox*>(Control("CMc"));
        QVERIFY(voidClerk && voidClerk != clerk);
        QCOMPARE(voidClerk->currentText(), QStringLiteral("BOB"));
    }

    // A tab that acts on a stored transaction opens the batch search with
    // the follow-up of that transaction; a sale's tab does not.
    void followUpTabOpensTheSearch() {
        Forms('M', 'v', '-');
        FindTransaction* search = FrameSearchDialog(*program.frame);
        QVERIFY(search);
        search->hide();
        CTabCtrl* tabs = View()->GetCurrentTabControl();
        int voidTab = -1, saleTab = -1;
        for (int i = 0; i < tabs->count(); ++i) {
            if (View()->GetTabTransactionCode(i) == "C2") voidTab = i;
            if (View()->GetTabTransactionCode(i) == "C1") saleTab = i;
        }
        QVERIFY(voidTab >= 0 && saleTab >= 0);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(voidTab).center());
        QTRY_VERIFY(search->isVisible());
        QCOMPARE(View()->m_followUpRecord.firstText, ResString(11735));
        QCOMPARE(View()->m_followUpRecord.transaction, Page()->Transaction());
        search->grab().save(testsupport::OutputFile("entry-follow-up-search.png"));
        search->hide();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(saleTab).center());
        QTRY_COMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
        QCoreApplication::processEvents();
        QVERIFY(!search->isVisible());
    }

    // A refused card shows one box, and a good card of a brand the merchant
    // does not take is said to be not accepted.
    void refusedCardNotice_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("notice");
        QTest::newRow("wrong check digit") << "4111111111111112" << 14303;
        // Diners: a sound number; the demonstration merchant takes Visa and
        // MasterCard only.
        QTest::newRow("brand not taken") << WithCheckDigit("305693090259040") << int(kStrCardNotAccepted);
    }
    void refusedCardNotice() {
        QFETCH(QString, number);
        QFETCH(int, notice);
        Forms('R', '^', '-');
        Type("ACT", number);
        QTest::mouseClick(Control("AMT"), Qt::LeftButton);
        QTRY_COMPARE(shown, QStringList{ResString(notice)});
        QTRY_VERIFY(Control("ACT")->hasFocus());
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(shown, QStringList{ResString(notice)});
    }

    // A refused swipe shows its box once: a number that fails its check
    // digit is not valid; a sound card of a brand the merchant does not
    // take is said not to be accepted.
    void refusedSwipeShowsOneBox_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("notice");
        QTest::newRow("wrong check digit") << "4111111111111112" << 14303;
        QTest::newRow("brand not taken") << WithCheckDigit("305693090259040") << int(kStrCardNotAccepted);
    }
    void refusedSwipeShowsOneBox() {
        QFETCH(QString, number);
        QFETCH(int, notice);
        Forms('R', '^', '-');
        shown.clear();
        OnPinPadSwipe(*View(), ';' + number + QStringLiteral("=3012101?"));
        QTRY_VERIFY(!shown.isEmpty());
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(shown, QStringList{ResString(notice)});
        QVERIFY(shown.first().contains(QLatin1String("does not accept")) == (notice == kStrCardNotAccepted));
    }

    // After a decline the page shows the account's last four digits only,
    // and a second Send still sends the whole number.
    void declinedAccountIsMasked() {
        Forms('R', '^', '-');
        Type("ACT", kVisa);
        Type("EXP", "12/30");
        Type("AMT", "0.00");
        Send();
        QVERIFY2(View()->m_strLastAnswer.startsWith('N'), qPrintable(View()->m_strLastAnswer));
        QCOMPARE(GetControlText(Control("ACT"), 40), QStringLiteral("************1111"));
        // Nothing in the window (fields, answer, lists, menus) shows more.
        QVERIFY2(testsupport::TextsShowingCard(View()->window(), kVisa).isEmpty(),
                 qPrintable(testsupport::TextsShowingCard(View()->window(), kVisa).join('|')));
        View()->window()->grab().save(testsupport::OutputFile("entry-declined-masked.png"));
        QVERIFY(View()->m_btnSend->isEnabled());
        Send();
        QVERIFY(View()->m_strRequest.contains("\"" + QString(kVisa)));
        QTest::mouseClick(View()->m_btnClear, Qt::LeftButton);
        QVERIFY(GetControlText(Control("ACT"), 40).isEmpty());
        QVERIFY(Control("ACT")->isEnabled());
    }

    // The receipt of an approved sale carries the reference, date and time
    // the batch stored with its answer.
    void receiptCarriesTheStoredReference() {
        Forms('R', '^', '-');
        Type("ACT", kVisa);
        Type("EXP", "12/30");
        Type("AMT", "12.00");
        Send();
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
        CDynamicListCtrl* list = View()->m_listCredit;
        const QString stored = list->LastAnswerLine();
        QVERIFY2(!GetQuotedField(stored, 5, true).isEmpty(), qPrintable(stored));
        const FoundTransaction& record = View()->m_lastTransaction;
        QCOMPARE(record.fieldTexts[3], GetQuotedField(stored, 5, true));
        QCOMPARE(record.fieldTexts[2], GetQuotedField(stored, 0, true));
        QCOMPARE(record.fieldTexts[4], GetQuotedField(stored, 1, true));
        // The form's second field is the receipt's second extra line.
        QCOMPARE(record.fieldTexts[13], Page()->Transaction()->FieldAt(1)->label);
        // The expiry it holds never prints.
        QCOMPARE(record.fieldTexts[9], QStringLiteral("*****"));
        const QStringList lines = ReceiptLines(record, QStringLiteral("SALE"), false);
        bool referenced = false;
        for (const QString& l : lines) referenced = referenced || l.contains("#" + record.fieldTexts[3]);
        QVERIFY2(referenced, qPrintable(lines.join('\n')));
    }

    // The request: the debit fee asked, the cash back held to the sale,
    // the commercial fields a purchase card needs, processor r's upper case
    // and the name of a swiped card on processor Y.
    void debitFeeIsAsked() {
        program.app->m_dDebitFee = 1.5;
        Forms('R', '^', '4', CNVXgui32View::kDebit);
        Type("ACT", kVisa);
        Type("EXP", "12/30");
        Type("AMT", "10.00");
        const QString answerBefore = View()->m_strLastAnswer;
        answers = {int(BoxCancel)};
        Send();
        QCOMPARE(shown, QStringList{FormatText(ResString(11453), {FormatAmount(1.5)})});
        // Cancel: the request was not finished and nothing was answered.
        QVERIFY(!View()->m_strRequest.endsWith('\n'));
        QCOMPARE(View()->m_strLastAnswer, answerBefore);
        answers = {int(BoxOk)};
        Send();
        QCOMPARE(shown.value(0), FormatText(ResString(11453), {FormatAmount(1.5)}));
        QVERIFY(View()->m_strRequest.startsWith("\"D1\","));
        QVERIFY2(View()->m_strRequest.contains("\"11.50\"\n"), qPrintable(View()->m_strRequest));
        program.app->m_dDebitFee = 0.0;
    }
    void cashBackHeldToTheSale() {
        Setup(1, 0, 0, 0, 1);
        Forms('R', '^', 'W', CNVXgui32View::kDebit);
        Type("ACT", kVisa);
        Type("EXP", "12/30");
        Type("AMT", "10.00");
        Type("AMN", "20.00");
        View()->m_strRequest.clear();
        Send();
        QCOMPARE(shown, QStringList{ResString(11255)});
        QTRY_VERIFY(Control("AMN")->hasFocus());
        QVERIFY(View()->m_strRequest.isEmpty() || !View()->m_strRequest.endsWith('\n'));
        Type("AMN", "5.00");
        Send();
        QVERIFY2(!shown.contains(ResString(11255)), qPrintable(shown.join(" | ")));
        QVERIFY(View()->m_strRequest.endsWith("\"15.00\"\n"));
    }
    void purchaseCardFieldsAsked() {
        Forms('P', 'r', '-');
        EnterCard(kVisaPurchase);
        Type("EXP", "12/30");
        Type("AMT", "10.00");
        answers = {int(BoxYes)};
        Send();
        QStringList labels;
        for (const char* tag : {"CMX", "CMW", "cmt"})
            for (auto& f : Page()->Transaction()->fields)
                if (f && f->tag == QLatin1String(tag)) labels.append(f->label);
        const QString asked =
            FormatText(ResString(11508), {ResString(12220), labels.join(", ") + "."});
        QCOMPARE(shown, QStringList{asked});
        QTRY_VERIFY(Control("CMX")->hasFocus());
        // Filled, the sale goes with processor r's upper case.
        Type("CMX", "1.00");
        Type("CMW", "cust1");
        Type("cmt", "po7");
        Send();
        QVERIFY2(!shown.contains(asked), qPrintable(shown.join(" | ")));
        const QString request = View()->m_strRequest;
        QVERIFY2(request.contains("\"CUST1\"") && request.contains("\"PO7\""),
                 qPrintable(MaskAccountForRecord(request, false)));
    }
    // A mail-order sale of processor T needs the card holder's address or
    // ZIP code.
    void mailOrderNeedsTheAddress() {
        Forms('M', 'T', '-');
        Type("ACT", kVisa);
        Type("EXP", "12/30");
        Type("AMT", "10.00");
        View()->m_strRequest.clear();
        Send();
        QCOMPARE(shown, QStringList{ResString(11442)});
        QTRY_VERIFY(Control("ADD")->hasFocus());
        QVERIFY(!View()->m_strRequest.endsWith('\n'));
        Type("ADD", "1 MAIN ST");
        Send();
        QVERIFY2(!shown.contains(ResString(11442)), qPrintable(shown.join(" | ")));
        QVERIFY(View()->m_strRequest.endsWith('\n'));
    }
    // A check number typed with the bank account behind its "A" goes out
    // as the two fields.
    void checkNumberSplit() {
        Forms('R', '^', '-', CNVXgui32View::kCheck, QString(), 'T');
        Type("CHM", "1234A55667");
        Type("AMT", "25.00");
        Send();
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        QCOMPARE(GetControlText(Control("CHM"), 20), QStringLiteral("1234A"));
        QCOMPARE(GetControlText(Control("Ckn"), 20), QStringLiteral("55667"));
        QVERIFY2(View()->m_strRequest.contains("\"1234A\",\"55667\""),
                 qPrintable(View()->m_strRequest));
    }
    void swipedNameGoesWithTheSale() {
        Forms('R', 'Y', '-');
        OnPinPadSwipe(*View(), 
            QStringLiteral("%B4111111111111111^DOE/JOHN^3012101000000?;4111111111111111=3012101?"));
        QTRY_COMPARE(GetControlText(Control("ACT"), 40), QStringLiteral("************1111"));
        Type("AMT", "10.00");
        Send();
        QVERIFY2(View()->m_strRequest.startsWith("\"C1\",\"4111111111111111<CMN>DOE/JOHN"),
                 qPrintable(MaskAccountForRecord(View()->m_strRequest, false)));
    }

    // With the merchant's option, a swiped card counts only with its last
    // four digits typed from the card.
    void lastFourDigitsAsked() {
        Forms('R', '^', '-');
        program.frame->m_bPromptLastFour = 1;
        prompts = 0;
        typed = QStringLiteral("9999");
        answers = {int(BoxRetry)};
        QTimer::singleShot(10, this, &EntryRulesTest::AnswerPrompt);
        OnPinPadSwipe(*View(), QStringLiteral(";4111111111111111=3012101?"));
        QTRY_COMPARE(prompts, 2);
        QCOMPARE(shown, QStringList{ResString(kStrLastFourMismatch)});
        QCOMPARE(GetControlText(Control("ACT"), 40), QStringLiteral("************1111"));
        QCOMPARE(Page()->AccountText(), QString(kVisa));
        QVERIFY(!Page()->m_strSwipe1.isEmpty());
        program.frame->m_bPromptLastFour = 0;
    }

    // Labels show their access key underlined, not as "&".
    void labelsKeepNoAmpersand() {
        CPromptCardNum prompt(View());
        QTimer::singleShot(0, &prompt, [&prompt] {
            for (QLabel* l : prompt.findChildren<QLabel*>())
                if (l->text().contains('&')) QVERIFY(l->buddy() != nullptr);
            prompt.close();
        });
        prompt.DoModal();
    }

    // The window cannot be made so small that Send or Clear falls out of
    // it; a large window gives the list below the page the room.
    void windowFitsItsSize() {
        Forms('R', '^', '-');
        CMainFrame* frame = program.frame;
        const QSize before = frame->size();
        auto reachable = [frame](QWidget* w) {
            const QRect r(w->mapTo(frame, QPoint(0, 0)), w->size());
            return w->isVisible() && w->width() > 20 && frame->rect().contains(r);
        };
        frame->resize(400, 300);
        QCoreApplication::processEvents();
        QCOMPARE(frame->size(), frame->minimumSize());
        QVERIFY(frame->width() >= 640 && frame->height() >= 480);
        for (QWidget* w : {static_cast<QWidget*>(View()->m_btnSend),
                           static_cast<QWidget*>(View()->m_btnClear), Control("ACT"), Control("AMT")})
            QVERIFY2(reachable(w), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                                                  .arg(w->metaObject()->className())
                                                  .arg(w->mapTo(frame, QPoint(0, 0)).x())
                                                  .arg(w->mapTo(frame, QPoint(0, 0)).y())
                                                  .arg(w->width())
                                                  .arg(w->height())
                                                  .arg(frame->width())
                                                  .arg(frame->height())));
        frame->grab().save(testsupport::OutputFile("entry-window-smallest.png"));
        const int smallList = View()->m_listCredit->height();
        const int smallSend = View()->m_btnSend->width();
        frame->resize(1400, 1000);
        QCoreApplication::processEvents();
        QVERIFY(reachable(View()->m_btnSend) && reachable(View()->m_btnClear));
        QVERIFY(View()->m_listCredit->height() > smallList + 300);
        QVERIFY(View()->m_btnSend->width() > smallSend);
        QVERIFY(View()->m_btnSend->width() <= frame->width() / 4);
        QCOMPARE(View()->GetCurrentTabControl()->width(), View()->width() - 2);
        frame->grab().save(testsupport::OutputFile("entry-window-large.png"));
        frame->resize(before);
        QCoreApplication::processEvents();
    }

    // At the smallest size the window allows, every control of every page
    // (each payment type's tabs and the installments' panel) is reachable:
    // it lies inside the window, or inside a scrolled page whose view lies
    // inside the window and scrolls it into sight, and it is not squashed
    // to nothing.
    void everyControlReachableAtTheSmallestSize() {
        Forms('R', '^', 'Q', CNVXgui32View::kCredit, QString(), 'T');
        CMainFrame* frame = program.frame;
        const QSize before = frame->size();
        frame->resize(frame->minimumSize());
        QCoreApplication::processEvents();
        QCOMPARE(frame->size(), frame->minimumSize());
        const QRect window = frame->rect();
        auto where = [frame](QWidget* w) {
            return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
                .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                .arg(w->mapTo(frame, QPoint(0, 0)).x())
                .arg(w->mapTo(frame, QPoint(0, 0)).y())
                .arg(w->width())
                .arg(w->height());
        };
        auto checkPage = [&](const QString& page) {
            QCoreApplication::processEvents();
            int controls = 0;
            for (QWidget* w : View()->findChildren<QWidget*>()) {
                if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus)) continue;
                if (qobject_cast<QScrollArea*>(w) || qobject_cast<QAbstractScrollArea*>(w->parentWidget()))
                    continue;  // a scroll area's own frame, or its view port
                ++controls;
                QVERIFY2(w->width() >= 8 && w->height() >= 8, qPrintable(page + ": squashed " + where(w)));
                QScrollArea* scroll = nullptr;
                for (QWidget* p = w->parentWidget(); p && !scroll; p = p->parentWidget())
                    scroll = qobject_cast<QScrollArea*>(p);
                if (scroll) {
                    QWidget* port = scroll->viewport();
                    QVERIFY2(window.contains(QRect(port->mapTo(frame, QPoint(0, 0)), port->size())),
                             qPrintable(page + ": the page's view is outside the window"));
                    scroll->ensureWidgetVisible(w, 0, 0);
                    QCoreApplication::processEvents();
                    const QRect inPort(w->mapTo(port, QPoint(0, 0)), w->size());
                    QVERIFY2(port->rect().contains(inPort), qPrintable(page + ": out of the page's view " + where(w)));
                } else {
                    QVERIFY2(window.contains(QRect(w->mapTo(frame, QPoint(0, 0)), w->size())),
                             qPrintable(page + ": outside the window " + where(w)));
                }
            }
            QVERIFY2(controls > 3, qPrintable(page));
        };
        for (int type : {int(CNVXgui32View::kCredit), int(CNVXgui32View::kDebit), int(CNVXgui32View::kCheck)}) {
            View()->SelectPaymentType(type);
            CTabCtrl* tabs = View()->GetCurrentTabControl();
            QVERIFY(tabs);
            for (int i = 0; i < tabs->count(); ++i) {
                View()->SelectTab(i);
                checkPage(QStringLiteral("type %1 tab %2").arg(type).arg(tabs->tabText(i)));
                if (QTest::currentTestFailed()) break;
            }
            if (QTest::currentTestFailed()) break;
        }
        if (!QTest::currentTestFailed()) {
            View()->SelectPaymentType(CNVXgui32View::kInstallments);
            checkPage(QStringLiteral("installments"));
            frame->grab().save(testsupport::OutputFile("installments-window-smallest.png"));
        }
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        View()->SelectTab(0);
        frame->resize(before);
        QCoreApplication::processEvents();
    }

    // Send and Clear show their keys; a tab's access key leaves the focus
    // in the page's first field.
    void keysOfSendAndClear() {
        Forms('R', '^', '-');
        QVERIFY(HandleToolTipNeedText(View()->m_btnSend, CNVXgui32View::IDC_SEND).contains("Ctrl+Alt+S"));
        QVERIFY(HandleToolTipNeedText(View()->m_btnClear, CNVXgui32View::IDC_CLEAR).contains("Ctrl+Alt+C"));
        // Alt and the sale tab's underlined letter, pressed on the tab bar.
        CTabCtrl* tabs = View()->GetCurrentTabControl();
        const QString saleTab = tabs->tabText(0);
        const qsizetype mark = saleTab.indexOf('&');
        QVERIFY2(mark >= 0 && mark + 1 < saleTab.size(), qPrintable(saleTab));
        tabs->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(tabs->hasFocus());
        QTest::keyClick(tabs, saleTab.at(mark + 1).toLower().toLatin1(), Qt::AltModifier);
        QTRY_VERIFY(Control("ACT")->hasFocus());
        // The program opens (its first tab chosen) with the keys in the
        // page's first field, not on Send.
        View()->m_btnSend->setFocus();
        View()->OnSelectFirstTab();
        QTRY_VERIFY(Control("ACT")->hasFocus());
    }
};

NVX_ENGINE_QTEST(EntryRulesTest);
#include "test_entry_rules.moc"
