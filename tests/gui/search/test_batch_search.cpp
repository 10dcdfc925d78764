// The reading and matching of the open-batch search on batch files written
// here: which stored transactions each criterion finds, how a found one is
// shown, how one-at-a-time mode walks the files, and what damaged lines do.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/line_fields.h"
#include "forms/form_model.h"
#include "search/batch_search.h"
#include "search/stored_display.h"
#include "search_forms.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

QString Answer(char status, const char* response = "APPROVED 123456") {
    return QStringLiteral("\"06-15-2026\",\"12:00:01\",\"%1\",\"%2 approved\",\"\",\"7\"")
        .arg(QLatin1String(response))
        .arg(QLatin1Char(status));
}

QString Sale(const char* code, const char* invoice, const char* account, const char* expiry,
             const char* amount) {
    return QStringLiteral("\"%1\",\"%2\",\"ANN\",\"%3\",\"%4\",\"%5\",\"\",\"\"")
        .arg(QLatin1String(code), QLatin1String(invoice), QLatin1String(account),
             QLatin1String(expiry), QLatin1String(amount));
}

}  // namespace

class BatchSearchTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<FormInfo> form_ = searchtest::MakeSearchForm();

    QString Write(const QString& name, const QStringList& lines) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
        f.write(lines.join('\n').toLatin1() + '\n');
        return path;
    }
    void Prepare(BatchSearch& s, const QStringList& files) {
        s.form = form_.get();
        s.BuildTagLists();
        s.files = files;
        s.letters = QStringLiteral("VMAS").left(files.size());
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

    // A batch of every kind of stored record the criteria tell apart.
    QString Batch() {
        return Write(
            QStringLiteral("norvalev.000"),
            {QStringLiteral("\"06-15-2026\""),
             Sale("C1", "1001", "4111111111111111", "3012", "10.00"), Answer('A'),
             Sale("C1", "1002", "4111111111111", "0312", "25.50"), Answer('N'),
             // a commercial Visa card
             Sale("C4", "1003", "4159281111111111", "2222", "40.00"), Answer('A'),
             Sale("C1", "1004", "5500000000000004", "0312", "10.00"), Answer('D'),
             Sale("C1", "1005", "9999", "3012", "5.00"), Answer('R'),
             // swiped: the name is on track 1 behind the expiry
             Sale("C1", "1006", "4111111111111111", "3012B4111111111111111^JONES/ANN^3012101",
                  "7.00"),
             Answer('A'),
             // keyed: the name is embedded in the first field
             Sale("C3", "1007~x1~<CMN>Smith/Bob", "4111111111111111", "3012", "3.00"), Answer('C'),
             // a line item and its answer
             QStringLiteral("\"P0\",\"WIDGET\""), Answer('A')});
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // The tag lists and labels the form set gives the criteria.
    void tagListsFromTheForms() {
        BatchSearch s;
        s.form = form_.get();
        const SearchFormLayout layout = s.BuildTagLists();
        QCOMPARE(s.tags.firstField, QStringLiteral("INV"));
        QCOMPARE(s.tags.secondField, QStringLiteral("CLK"));
        QCOMPARE(s.tags.cardNumber, QStringLiteral("ACT"));
        QCOMPARE(s.tags.expiry, QStringLiteral("EXP"));
        QCOMPARE(s.tags.amount, QStringLiteral("AMT"));
        QCOMPARE(s.tags.name, QStringLiteral("CMN_005"));
        QCOMPARE(layout.nameMax, 50);
        QCOMPARE(layout.firstMax, 40);
        QVERIFY(layout.nameUsable);
        QCOMPARE(layout.transactionNames,
                 QStringList({"Sale", "Pre-Auth", "Void", "Check-Out", "Return"}));
    }

    // A name kept as the second field cannot be searched by name; an
    // expiry kept as the second field is searched the way it is shown;
    // labels of the first fields are joined once each.
    void formsWithTheirOwnOrder() {
        FormInfo form;
        TransactionInfo& sale = searchtest::AddTransaction(form, "C1", "Sale");
        searchtest::AddField(sale, "ACT", "Account", 0);
        searchtest::AddField(sale, "CMN", "Name", 1);
        TransactionInfo& ret = searchtest::AddTransaction(form, "C3", "Return");
        searchtest::AddField(ret, "INV", "Invoice", 0);
        searchtest::AddField(ret, "EXP", "Expiry", 1, 5, 0);
        TransactionInfo& post = searchtest::AddTransaction(form, "C5", "Force");
        searchtest::AddField(post, "ACT", "Account", 0);
        form.BuildLookupMaps();
        BatchSearch s;
        s.form = &form;
        const SearchFormLayout layout = s.BuildTagLists();
        QVERIFY(!layout.nameUsable);
        QCOMPARE(layout.firstLabels, QStringLiteral("Account / Invoice"));
        QCOMPARE(s.tags.secondField, QStringLiteral("CMN_EXP"));

        const QString path = Write(QStringLiteral("order.000"),
                                   {QStringLiteral(R"("C3","9001","3012")"), Answer('A'),
                                    QStringLiteral(R"("C3","9002","0312")"), Answer('A')});
        Prepare(s, {path});
        s.form = &form;
        s.BuildTagLists();
        s.codeFilter = QStringLiteral("_Return");
        s.criteria.secondField = QStringLiteral("12/30");
        s.Run();
        QCOMPARE(int(s.rows.size()), 1);
        QCOMPARE(s.rows.at(0).cells.value("Invoice"), QStringLiteral("9001"));
    }

    // Each criterion alone, and the filters, against the same batch.
    void criteriaFindTheirRecords() {
        const QString batch = Batch();
        const struct {
            const char* what;
            SearchCriteria criteria;
            const char* cardTypes;
            int split;
            const char* statuses;
            const char* codes;
            QStringList invoices;
        } cases[] = {
            {"all",
             {},
             "VvMmAaDBJO",
             0,
             "ACNDVR",
             "_Sale_Pre-Auth_Void_Return",
             {"1001", "1002", "1003", "1004", "1005", "1006", "1007"}},
            {"prefix",
             {.cardNumber = "4111*"},
             "VvMmAaDBJO",
             0,
             "ACNDVR",
             "_Sale_Return",
             {"1001", "1002", "1006", "1007"}},
            {"whole number",
             {.cardNumber = "4111111111111"},
             "VvMmAaDBJO",
             0,
             "ACNDVR",
             "_Sale",
             {"1002"}},
            {"star alone",
             {.cardNumber = "*"},
             "VvMmAaDBJO",
             0,
             "ACNDVR",
             "_Sale",
             {"1001", "1002", "1004", "1005", "1006"}},
            {"commercial Visa only, split", {}, "v", 1, "ACNDVR", "_Sale_Pre-Auth", {"1003"}},
            {"Visa item covers both",
             {},
             "Vv",
             0,
             "ACNDVR",
             "_Sale_Pre-Auth",
             {"1001", "1002", "1003", "1006"}},
            {"other cards", {}, "O", 0, "ACNDVR", "_Sale", {"1005"}},
            {"expiry", {.expiry = "12/03"}, "VvMmAaDBJO", 0, "ACNDVR", "_Sale", {"1002", "1004"}},
            {"amount", {.amount = "10.00"}, "VvMmAaDBJO", 0, "ACNDVR", "_Sale", {"1001", "1004"}},
            {"first field, any case", {.firstField = "100*"}, "M", 0, "ACNDVR", "_Sale", {"1004"}},
            {"declined only", {}, "VvMmAaDBJO", 0, "N", "_Sale", {"1002"}},
            {"approved takes restored", {}, "VvMmAaDBJO", 0, "AC", "_Return", {"1007"}},
            {"swiped name", {.name = "jones/ann"}, "VvMmAaDBJO", 0, "ACNDVR", "_Sale", {"1006"}},
            {"keyed name", {.name = "SMITH*"}, "VvMmAaDBJO", 0, "ACNDVR", "_Return", {"1007"}},
            {"no card types", {}, "", 0, "ACNDVR", "_Sale", {}},
            {"no statuses", {}, "V", 0, "", "_Sale", {}},
        };
        for (const auto& c : cases) {
            BatchSearch s;
            Prepare(s, {batch});
            s.criteria = c.criteria;
            s.cardTypeFilter = QLatin1String(c.cardTypes);
            s.split = c.split;
            s.statusFilter = QLatin1String(c.statuses);
            s.codeFilter = QLatin1String(c.codes);
            s.Run();
            QVERIFY2(Invoices(s) == c.invoices,
                     qPrintable(QString(c.what) + ": " + Invoices(s).join(' ')));
        }
    }

    // How a found record is shown: status with date and time, expiry
    // turned round ("2222" as it stands), the name found on the track or in
    // the first field, the batch letter and the request line's offset.
    void foundRecordsAsShown() {
        const QString batch = Batch();
        BatchSearch s;
        Prepare(s, {batch});
        s.Run();
        QCOMPARE(int(s.rows.size()), 7);
        QCOMPARE(s.rowCount, 7);
        const SearchRow& first = s.rows[0];
        QCOMPARE(first.status, QStringLiteral("Approved  06-15-2026  12:00:01"));
        QCOMPARE(first.transactionName, QStringLiteral("Sale"));
        QCOMPARE(first.cells.value("Expiry"), QStringLiteral("12/30"));
        QCOMPARE(first.cells.value("Account Number"), QStringLiteral("4111111111111111"));
        QCOMPARE(first.letter, QStringLiteral("V"));
        QCOMPARE(s.rows[1].status, QStringLiteral("Declined"));
        QCOMPARE(s.rows[2].cells.value("Expiry"), QStringLiteral("2222"));
        QCOMPARE(s.rows[3].status, QStringLiteral("Deleted"));
        QCOMPARE(s.rows[4].status, QStringLiteral("Referral"));
        QCOMPARE(s.rows[5].cells.value("Cardholder"), QStringLiteral("JONES/ANN"));
        QCOMPARE(s.rows[5].cells.value("Expiry"), QStringLiteral("12/30"));
        QCOMPARE(s.rows[6].cells.value("Invoice"), QStringLiteral("1007"));
        QCOMPARE(s.rows[6].cells.value("Cardholder"), QStringLiteral("Smith/Bob"));
        // Every offset starts the request line of its row.
        QFile f(batch);
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (const SearchRow& r : s.rows) {
            QVERIFY(f.seek(r.offset));
            const QString line = QString::fromLatin1(f.readLine()).trimmed();
            QCOMPARE(GetQuotedField(line, 1, true).left(4), r.cells.value("Invoice").left(4));
        }
        // Not the credit payment type: no batch letter.
        BatchSearch other;
        Prepare(other, {batch});
        other.creditPayment = false;
        other.Run();
        QCOMPARE(other.rows.at(0).letter, QStringLiteral(" "));
    }

    // The file's flag comes from the engine's answer about its first
    // record with an account and a response; a failed query is asked again.
    void fileFlagsFromTheEngine() {
        const QString batch = Batch();
        const struct {
            QString answer;
            bool completes;
            QChar flag;
            int queries;
        } cases[] = {
            {"YN", true, 'T', 1}, {"YY", true, 'H', 1}, {"N", true, 'U', 7},
            {"Y", true, 'U', 7},  {"", false, 'U', 7},
        };
        for (const auto& c : cases) {
            BatchSearch s;
            Prepare(s, {batch});
            QStringList sent;
            s.sendRequest = [&](const QString& request, QString& answer) {
                sent.append(request);
                answer = c.answer;
                return c.completes;
            };
            s.Run();
            QCOMPARE(s.flags, QString(c.flag));
            QCOMPARE(sent.size(), c.queries);
            QCOMPARE(sent.at(0),
                     QStringLiteral("\"UI\",\"23\",\"4111111111111111\",\"APPROVED 123456\""));
        }
        // Offline: no answer lines, no status, no query.
        const QString offline = Write(QStringLiteral("nvxtrai.inb"),
                                      {Sale("C1", "2001", "4111111111111111", "3012", "1.00"),
                                       Sale("C1", "2002", "5500000000000004", "3012", "2.00")});
        BatchSearch s;
        Prepare(s, {offline});
        s.offline = true;
        s.statusFilter.clear();
        int queries = 0;
        s.sendRequest = [&](const QString&, QString&) { return ++queries, true; };
        s.Run();
        QCOMPARE(Invoices(s), QStringList({"2001", "2002"}));
        QCOMPARE(s.rows.at(0).status, QString());
        QCOMPARE(queries, 0);
    }

    // One at a time: Find shows the first match, Find next the second, and
    // the next goes round the other file back to the first match.
    void oneAtATimeGoesRound() {
        const QString a =
            Write(QStringLiteral("norvalea.000"),
                  {QStringLiteral("\"06-15-2026\""),
                   Sale("C1", "3001", "4111111111111111", "3012", "9.99"), Answer('A'),
                   Sale("C1", "3002", "5500000000000004", "3012", "1.00"), Answer('A'),
                   Sale("C1", "3003", "4111111111111111", "3012", "9.99"), Answer('A')});
        const QString b =
            Write(QStringLiteral("norvaleb.000"),
                  {Sale("C1", "3004", "4111111111111111", "3012", "1.00"), Answer('A')});
        BatchSearch s;
        Prepare(s, {a, b});
        s.findAll = false;
        s.criteria.amount = QStringLiteral("9.99");
        s.Run();
        QCOMPARE(Invoices(s), QStringList{"3001"});
        QStringList seen;
        for (int i = 0; i < 3; ++i) {
            s.FindNext();
            seen.append(Invoices(s));
        }
        QCOMPARE(seen, QStringList({"3003", "3001", "3003"}));
        // Find next does nothing in find-all mode.
        s.findAll = true;
        s.FindNext();
        QCOMPARE(Invoices(s), QStringList{"3003"});
    }

    // Damaged and foreign lines are passed over one by one; the good
    // record after them is still found, and nothing is read outside a line.
    void damagedLinesArePassedOver() {
        const QString good = Sale("C1", "4001", "4111111111111111", "3012", "1.00");
        const struct {
            const char* what;
            QStringList lines;
            QStringList invoices;
        } cases[] = {
            {"short lines", {"\"", "\"C", "\"C1", "\"C1\"", "\"C1\",", ",", ""}, {"4001"}},
            {"missing quotes",
             {"C1,4002,ANN,4111111111111111,3012,1.00", "\"C1\",\"4003,\"ANN\",\"4111"},
             {"4001"}},
            {"overlong line", {"\"C1\",\"" + QString(700, 'x') + "\""}, {"4001"}},
            {"answer without status",
             {Sale("C1", "4004", "4111111111111111", "3012", "1.00"), "\"06-15-2026\""},
             {"4001"}},
            {"request at the end without answer", {}, {"4001"}},
            // Stored bytes are Latin-1 texts; a card number with a foreign
            // byte is no card of a known type.
            {"bytes above 127",
             {QString::fromLatin1("\"C1\",\"\xe9\xff\",\"ANN\",\"4111\xb0\",\"3012\",\"1.00\""),
              Answer('A')},
             {QString::fromLatin1("\xe9\xff"), "4001"}},
            {"position beyond the line", {"\"C1\",\"4005\""}, {"4001"}},
        };
        for (const auto& c : cases) {
            QStringList lines = c.lines;
            lines << good << Answer('A');
            if (QString(c.what).startsWith("request at the end"))
                lines << Sale("C1", "4006", "4111111111111111", "3012", "1.00");
            const QString path = Write(QStringLiteral("damaged.000"), lines);
            BatchSearch s;
            Prepare(s, {path});
            s.criteria.cardNumber = QStringLiteral("4111*");
            s.Run();
            QVERIFY2(Invoices(s) == c.invoices,
                     qPrintable(QString(c.what) + ": " + Invoices(s).join(' ')));
        }
        // A file that cannot be opened is passed over.
        BatchSearch s;
        Prepare(s, {dir_.filePath("missing.000"), Batch()});
        s.Run();
        QCOMPARE(int(s.rows.size()), 7);
    }

    // The display rules on their own.
    void displayRules() {
        QCOMPARE(MaskCardNumber("4111111111111111"), QStringLiteral("XXXX1111"));
        QCOMPARE(MaskCardNumber("41111"), QStringLiteral("XXXX1111"));
        QCOMPARE(MaskCardNumber("4111"), QStringLiteral("XXXX"));
        QCOMPARE(MaskCardNumber(""), QStringLiteral("XXXX"));
        QCOMPARE(StoredExpiryText("0312"), QStringLiteral("12/03"));
        QCOMPARE(StoredExpiryText("2222"), QStringLiteral("2222"));
        QCOMPARE(StoredExpiryText("03"), QStringLiteral("/03"));
        QCOMPARE(SwappedExpiryText("2512"), QStringLiteral("12/25"));
        const FirstFieldParts p = SplitFirstField("12~a~b~<005>  JONES/ANN ", false);
        QCOMPARE(p.value, QStringLiteral("12"));
        QCOMPARE(p.tag, QStringLiteral("005"));
        QCOMPARE(p.text, QStringLiteral("JONES/ANN"));
        QCOMPARE(SplitFirstField("12<ab>x", false).value, QStringLiteral("12<ab>x"));
        QCOMPARE(SplitFirstField("12<ab>x", true).value, QStringLiteral("12"));
        bool noTrack = false;
        QCOMPARE(SwipeCardholderName(";4111=3012", &noTrack), QString());
        QVERIFY(noTrack);
        QCOMPARE(SwipeCardholderName("B4111111111111111^DOE/JO^3012;4111=3012"),
                 QStringLiteral("DOE/JO"));
    }

    // A criterion: whole value, a head before "*", or (what a masked card
    // leaves) the digits after a leading "*" at the end.
    void criteria() {
        const struct {
            const char* criterion;
            const char* stored;
            bool match;
        } cases[] = {
            {"4111111111111111", "4111111111111111", true}, {"4111", "4111111111111111", false},
            {"4111*", "4111111111111111", true},           {"55*", "4111111111111111", false},
            {"*", "4111111111111111", true},               {"*", "", false},
            {"*1111", "4111111111111111", true},           {"*1111", "5500000000000004", false},
            {"*0004", "5500000000000004", true},           {"*1111", "", false},
            {"*11*", "4111111111111111", true},
        };
        for (const auto& c : cases)
            QVERIFY2(BatchSearch::MatchesCriterion(c.criterion, c.stored) == c.match,
                     qPrintable(QString("%1 / %2").arg(c.criterion, c.stored)));
    }
};

NVX_QTEST(BatchSearchTest);
#include "test_batch_search.moc"
