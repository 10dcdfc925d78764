// The history search on month files written here: the file set and its
// month window, the date-range checks, and the search itself over records
// whose accounts are kept scrambled (and records of the older clear form),
// listed with the account masked to its last four digits. The open-batch
// search reads both forms alike.
#include <QDir>
#include <QFile>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTest>

#include "app/line_fields.h"
#include "forms/form_model.h"
#include "search/batch_search.h"
#include "fake_host.h"
#include "search/history_dialog.h"
#include "search/history_files.h"
#include "search/history_reprint.h"
#include "mainwnd/receipt.h"
#include "search_forms.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

QString Answer(const char* date, char status, const char* key) {
    return QStringLiteral("\"%1\",\"12:00:01\",\"APPROVED 123456\",\"%2 approved\",\"\",\"%3\"")
        .arg(QLatin1String(date))
        .arg(QLatin1Char(status))
        .arg(QLatin1String(key));
}

QString HistorySearchSale(const char* code, const char* invoice, const char* account,
                          const char* expiry, const char* amount) {
    return QStringLiteral("\"%1\",\"%2\",\"ANN\",\"%3\",\"%4\",\"%5\",\"\",\"\"")
        .arg(QLatin1String(code), QLatin1String(invoice), QLatin1String(account),
             QLatin1String(expiry), QLatin1String(amount));
}

// A record in the form the engine writes it now (accounts scrambled) or in
// the older clear form.
QStringList Record(bool scrambled, const QString& request, const QString& answer) {
    return {scrambled ? EncodeStoredAccounts(request, answer) : request, answer};
}

}  // namespace

class HistorySearchTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    testsupport::BundleRegistered bundle_;
    std::unique_ptr<FormInfo> form_ = searchtest::MakeSearchForm();

    QString Write(const QString& name, const QStringList& lines) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
        f.write(lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
        return path;
    }
    void Prepare(BatchSearch& s) {
        s.form = form_.get();
        s.BuildTagLists();
        s.codeFilter = QStringLiteral("_Sale_Pre-Auth_Void_Return");
        s.cardTypeFilter = QStringLiteral("VvMmAaDBJO");
        s.statusFilter = QStringLiteral("ACNDVR");
        s.statusNames[0] = QStringLiteral("Approved");
        s.statusNames[1] = QStringLiteral("Declined");
        s.statusNames[2] = QStringLiteral("Deleted");
        s.statusNames[3] = QStringLiteral("Referral");
    }
    static QStringList Invoices(const BatchSearch& s) {
        QStringList out;
        for (const SearchRow& r : s.rows) out.append(r.cells.value(QStringLiteral("Invoice")));
        return out;
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Ten years of months, ten letters each, named as the engine names its
    // archives; the earliest date is the first of the month after this one,
    // ten years back.
    void fileSetCoversTenYears() {
        const struct {
            QDate today;
            QDate earliest;
            const char* first;
            const char* last;
        } cases[] = {
            {QDate(2026, 12, 14), QDate(2017, 1, 1), "c.701", "5.612"},
            {QDate(2026, 3, 1), QDate(2016, 4, 1), "c.604", "5.603"},
        };
        for (const auto& c : cases) {
            HistoryFileSet set;
            set.Rebuild(QStringLiteral("/data/"), QStringLiteral("NORVALE"), c.today);
            QCOMPARE(set.Count(), HistoryFileSet::kMonths * HistoryFileSet::kLettersPerMonth);
            QCOMPARE(set.Earliest(), c.earliest);
            QCOMPARE(set.Name(0), QLatin1String(c.first));
            QCOMPARE(set.Name(set.Count() - 1), QLatin1String(c.last));
            QCOMPARE(set.Name(1).left(1), QStringLiteral("a"));
            QCOMPARE(set.Path(0), QStringLiteral("/data/norvale") + QLatin1String(c.first));
            QVERIFY(set.Path(set.Count()).isEmpty());
            QVERIFY(!set.Sync(QStringLiteral("/data/"), QStringLiteral("NORVALE"), c.today.addDays(-c.today.day() + 1)));
            QVERIFY(set.Sync(QStringLiteral("/data/"), QStringLiteral("NORVALE"), c.today.addMonths(1)));
        }
    }

    // A month is read when it is not after the end's month and not earlier
    // than two months before the start's month.
    void monthWindowReachesTwoMonthsBack() {
        HistoryFileSet set;
        set.Rebuild(QStringLiteral("/d"), QStringLiteral("norvale"), QDate(2026, 12, 14));
        const struct {
            QDate from;
            QDate to;
            QStringList months;
        } cases[] = {
            {QDate(2026, 3, 15), QDate(2026, 4, 2), {"01-01-2026", "02-01-2026", "03-01-2026", "04-01-2026"}},
            {QDate(2026, 1, 3), QDate(2026, 1, 3), {"11-01-2025", "12-01-2025", "01-01-2026"}},
            {QDate(2026, 2, 28), QDate(2026, 2, 28), {"12-01-2025", "01-01-2026", "02-01-2026"}},
        };
        for (const auto& c : cases) {
            QStringList months;
            for (int i = 0; i < set.Count(); ++i)
                if (set.IsMonthInRange(i, c.from, c.to) && !months.contains(set.MonthText(i)))
                    months.append(set.MonthText(i));
            QCOMPARE(months, c.months);
        }
    }

    void dateRangeChecks() {
        const QDate today(2026, 12, 14), earliest(2017, 1, 1);
        const struct {
            QDate from;
            QDate to;
            int message;
        } cases[] = {
            {QDate(2026, 12, 1), QDate(2026, 12, 14), 0},
            {QDate(2026, 12, 15), QDate(2026, 12, 15), 11950},
            {QDate(2016, 12, 31), QDate(2026, 1, 1), 11951},
            {QDate(2026, 1, 1), QDate(2026, 12, 15), 11952},
            {QDate(2017, 1, 1), QDate(2016, 12, 31), 11953},
            {QDate(2026, 5, 2), QDate(2026, 5, 1), 11954},
        };
        for (const auto& c : cases) QCOMPARE(CheckHistoryDateRange(c.from, c.to, today, earliest), c.message);
    }

    void storedDatesInEachFormat() {
        const struct {
            const char* text;
            int format;
            QDate date;
        } cases[] = {
            {"06-15-2026", 0, QDate(2026, 6, 15)}, {"15-06-2026", 1, QDate(2026, 6, 15)},
            {"2026-06-15", 2, QDate(2026, 6, 15)}, {"15-06-2026", 0, QDate()},
            {"06-15-26", 0, QDate()},              {"0x-15-2026", 0, QDate()},
        };
        for (const auto& c : cases) QCOMPARE(ReadStoredDate(QLatin1String(c.text), c.format), c.date);
    }

    // Records of two settled months, in the scrambled and the clear form:
    // the date range picks them, a card-number criterion matches the
    // scrambled accounts once they are turned back, and the list shows only
    // the last four digits.
    void searchOverSettledMonths() {
        for (bool scrambled : {true, false}) {
            HistoryFileSet set;
            set.Rebuild(dir_.path(), QStringLiteral("NORVALE"), QDate(2026, 12, 14));
            QStringList nov, dec;
            nov << Record(scrambled,
                          HistorySearchSale("C1", "2001", "4111111111111111", "3012", "10.00"),
                          Answer("11-03-2026", 'A', "41"))
                << Record(scrambled,
                          HistorySearchSale("C1", "2002", "5500000000000004", "3012", "11.00"),
                          Answer("11-20-2026", 'A', "42"));
            dec << Record(scrambled,
                          HistorySearchSale("C1", "2003", "4111111111111111", "3012", "12.00"),
                          Answer("12-01-2026", 'N', "43"))
                << Record(scrambled,
                          HistorySearchSale("C1", "2004", "4012888888881881", "3012", "13.00"),
                          Answer("12-02-2026", 'A', "123456"));
            QVERIFY(!Write(QStringLiteral("norvalev.611"), nov).isEmpty());
            QVERIFY(!Write(QStringLiteral("norvalev.612"), dec).isEmpty());
            if (scrambled) {
                // The files do keep the accounts scrambled.
                QFile f(dir_.filePath(QStringLiteral("norvalev.612")));
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QByteArray text = f.readAll();
                QVERIFY(!text.contains("4111111111111111"));
                QVERIFY(!text.contains("4012888888881881"));
                QVERIFY(text.contains("\"eE"));
            }
            const struct {
                QDate from;
                QDate to;
                const char* card;
                QStringList invoices;
            } cases[] = {
                {QDate(2026, 11, 1), QDate(2026, 12, 14), "", {"2001", "2002", "2003", "2004"}},
                {QDate(2026, 11, 4), QDate(2026, 12, 1), "", {"2002", "2003"}},
                {QDate(2026, 11, 1), QDate(2026, 12, 14), "4111*", {"2001", "2003"}},
                {QDate(2026, 11, 1), QDate(2026, 12, 14), "4012888888881881", {"2004"}},
                {QDate(2026, 12, 3), QDate(2026, 12, 14), "", {}},
            };
            for (const auto& c : cases) {
                BatchSearch s;
                Prepare(s);
                s.history = true;
                for (int i = 0; i < set.Count(); ++i) s.files.append(set.Path(i));
                s.fileInWindow = [&set, &c](int i) { return set.IsMonthInRange(i, c.from, c.to); };
                s.fromDate = c.from;
                s.toDate = c.to;
                s.criteria.cardNumber = QLatin1String(c.card);
                s.Run();
                QCOMPARE(Invoices(s), c.invoices);
                for (const SearchRow& r : s.rows) {
                    const QString shown = r.cells.value(QStringLiteral("Account Number"));
                    QCOMPARE(shown, QStringLiteral("XXXX") + r.account.right(4));
                    QCOMPARE(r.account.size(), 16);
                    QVERIFY(set.Name(r.fileIndex).startsWith(QStringLiteral("v.61")));
                    QVERIFY(!r.storedDate.isEmpty());
                    QVERIFY(!r.status.contains(r.storedDate));
                }
            }
        }
    }

    // A found record read again for its receipt: the account and expiry
    // come back in clear, the engine is asked for the stored reply with the
    // clear account, and without a last transaction nothing is filled.
    void reprintOfAFoundRecord() {
        HistoryFileSet set;
        set.Rebuild(dir_.path(), QStringLiteral("NORVALE"), QDate(2026, 12, 14));
        QStringList lines;
        lines << Record(true,
                        HistorySearchSale("C1", "3001", "4111111111111111",
                                          "3012B4111111111111111^JONES/ANN^3012101", "12.00"),
                        Answer("12-01-2026", 'A', "77"));
        QVERIFY(!Write(QStringLiteral("norvalev.612"), lines).isEmpty());
        BatchSearch s;
        Prepare(s);
        s.history = true;
        for (int i = 0; i < set.Count(); ++i) s.files.append(set.Path(i));
        s.fromDate = QDate(2026, 12, 1);
        s.toDate = QDate(2026, 12, 14);
        s.fileInWindow = [&](int i) { return set.IsMonthInRange(i, s.fromDate, s.toDate); };
        s.Run();
        QCOMPARE(int(s.rows.size()), 1);
        const SearchRow row = s.rows.at(0);

        searchtest::FakeHost host;
        host.answer = [](const QString&) { return QStringLiteral("YYA654321 THANK YOU"); };
        host.last.texts[0] = QStringLiteral("SALE RECEIPT");
        BatchRecord record;
        QVERIFY(LoadHistoryRecord(set.Path(row.fileIndex), row.offset, *form_, s.tags, &host, record));
        QCOMPARE(record.fieldValues.value(QStringLiteral("Account Number")), QStringLiteral("4111111111111111"));
        QCOMPARE(record.fieldValues.value(QStringLiteral("Expiry")), QStringLiteral("3012"));
        QCOMPARE(record.answerField5, QStringLiteral("77"));
        QCOMPARE(host.requests,
                 QStringList({"\"UI\",\"23\",\"4111111111111111\",\"APPROVED 123456\",\"C1\""}));
        // The receipt's record: the account with its last four digits, the
        // expiry as its length, never in clear.
        FoundTransaction found;
        QVERIFY(FillHistoryReceipt(record, *form_, s.tags, &host, 0, false, found));
        QCOMPARE(found.texts[0], QStringLiteral("SALE RECEIPT"));
        QCOMPARE(found.fieldTexts[0], QStringLiteral("************1111"));
        QCOMPARE(found.fieldTexts[1], QStringLiteral("****"));
        QCOMPARE(found.fieldTexts[7], QStringLiteral("12.00"));
        QCOMPARE(found.fieldTexts[6], QStringLiteral("JONES/ANN"));
        QCOMPARE(found.fieldTexts[14], QStringLiteral("654321"));

        struct NoLast : searchtest::FakeHost {
            FoundTransaction* GetLastTransaction() override { return nullptr; }
        } none;
        QVERIFY(!FillHistoryReceipt(record, *form_, s.tags, &none, 0, false, found));
        QVERIFY(found.fieldTexts[0].isEmpty());
    }

    // The receipt of a reprint, whichever search found the sale, is the
    // first receipt's: on a form that asks the account and the expiry first
    // (they are its first and second criteria) the account shows its last
    // four digits, the expiry never shows, and the approval code and the
    // swiped name are there; the history road and the batch-search road
    // give the same lines.
    void reprintReceiptLikeTheFirst() {
        auto form = std::make_unique<FormInfo>();
        form->paymentLetter = 'C';
        TransactionInfo& t = searchtest::AddTransaction(*form, "C1", "Sale");
        searchtest::AddField(t, "ACT", "Account Number", 0, 19);
        searchtest::AddField(t, "EXP", "Expiry", 1, 5, 0);
        searchtest::AddField(t, "AMT", "Amount", 2, 12, 5);
        searchtest::AddField(t, "INV", "Invoice", 3, 10);
        form->BuildLookupMaps();
        const QString request = QStringLiteral(
            "\"C1\",\"4111111111111111\",\"3012B4111111111111111^JONES/ANN^3012101\",\"12.00\",\"3001\"");
        const QString path = Write(QStringLiteral("norvalev.611"),
                                   Record(true, request, Answer("11-03-2026", 'A', "78")) << QString());
        BatchSearch s;
        s.form = form.get();
        s.BuildTagLists();
        QCOMPARE(s.tags.firstField, QStringLiteral("ACT"));
        searchtest::FakeHost host;
        host.answer = [](const QString&) { return QStringLiteral("YYA654321 THANK YOU"); };
        host.last.texts[1] = QStringLiteral("THE SHOP");
        BatchRecord record;
        QVERIFY(LoadHistoryRecord(path, 0, *form, s.tags, &host, record));
        QCOMPARE(host.requests.size(), 1);
        FoundTransaction history;
        QVERIFY(FillHistoryReceipt(record, *form, s.tags, &host, 0, true, history));
        // The batch search's road fills from the same record.
        FoundTransaction found;
        FillReprintReceipt(record, form.get(), s.tags, host.last, 0, true, QStringLiteral("Sale"), found);
        const QString historyText = ReceiptLines(history, QStringLiteral("COPY"), false).join('\n');
        QCOMPARE(ReceiptLines(found, QStringLiteral("COPY"), false).join('\n'), historyText);
        QVERIFY2(historyText.contains(QLatin1String("************1111")), qPrintable(historyText));
        QVERIFY2(!historyText.contains(QLatin1String("4111111111111111")), qPrintable(historyText));
        QVERIFY2(!historyText.contains(QLatin1String("3012")) && !historyText.contains(QLatin1String("12/30")),
                 qPrintable(historyText));
        QVERIFY2(historyText.contains(QLatin1String("654321")), qPrintable(historyText));
        QVERIFY2(historyText.contains(QLatin1String("JONES/ANN")), qPrintable(historyText));
        QVERIFY2(historyText.contains(QLatin1String("THE SHOP")), qPrintable(historyText));
    }

    // The dialog: a date range over the settled months lists the records
    // masked, a range ending after today is refused with its message, and
    // Reprint hands the main window the record with its account masked.
    void dialogSearchesAndReprints() {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        struct PrintingHost : searchtest::FakeHost {
            QList<FoundTransaction> printed;
            void PrintReceipt(FoundTransaction* f) override { printed.append(*f); }
        } host;
        host.forms[0] = form_.get();
        host.context.dataDirectory = data.path() + '/';
        host.context.training = 0;
        host.context.paymentType = 0;
        host.answer = [](const QString&) { return QStringLiteral("YYAPPROVED 123456"); };
        HistoryFileSet names;
        names.Rebuild(data.path(), BatchSearch::BatchStem(false, QString()), QDate(2026, 12, 14));
        const int december = names.Count() - HistoryFileSet::kLettersPerMonth + 2;  // "v.612"
        QCOMPARE(names.Name(december), QStringLiteral("v.612"));
        QFile f(names.Path(december));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QStringList lines;
        lines << Record(true, HistorySearchSale("C1", "4001", "4111111111111111", "3012", "12.00"),
                        Answer("12-02-2026", 'A', "88"))
              << Record(true, HistorySearchSale("C1", "4002", "5500000000000004", "3012", "13.00"),
                        Answer("12-03-2026", 'A', "89"));
        f.write(lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
        f.close();

        testsupport::RecordedBoxes boxes;
        HistoryFindDialog dialog(&host, nullptr);
        QVERIFY(dialog.SyncWithView(QDate(2026, 12, 14)));
        QVERIFY(dialog.kinds->count() > 0);
        dialog.fromDate->setDate(QDate(2026, 12, 1));
        dialog.toDate->setDate(QDate(2026, 12, 15));
        dialog.OnSearch();
        QVERIFY(bundle_.ok);
        QCOMPARE(dialog.lastMessage, QStringLiteral("The end date lies after today."));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(dialog.results->topLevelItemCount(), 0);
        dialog.toDate->setDate(QDate(2026, 12, 14));
        dialog.cardNumber->setText(QStringLiteral("4111*"));
        dialog.OnSearch();
        QVERIFY(dialog.lastMessage.isEmpty());
        QCOMPARE(dialog.results->topLevelItemCount(), 1);
        QTreeWidgetItem* item = dialog.results->topLevelItem(0);
        QStringList texts;
        for (int c = 0; c < item->columnCount(); ++c) texts << item->text(c);
        QVERIFY2(texts.contains(QStringLiteral("XXXX1111")), qPrintable(texts.join('|')));
        QVERIFY2(!texts.join('|').contains(QStringLiteral("4111111111111111")), qPrintable(texts.join('|')));
        QCOMPARE(item->text(1), QStringLiteral("12-02-2026"));
        QVERIFY(dialog.reprintButton->isEnabled());
        dialog.OnReprint();
        QCOMPARE(host.printed.size(), 1);
        // The main window is handed the account with its last four digits
        // only, as the first receipt of the sale printed it.
        QCOMPARE(host.printed.at(0).fieldTexts[0], QStringLiteral("************1111"));
        QCOMPARE(host.printed.at(0).fieldTexts[7], QStringLiteral("12.00"));
    }

    // The open-batch search finds the same records in a batch whose
    // accounts are scrambled as in one of the older clear form.
    void openBatchReadsBothForms() {
        QStringList found[2];
        for (int form = 0; form < 2; ++form) {
            const bool scrambled = form == 0;
            QStringList lines{QStringLiteral("\"06-15-2026\"")};
            lines << Record(scrambled,
                            HistorySearchSale("C1", "1001", "4111111111111111", "3012", "10.00"),
                            Answer("06-15-2026", 'A', "7"))
                  << Record(scrambled,
                            HistorySearchSale("C1", "1002", "5500000000000004", "0312", "25.50"),
                            Answer("06-15-2026", 'A', "8"))
                  << Record(scrambled,
                            HistorySearchSale("C1", "1003", "4111111111111111",
                                              "3012B4111111111111111^JONES/ANN^3012101", "7.00"),
                            Answer("06-15-2026", 'A', "9"));
            const QString path = Write(QStringLiteral("norvalev.000"), lines);
            for (const char* card : {"4111*", "5500000000000004"}) {
                BatchSearch s;
                Prepare(s);
                s.files = {path};
                s.letters = QStringLiteral("V");
                s.criteria.cardNumber = QLatin1String(card);
                s.Run();
                found[form] << Invoices(s).join(',');
                for (const SearchRow& r : s.rows) QVERIFY(!r.account.startsWith(QStringLiteral("eE")));
            }
            BatchSearch byName;
            Prepare(byName);
            byName.files = {path};
            byName.criteria.name = QStringLiteral("jones/ann");
            byName.Run();
            found[form] << Invoices(byName).join(',');
        }
        QCOMPARE(found[0], QStringList({"1001,1003", "1002", "1003"}));
        QCOMPARE(found[1], found[0]);
    }
};

NVX_QTEST(HistorySearchTest);
#include "test_history_search.moc"
