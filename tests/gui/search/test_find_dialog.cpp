// The batch search window against a stand-in main window and batch files
// written here: which actions each found transaction offers, the
// check-out search, the clerk's criteria checks, a preset from a stored
// record, deleting a found transaction and the check-out amount rule.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/check_list.h"
#include "app/list_ctrl_ex.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "fake_host.h"
#include "search/find_transaction.h"
#include "search_forms.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// The status is the fourth field of the answer line, after date, time and host text; WriteBatch
// puts one such line after each stored request.
QString FindDialogAnswer(char status) {
    return QStringLiteral(R"("06-15-2026","12:00:01","HOST OK","%1","","7")")
        .arg(QLatin1Char(status));
}
// The fields run code, invoice, name, account, expiry as year and month, amount. So "3012" here is
// what the clerk enters as 12/30.
QString Stored(const char* code, const char* invoice, const char* amount) {
    return QStringLiteral(R"("%1","%2","ANN","4111111111111111","3012","%3")")
        .arg(QLatin1String(code), QLatin1String(invoice), QLatin1String(amount));
}

}  // namespace

// The tests share one host, one form and one batch path, while Show replaces the window. Members
// are destroyed in reverse order, so the window goes before the host whose address it was given,
// and the host before the form that host.forms points into; keep that order when adding members.
class FindDialogTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;
    QTemporaryDir dir_;
    std::unique_ptr<FormInfo> form_ = searchtest::MakeSearchForm();
    searchtest::FakeHost host;
    std::unique_ptr<FindTransaction> dialog;
    QString batch_;

    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(dialog->GetDlgItem(id)); }
    bool Enabled(int id) { return dialog->GetDlgItem(id)->isEnabled(); }
    // Writes a date line, then five request and answer pairs: invoices 1 to 4 are C1 with the
    // statuses A, N, D and R, and invoice 5 is a C4 of 100.00 with status A. The expected rows and
    // buttons of the tests below rest on this table. Truncating drops whatever an earlier test
    // left in the batch.
    void WriteBatch() {
        QFile f(batch_);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QStringList lines = {
            R"("06-15-2026")",           Stored("C1", "1", "10.00"), FindDialogAnswer('A'),
            Stored("C1", "2", "10.00"),  FindDialogAnswer('N'),      Stored("C1", "3", "10.00"),
            FindDialogAnswer('D'),       Stored("C1", "4", "10.00"), FindDialogAnswer('R'),
            Stored("C4", "5", "100.00"), FindDialogAnswer('A')};
        f.write(lines.join('\n').toLatin1() + '\n');
    }
    // A fresh window shown on the context as it stands, all found.
    void Show() {
        dialog = std::make_unique<FindTransaction>(&host, nullptr);
        QVERIFY(dialog->Create(FindTransaction::IDD, nullptr));
        QVERIFY(dialog->ShowDialog(true, nullptr));
    }
    // A click on a disabled button does nothing, so the check keeps a search that never ran from
    // passing as one that found nothing.
    void Find() {
        auto* b = qobject_cast<QPushButton*>(dialog->GetDlgItem(FindTransaction::IDC_FIND));
        QVERIFY(b->isEnabled());
        b->click();
    }
    // Matches the invoice in column 2 of the result list and gives the first such row, or -1 when
    // the search did not list it.
    int RowOfInvoice(const QString& invoice) {
        CListCtrlEx* list = dialog->ResultList();
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            if (list->topLevelItem(r)->text(2) == invoice) return r;
        return -1;
    }

  private slots:
    void initTestCase() {
        QVERIFY(bundle.ok && dir_.isValid());
        // The host gets a bare pointer; form_ keeps the ownership.
        host.forms[0] = form_.get();
        host.context.dataDirectory = dir_.path() + "/";
        host.context.fileName = dir_.filePath("NORTRAI.INB");
        host.context.training = 1;
        host.context.offline = 0;
        host.context.remote = 0;
        host.context.paymentType = 0;
        host.context.findMode = 0;
        host.context.creditLetters = QStringLiteral("V");
        // The name is the stem of fileName, NORTRAI, followed by the letter V given in
        // creditLetters, with the extension 000.
        batch_ = dir_.filePath("NORTRAIV.000");
    }
    // Runs before each test: deleting changes the batch on disk, and a failed check leaves its
    // test at once, skipping any reset at its end. host.answer is not reset and carries over to
    // the next test.
    void init() {
        WriteBatch();
        host.context.findMode = 0;
        host.context.remote = 0;
    }

    // The actions each found transaction offers, by its status, its code
    // and what the engine says of its file.
    void actionsByStatusAndFile() {
        using F = FindTransaction;
        // With "YN" at the main station, invoice 1 offers all but Restore. "YY", "NINVALID" or
        // remote 1 each take away Use, Delete and Restore, and leave Open, Reprint and Follow-up
        // as the status allows: invoice 3 drops from Open and Restore to Open alone.
        const struct {
            const char* engine;
            int remote;
            const char* invoice;
            QList<int> on;
        } cases[] = {
            {"YN",
             0,
             "1",
             {F::IDC_OPEN, F::IDC_REPRINT, F::IDC_USE, F::IDC_DELETE, F::IDC_FOLLOWUP}},
            {"YN", 0, "2", {F::IDC_OPEN, F::IDC_USE}},
            {"YN", 0, "3", {F::IDC_OPEN, F::IDC_RESTORE}},
            {"YN", 0, "4", {F::IDC_OPEN, F::IDC_REPRINT}},
            {"YN", 0, "5", {F::IDC_OPEN, F::IDC_REPRINT, F::IDC_FOLLOWUP}},
            {"YY", 0, "1", {F::IDC_OPEN, F::IDC_REPRINT, F::IDC_FOLLOWUP}},
            {"YY", 0, "2", {F::IDC_OPEN}},
            {"YY", 0, "3", {F::IDC_OPEN}},
            {"NINVALID", 0, "1", {F::IDC_OPEN, F::IDC_REPRINT, F::IDC_FOLLOWUP}},
            // At a substation nothing changes the batch.
            {"YN", 1, "1", {F::IDC_OPEN, F::IDC_REPRINT, F::IDC_FOLLOWUP}},
            {"YN", 1, "3", {F::IDC_OPEN}},
        };
        // The enabled ids are gathered in this order and QList compares by position, so the lists
        // in the cases must follow the same order.
        const QList<int> all = {F::IDC_OPEN,   F::IDC_REPRINT, F::IDC_USE,
                                F::IDC_DELETE, F::IDC_RESTORE, F::IDC_FOLLOWUP};
        for (const auto& c : cases) {
            const QString engine = QLatin1String(c.engine);
            // The engine text is captured by value because the function stays in the host after
            // this pass of the loop has ended.
            host.answer = [engine](const QString&) { return engine; };
            host.context.remote = c.remote;
            Show();
            dialog->Search().statusFilter.clear();
            // Every status.
            auto* statuses = qobject_cast<CCheckList*>(dialog->GetDlgItem(F::IDC_STATUSES));
            // State 1 is a ticked entry. The valid search in criteriaChecks, which ticks nothing,
            // lists just the two approved transactions, so the rows of invoices 2, 3 and 4 depend
            // on these ticks.
            for (int i = 0; i < statuses->count(); ++i)
                CCheckList::SetCheckState(statuses->item(i), 1);
            Find();
            const int row = RowOfInvoice(QLatin1String(c.invoice));
            QVERIFY2(row >= 0, c.invoice);
            // The buttons follow the current row, so it has to be selected before their state is
            // read.
            dialog->ResultList()->setCurrentItem(dialog->ResultList()->topLevelItem(row));
            QList<int> on;
            for (int id : all)
                if (Enabled(id)) on.append(id);
            QVERIFY2(
                on == c.on,
                qPrintable(QString("%1 %2 invoice %3").arg(c.engine).arg(c.remote).arg(c.invoice)));
        }
        host.context.remote = 0;
    }

    // The check-out search: only the pre-authorization can be ticked, only
    // approved ones are found, and its use opens the check-out.
    void checkOutSearch() {
        host.answer = [](const QString&) { return QStringLiteral("YN"); };
        // The mode is set before Show, since the title, button text and locked entries are checked
        // on the window as it first appears.
        host.context.findMode = 1;
        Show();
        QCOMPARE(dialog->windowTitle(), ResString(11903));
        QCOMPARE(dialog->GetDlgItem(FindTransaction::IDC_USE)->property("text").toString(),
                 ResString(11904));
        auto* types = qobject_cast<CCheckList*>(dialog->GetDlgItem(FindTransaction::IDC_TYPES));
        QStringList states;
        for (int i = 0; i < types->count(); ++i)
            states.append(types->item(i)->text() + "=" +
                          QString::number(CCheckList::CheckState(types->item(i))));
        // State 2 marks an entry the clerk cannot tick, state 1 a ticked one.
        QCOMPARE(states,
                 QStringList({"Sale=2", "Pre-Auth=1", "Void=2", "Check-Out=2", "Return=2"}));
        auto* statuses =
            qobject_cast<CCheckList*>(dialog->GetDlgItem(FindTransaction::IDC_STATUSES));
        QCOMPARE(CCheckList::CheckState(statuses->item(0)), 1);
        for (int i = 1; i < 4; ++i) QCOMPARE(CCheckList::CheckState(statuses->item(i)), 2);
        Find();
        // Of the five stored transactions just invoice 5 is both a pre-authorization and approved.
        QCOMPARE(dialog->ResultList()->topLevelItemCount(), 1);
        dialog->ResultList()->setCurrentItem(dialog->ResultList()->topLevelItem(0));
        QVERIFY(Enabled(FindTransaction::IDC_USE));
        QVERIFY(!Enabled(FindTransaction::IDC_DELETE));
        // The host is shared by the tests, so earlier entries are dropped before the click is
        // judged.
        host.opened.clear();
        qobject_cast<QPushButton*>(dialog->GetDlgItem(FindTransaction::IDC_USE))->click();
        // The 3 matches the place of Check-Out in the type list above, counted from 0. The record
        // then carries the code CO, and the window has closed itself.
        QCOMPARE(host.opened, QList<int>{3});
        QCOMPARE(dialog->Record().transaction->code, QStringLiteral("CO"));
        QVERIFY(!dialog->isVisible());
        // The check-out may not go above the authorized amount.
        dialog->Record().secondText = QStringLiteral("Pre-Auth");
        // The limit is the 100.00 of invoice 5, still held in the dialog's record. The comparison
        // is strict: 100.01 exceeds it, 100.00 does not, and an empty amount does not count as
        // exceeding.
        const struct {
            const char* amount;
            bool exceeds;
        } amounts[] = {{"100.01", true}, {"100.00", false}, {"99.99", false}, {"", false}};
        for (const auto& a : amounts)
            QCOMPARE(dialog->CheckOutExceedsAuthorization(
                         QStringLiteral(R"("CO","5","ANN","4111111111111111","3012","%1")")
                             .arg(QLatin1String(a.amount))),
                     a.exceeds);
        // The rule concerns the check-out alone: a C1 of 999.00 passes although it is far above
        // 100.00.
        QVERIFY(!dialog->CheckOutExceedsAuthorization(R"("C1","5","ANN","4","3012","999.00")"));
        host.context.findMode = 0;
    }

    // The clerk's criteria are checked before anything is searched.
    void criteriaChecks() {
        Show();
        // Each text breaks one rule and must give its own message: a letter in the card number, a
        // wrong check digit, month 13, three decimals, a digit in the name. The second is the
        // stored card with its last digit raised by one, which moves its Luhn sum from 30 to 31,
        // no longer a multiple of 10.
        const struct {
            int id;
            const char* text;
            int message;
        } cases[] = {
            {FindTransaction::IDC_CARDNUMBER, "41a1", 15160},
            {FindTransaction::IDC_CARDNUMBER, "4111111111111112", 14303},
            {FindTransaction::IDC_EXPIRY, "13/30", 14301},
            {FindTransaction::IDC_AMOUNT, "1.234", 14307},
            {FindTransaction::IDC_NAME, "Ann2", 14312},
        };
        for (const auto& c : cases) {
            // Without clearing, the wrong text of the previous case would still stand in its field
            // and could bring up its message instead.
            dialog->OnClear();
            Edit(c.id)->setText(QLatin1String(c.text));
            // Made anew in each pass, so that the texts compared below are those of this case
            // alone.
            testsupport::RecordedBoxes boxes;
            Find();
            QCOMPARE(boxes.Texts(), QStringList{ResString(c.message)});
            QCOMPARE(dialog->ResultList()->topLevelItemCount(), 0);
            // After a refusal the clerk must be able to correct the field and search again.
            QVERIFY(Enabled(FindTransaction::IDC_FIND));
        }
        // Valid ones search.
        dialog->OnClear();
        Edit(FindTransaction::IDC_CARDNUMBER)->setText(QStringLiteral("4111*"));
        Edit(FindTransaction::IDC_EXPIRY)->setText(QStringLiteral("12/30"));
        testsupport::RecordedBoxes boxes;
        Find();
        QVERIFY2(boxes.Texts().isEmpty(), qPrintable(boxes.Texts().join('|')));
        // The approved sale and pre-authorization of that card.
        QCOMPARE(dialog->ResultList()->topLevelItemCount(), 2);
    }

    // A record handed over by the main window presets the criteria; a
    // follow-up being started looks for the transactions it can follow.
    void presetFromARecord() {
        Show();
        BatchRecord record;
        record.firstText = ResString(12011);
        record.secondText = QStringLiteral("Sale");
        record.transaction = form_->transactionByName.value("Sale");
        // The record holds the masked number. The preset turns the mask into a wildcard, XXXX1111
        // becoming *1111, so that it can match the full number in the batch.
        record.fieldValues.insert("Account Number", "XXXX1111");
        record.fieldValues.insert("Invoice", "2");
        // Any box would be a fault here.
        testsupport::RecordedBoxes boxes;
        // The same window is shown a second time, now with a record, so the preset has to work on
        // a window already in use.
        QVERIFY(dialog->ShowDialog(true, &record));
        QCOMPARE(Edit(FindTransaction::IDC_CARDNUMBER)->text(), QStringLiteral("*1111"));
        QCOMPARE(Edit(FindTransaction::IDC_FIRSTFIELD)->text(), QStringLiteral("2"));
        Find();
        // All five transactions carry this card; invoice 2 with the declined status leaves one.
        QCOMPARE(dialog->ResultList()->topLevelItemCount(), 1);
        // Declined, and the reason its answer line stores.
        QCOMPARE(dialog->ResultList()->topLevelItem(0)->text(0),
                 ResString(12011) + QStringLiteral("  HOST OK"));
        QVERIFY(boxes.Texts().isEmpty());

        // This record names the follow-up to be made, a Void, not a transaction to look for. The
        // types ticked are therefore those a Void can follow, and Void and Return stay unticked.
        BatchRecord followUp;
        followUp.firstText = ResString(11735);
        followUp.transaction = form_->transactionByName.value("Void");
        QVERIFY(dialog->ShowDialog(true, &followUp));
        auto* types = qobject_cast<CCheckList*>(dialog->GetDlgItem(FindTransaction::IDC_TYPES));
        QStringList checked;
        for (int i = 0; i < types->count(); ++i)
            if (CCheckList::CheckState(types->item(i)) == 1) checked.append(types->item(i)->text());
        QCOMPARE(checked, QStringList({"Sale", "Pre-Auth", "Check-Out"}));
    }

    // Deleting a found transaction marks it in its file and refreshes the
    // main window's list; the clerk's No leaves the file alone.
    void deleteFoundTransaction() {
        // Delete is enabled for invoice 1 only while the engine says "YN", as the table in
        // actionsByStatusAndFile shows.
        host.answer = [](const QString&) { return QStringLiteral("YN"); };
        for (int answer : {BoxNo, BoxYes}) {
            WriteBatch();
            // Read inside a lambda so that the file is closed again before the dialog works on it.
            const QByteArray before = [this] {
                QFile f(batch_);
                f.open(QIODevice::ReadOnly);
                return f.readAll();
            }();
            Show();
            Find();
            const int row = RowOfInvoice("1");
            dialog->ResultList()->setCurrentItem(dialog->ResultList()->topLevelItem(row));
            // Refreshes are compared with this count, not with zero, because the host's counter
            // runs on across tests and passes.
            const int refreshes = host.refreshes;
            testsupport::RecordedBoxes boxes(answer);
            qobject_cast<QPushButton*>(dialog->GetDlgItem(FindTransaction::IDC_DELETE))->click();
            QCOMPARE(boxes.Texts(), QStringList{ResString(12002)});
            QFile f(batch_);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray after = f.readAll();
            if (answer == BoxNo) {
                QCOMPARE(after, before);
                QCOMPARE(host.refreshes, refreshes);
            } else {
                // The first "A" in quotes is the status in the answer of invoice 1; at + 1 steps
                // over the opening quote. Deleting must change that one byte to D and leave the
                // rest of the batch, its length included, as it was.
                QByteArray expected = before;
                const qsizetype at = expected.indexOf("\"A\"");
                expected[at + 1] = 'D';
                QCOMPARE(after, expected);
                QCOMPARE(host.refreshes, refreshes + 1);
                QVERIFY(!dialog->isVisible());
            }
        }
    }
};

// Started with NVX_QTEST, unlike the tests on the started program, which use NVX_ENGINE_QTEST:
// here host.answer supplies what the engine would say.
NVX_QTEST(FindDialogTest);
#include "test_find_dialog.moc"
