// An American Express sale of a merchant on the batch-file hosts A and 9, on
// norvalex started in-process on a fresh demonstration copy with the real
// engine (a real "I1"). The copy's merchant takes the card: its first
// settings line names an American Express terminal and line 6 gives the
// card its processor entry, so the engine's card-type query answers for it
// and the page's card check takes the number. The page is the fixture's
// form (forms-amex/): address, ZIP and the four addendum lines. Every row
// works the real widgets: keys into the fields, clicks on Send and Clear.
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/card_check.h"
#include "forms/response_window.h"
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
constexpr int64_t kAmexEntryWallSeconds = 1781524800;
constexpr const char* kAmexCard = "378282246310005";
constexpr const char* kAmexVisa = "4111111111111111";

// The four addendum lines of a form share the tag am2; a merchant's form
// database tells them apart by their labels, numbered 1 to 4 in order.
bool NumberAddendumLabels(const QString& database, QString* error) {
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("amex_forms"));
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral(
                "UPDATE DisplayTable SET LabelName = 'Addendum Line ' || (FieldIndex - "
                "(SELECT MIN(d.FieldIndex) FROM DisplayTable d WHERE d.FieldCode = 'am2' AND "
                "d.ProcessorCode = DisplayTable.ProcessorCode AND d.IndustryType = "
                "DisplayTable.IndustryType AND d.TransactionCode = DisplayTable.TransactionCode) + 1) "
                "WHERE FieldCode = 'am2'"));
            if (!ok && error) *error = q.lastError().text();
            db.close();
        } else if (error) {
            *error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("amex_forms"));
    return ok;
}

}  // namespace

class AmexEntryTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kAmexEntryWallSeconds};
    testsupport::StartedProgram program;
    QStringList shown;
    QList<int> answers;  // the clerk's answers to the next question boxes
    MessageBoxHandler oldHandler;

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    QWidget* Control(const QString& tag) const { return testsupport::FieldControl(Page(), tag); }
    // The addendum line numbered n (1 to 4) by its label.
    QWidget* Addendum(int n) const {
        for (auto& f : Page()->Transaction()->fields)
            if (f && f->tag == "am2" && f->controlWindow && f->label.contains(QChar('0' + n)))
                return f->controlWindow;
        return nullptr;
    }
    void Type(QWidget* w, const QString& what, const QString& text) {
        if (text.isEmpty()) return;
        testsupport::TypeIntoField(w, what, text);
    }
    // Whether the last Send reached the engine: the view keeps the answer
    // of every request it sent (a card sale is not in the engine's request
    // log).
    bool Answered() const { return !View()->m_strLastAnswer.isEmpty(); }
    // The merchant's forms of credit processor credit, on the tab of code.
    void Forms(char credit, const QString& code = QStringLiteral("C1")) {
        if (Page()) View()->OnClear();
        program.frame->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(program.frame));
        QCOMPARE(View()->BuildTransactionForms('R', credit, '-', '-'), 1);
        XActionsArray* actions = program.frame->m_pMerchantActions;
        QVERIFY(actions);
        for (const char* c : {"C1", "CO"})
            if (!actions->Contains(CNVXgui32View::kCredit, c)) actions->Add(CNVXgui32View::kCredit, c);
        View()->RebuildTransactionTabs();
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        CTabCtrl* tabs = View()->GetCurrentTabControl();
        QVERIFY(tabs);
        int tab = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (View()->GetTabTransactionCode(i) == code) tab = i;
        QVERIFY2(tab >= 0, qPrintable(code));
        View()->SelectTab(tab);
        QVERIFY(Page());
        QTest::mouseClick(View()->m_btnClear, Qt::LeftButton);
    }
    void FillSale(const QString& account, const QString& zip) {
        Type(Control("ACT"), "ACT", account);
        Type(Control("EXP"), "EXP", "1230");
        Type(Control("AMT"), "AMT", "25.00");
        Type(Control("ZIP"), "ZIP", zip);
    }
    void Send() {
        shown.clear();
        View()->m_strLastAnswer.clear();
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QString error;
        QVERIFY2(testsupport::WriteFormsWithFixture(program.demo.file("guidbase.db"),
                                                    "forms-amex/credit-amex.txt", &error,
                                                    "forms-amex/fields-amex.txt"),
                 qPrintable(error));
        QVERIFY2(NumberAddendumLabels(program.demo.file("guidbase.db"), &error), qPrintable(error));
        // The merchant takes American Express: a terminal of its own (the
        // fourth value of the first line, kept in plain text) and the card's
        // processor entry.
        QVERIFY(testsupport::ReplaceSettingsLine(
            program.demo.file("NORVALEX.SET"), 1,
            "\"TERM0001MERCH0001\",\"TERM0001MERCH0001\",\"NOTSETUP\",\"TERM0001MERCH0001\","
            "\"NOTSETUP\",\"\",\"\",\"\",\"\",\"\",\"\",\"^\",\"-\",\"-\""));
        QVERIFY(testsupport::ReplaceSettingsLine(
            program.demo.file("NORVALEX.SET"), 6,
            "\"AMEX\",\"\",\"0\",\"\",\"\",\"0\",\"\",\"\",\"0\",\"\",\"\",\"0\",\"\",\"\",\"\","
            "\"^\",\"^\",\"AMEX\",\"HEADER    001000NA\",\"\",\"\",\"\""));
        QVERIFY(RegisterResourceModule(GetResourceModuleName(), QStringLiteral(NVX_RESOURCE_BUNDLE)));
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        View()->m_nReceiptCopies = 0;
        program.app->m_bAddressCheck = 1;
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            if (!answers.isEmpty()) return answers.takeFirst();
            if (r.buttons == BoxButtons::YesNo || r.buttons == BoxButtons::YesNoCancel)
                return int(BoxNo);
            return int(BoxOk);
        });
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
    }
    void init() {
        shown.clear();
        answers.clear();
    }
    void cleanupTestCase() {
        SetMessageBoxHandler(oldHandler);
        platform::SetClock(nullptr);
    }

    // The engine's answer for the card, which the page's card check takes:
    // with the card's terminal named the number is an accepted card.
    void merchantTakesTheCard() {
        Forms('A');
        CardInfo card;
        QVERIFY(CheckCardNumber(QString::fromLatin1(kAmexCard), &card));
        QVERIFY2(card.typeLetters.contains('A'), qPrintable(card.typeLetters));
        QVERIFY(!CardBrandNotAccepted(QString::fromLatin1(kAmexCard)));
    }

    // The addendum lines go in order: the first empty line with a filled
    // one after it is named, gets the focus, and nothing is sent; lines
    // filled in order pass on.
    void addendumInOrder_data() {
        QTest::addColumn<char>("credit");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("refused");  // the line named, 0: none
        QTest::newRow("A, line 1 empty before 2") << 'A' << QStringList{"", "GIFT", "", ""} << 1;
        QTest::newRow("A, line 1 empty before 4") << 'A' << QStringList{"", "", "", "TAG"} << 1;
        QTest::newRow("A, line 2 empty before 3") << 'A' << QStringList{"ROOM 12", "", "NIGHTS 2", ""} << 2;
        QTest::newRow("9, line 3 empty before 4") << '9' << QStringList{"A", "B", "", "D"} << 3;
        QTest::newRow("A, two lines in order") << 'A' << QStringList{"A", "B", "", ""} << 0;
        QTest::newRow("9, none") << '9' << QStringList{"", "", "", ""} << 0;
    }
    void addendumInOrder() {
        QFETCH(char, credit);
        QFETCH(QStringList, lines);
        QFETCH(int, refused);
        Forms(credit);
        FillSale(QString::fromLatin1(kAmexCard), QString());
        for (int n = 1; n <= 4; ++n) Type(Addendum(n), QStringLiteral("am2 %1").arg(n), lines[n - 1]);
        Send();
        if (refused) {
            QCOMPARE(shown, QStringList{ResString(11455)});
            QTRY_VERIFY(Addendum(refused)->hasFocus());
            QVERIFY(!Answered());
            if (refused == 2) Page()->window()->grab().save(testsupport::OutputFile("amex_addendum_order.png"));
        } else {
            QVERIFY2(!shown.contains(ResString(11455)), qPrintable(shown.join(" | ")));
            QVERIFY(Answered());
        }
    }

    // With an address on an American Express sale the clerk is asked how
    // the sale goes: Cancel keeps it on the page, No stores it for the next
    // transmission, Yes stores it and transmits the group now. A Visa card,
    // a sale without address and the check-out ask nothing.
    void addressQuestion_data() {
        QTest::addColumn<char>("credit");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("zip");
        QTest::addColumn<int>("answer");  // 0: not asked
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("transmitNow");
        QTest::newRow("A, Cancel") << 'A' << "C1" << kAmexCard << "62701" << int(BoxCancel) << false << 0 << 0;
        QTest::newRow("A, No") << 'A' << "C1" << kAmexCard << "62701" << int(BoxNo) << true << 1 << 0;
        QTest::newRow("9, Yes") << '9' << "C1" << kAmexCard << "62701" << int(BoxYes) << true << 1 << 1;
        QTest::newRow("A, no address") << 'A' << "C1" << kAmexCard << "" << 0 << true << 0 << 0;
        QTest::newRow("A, Visa") << 'A' << "C1" << kAmexVisa << "62701" << 0 << true << 0 << 0;
        QTest::newRow("A, check-out") << 'A' << "CO" << kAmexCard << "62701" << 0 << true << 0 << 0;
    }
    void addressQuestion() {
        QFETCH(char, credit);
        QFETCH(QString, code);
        QFETCH(QString, account);
        QFETCH(QString, zip);
        QFETCH(int, answer);
        QFETCH(bool, sent);
        QFETCH(int, stored);
        QFETCH(int, transmitNow);
        Forms(credit, code);
        FillSale(account, zip);
        if (answer) answers = {answer};
        Send();
        QCOMPARE(shown.contains(ResString(14615)), answer != 0);
        if (answer) QCOMPARE(shown.first(), ResString(14615));
        QCOMPARE(Answered(), sent);
        QCOMPARE(View()->m_bStoredOffline, stored);
        QCOMPARE(View()->m_bTransmitNow, transmitNow);
        // A stored sale is not answered at the counter: the panel says it
        // waits for the transmission, and no receipt prints for it.
        const QString panel = View()->m_pResponse->Text();
        // The demonstration's engine keeps no stored sale to check out.
        if (sent && code == QLatin1String("C1"))
            QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
        if (stored) QVERIFY2(panel.contains(ResString(11781)), qPrintable(panel));
        // Yes transmits the group at once: the transmission asks first.
        QCOMPARE(shown.contains(ResFormat(14507, OwnString(10))), transmitNow == 1);
        if (answer == BoxCancel) QTRY_VERIFY(Page()->isVisible());
        if (answer == BoxNo) program.frame->grab().save(testsupport::OutputFile("amex_address_stored.png"));
    }
};

NVX_ENGINE_QTEST(AmexEntryTest);

#include "test_amex_entry.moc"
