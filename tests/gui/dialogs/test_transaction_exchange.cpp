// Export of batch files to exchange rows and import of rows into the
// offline file, on files written here: the rows follow RFC 4180 (Python's
// csv module reads them back, a value with a comma and a quote included),
// accounts kept scrambled in the batch go out masked to their last four
// digits unless asked for in clear (and then the file is the owner's
// only), and an import with one bad row appends nothing and logs the row
// and the column.
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/line_fields.h"
#include "dialogs/exchange_dialog.h"
#include "dialogs/transaction_exchange.h"
#include "forms/form_model.h"
#include "search/search_forms.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

std::unique_ptr<FormInfo> ExchangeForm() {
    auto form = std::make_unique<FormInfo>();
    form->paymentLetter = 'C';
    for (auto [code, name] : {std::pair{"C1", "Sale"}, std::pair{"C3", "Return"}}) {
        TransactionInfo& t = searchtest::AddTransaction(*form, code, name);
        searchtest::AddField(t, "INV", "Invoice", 0, 10, 1);
        searchtest::AddField(t, "CMN", "Cardholder", 1, 30, 1);
        searchtest::AddField(t, "ACT", "Account Number", 2, 19, 0);
        searchtest::AddField(t, "EXP", "Expiry", 3, 5, 0);
        searchtest::AddField(t, "AMT", "Amount", 4, 12, 5);
    }
    form->BuildLookupMaps();
    return form;
}

QList<ExchangeColumn> Columns() {
    return {{"^^^", "Transaction", 99, 1, 0}, {"INV", "Invoice", 0, 1, 10},     {"CMN", "Cardholder", 1, 1, 30},
            {"ACT", "Account Number", 2, 0, 19}, {"EXP", "Expiry", 3, 0, 5}, {"AMT", "Amount", 4, 5, 12}};
}

QString Answer(const char* key) {
    return QStringLiteral("\"12-01-2026\",\"10:00:00\",\"APPROVED 123456\",\"A approved\",\"\",\"%1\"")
        .arg(QLatin1String(key));
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TransactionExchangeTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<FormInfo> form_ = ExchangeForm();

    QString Write(const QString& name, const QByteArray& text) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
        f.write(text);
        return path;
    }
    QString Batch() {
        QStringList lines{QStringLiteral("\"12-01-2026\"")};
        const QString first = QStringLiteral(
            R"("C1","1001","O""Brien, Pat","4111111111111111","3012","10.00","","","","","","","","","","","","","","","","")");
        const QString second = QStringLiteral(
            R"("C3","1002","ANN","5500000000000004","0412","2.50","","","","","","","","","","","","","","","","")");
        lines << EncodeStoredAccounts(first, Answer("17")) << Answer("17")
              << EncodeStoredAccounts(second, Answer("18")) << Answer("18")
              // a line item, which the form does not know
              << QStringLiteral(R"("P0","WIDGET")") << Answer("19");
        return Write(QStringLiteral("norvalev.000"), lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
    }
    // The rows of a CSV file as Python's csv module reads them, one line
    // per row, values joined by "|".
    QStringList PythonRows(const QString& path) {
        QProcess p;
        p.start(QStringLiteral(NVX_SYSTEM_PYTHON),
                {QStringLiteral("-c"),
                 QStringLiteral("import csv,sys\n"
                                "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
                                "    for r in csv.reader(f): print('|'.join(r))\n"),
                 path});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return {QStringLiteral("python failed: ") + p.readAllStandardError()};
        return QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void rowsAreQuotedByTheRfc() {
        const struct {
            QStringList values;
            QChar separator;
            const char* text;
        } cases[] = {
            {{"a", "b,c", "say \"hi\""}, u',', "\"a\",\"b,c\",\"say \"\"hi\"\"\"\r\n"},
            {{"", "x\ty"}, u'\t', "\"\"\t\"x\ty\"\r\n"},
        };
        for (const auto& c : cases) {
            QCOMPARE(ExchangeRowText(c.values, c.separator), QLatin1String(c.text));
            QFile f(Write(QStringLiteral("row.csv"), QByteArray(c.text)));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QStringList back;
            QVERIFY(ReadExchangeRow(f, c.separator, back));
            QCOMPARE(back, c.values);
        }
        // A quoted line end belongs to the value; a long line is one row.
        const QByteArray longValue(700, 'x');
        QFile f(Write(QStringLiteral("rows.csv"), "\"two\r\nlines\",b\r\n\"" + longValue + "\",\"z\"\r\n"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList row;
        QVERIFY(ReadExchangeRow(f, u',', row));
        QCOMPARE(row, QStringList({"two\r\nlines", "b"}));
        QVERIFY(ReadExchangeRow(f, u',', row));
        QCOMPARE(row, QStringList({QString::fromLatin1(longValue), "z"}));
        QVERIFY(!ReadExchangeRow(f, u',', row));
    }

    // The export to CSV read back by Python: the header, one row per
    // transaction the form knows, the value with a comma and a quote whole,
    // the expiry as MM/YY, the account masked unless asked in clear.
    void exportReadBackByPython() {
        const QString batch = Batch();
        QVERIFY(!ReadAll(batch).contains("4111111111111111"));
        const struct {
            bool clear;
            QStringList rows;
        } cases[] = {
            {false,
             {"Transaction|Invoice|Cardholder|Account Number|Expiry|Amount",
              "Sale|1001|O\"Brien, Pat|XXXX1111|12/30|10.00", "Return|1002|ANN|XXXX0004|12/04|2.50"}},
            {true,
             {"Transaction|Invoice|Cardholder|Account Number|Expiry|Amount",
              "Sale|1001|O\"Brien, Pat|4111111111111111|12/30|10.00", "Return|1002|ANN|5500000000000004|12/04|2.50"}},
        };
        for (const auto& c : cases) {
            const QString out = dir_.filePath(QStringLiteral("export.csv"));
            ExportOptions options;
            options.clearAccount = c.clear;
            QCOMPARE(ExportTransactions({batch, dir_.filePath(QStringLiteral("missing.000"))}, *form_, Columns(), out, options), 2);
            QCOMPARE(PythonRows(out), c.rows);
            // Card numbers in clear: the owner's file alone.
            if (c.clear)
                QCOMPARE(QFile::permissions(out) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                    QFileDevice::ReadOther | QFileDevice::WriteOther),
                         QFileDevice::Permissions());
        }
    }

    // The export to SQLite: the table and its columns as the sqlite3 shell
    // shows them, one row per transaction, values (a quote included) bound
    // as they are, the account masked.
    void exportToSqlite() {
        const QString db = dir_.filePath(QStringLiteral("out.db"));
        QCOMPARE(ExportTransactionsToDatabase({Batch()}, *form_, Columns(), db, ExportOptions{}), 2);
        auto shell = [&db](const QString& command) {
            QProcess p;
            p.start(QStringLiteral("sqlite3"), {db, command});
            if (!p.waitForFinished(60000) || p.exitCode() != 0) return QStringLiteral("sqlite3 failed: ") + p.readAllStandardError();
            return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
        };
        const QString columns = QStringLiteral("\"NORVALEX\" (\"Transaction\" TEXT, \"Invoice\" TEXT, \"Cardholder\" TEXT, "
                                               "\"Account Number\" TEXT, \"Expiry\" TEXT, \"Amount\" TEXT)");
        QCOMPARE(shell(QStringLiteral("SELECT sql FROM sqlite_master;")), QStringLiteral("CREATE TABLE ") + columns);
        // The shell's own schema listing (some versions add "IF NOT EXISTS").
        const QString schema = shell(QStringLiteral(".schema"));
        QVERIFY2(schema.startsWith(QStringLiteral("CREATE TABLE ")) && schema.endsWith(columns + ';'), qPrintable(schema));
        QCOMPARE(shell(QStringLiteral("SELECT COUNT(*) FROM NORVALEX;")), QStringLiteral("2"));
        QCOMPARE(shell(QStringLiteral("SELECT * FROM NORVALEX ORDER BY Invoice;")),
                 QStringLiteral("Sale|1001|O\"Brien, Pat|XXXX1111|12/30|10.00\nReturn|1002|ANN|XXXX0004|12/04|2.50"));
    }

    // The export to a dBase III table, read back with a library made for
    // the format.
    void exportToDbase() {
        const QString dbf = dir_.filePath(QStringLiteral("out.dbf"));
        QCOMPARE(ExportTransactionsToDbase({Batch()}, *form_, Columns(), dbf, ExportOptions{}, QDate(2026, 12, 14)), 2);
        QProcess p;
        p.start(QStringLiteral(NVX_SYSTEM_PYTHON),
                {QStringLiteral("-c"),
                 QStringLiteral("import dbfread,sys\n"
                                "t = dbfread.DBF(sys.argv[1], encoding='latin-1')\n"
                                "print('|'.join(t.field_names))\n"
                                "for r in t: print('|'.join(str(v) for v in r.values()))\n"),
                 dbf});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                 QStringList({"TRANSACTIO|INVOICE|CARDHOLDER|ACCOUNT_NU|EXPIRY|AMOUNT",
                              "Sale|1001|O\"Brien, Pat|XXXX1111|12/30|10.00", "Return|1002|ANN|XXXX0004|12/04|2.50"}));
    }

    // The stored reply of the lookup column never carries the card.
    void lookupColumnIsMasked() {
        const QString out = dir_.filePath(QStringLiteral("lookup.csv"));
        ExportOptions options;
        options.headerRow = false;
        QStringList asked;
        options.lookup = [&asked](const QString& account, const QString& response, const QString& code) {
            asked << account + ' ' + response + ' ' + code;
            return QStringLiteral("APPROVED 123456 ") + account;
        };
        QCOMPARE(ExportTransactions({Batch()}, *form_, {{"$$$", "Reply", 99, 1, 0}}, out, options), 2);
        QCOMPARE(asked, QStringList({"4111111111111111 APPROVED 123456 C1", "5500000000000004 APPROVED 123456 C3"}));
        const QByteArray text = ReadAll(out);
        QVERIFY(!text.contains("4111111111111111"));
        QVERIFY(text.contains("APPROVED 123456 411111******1111"));
    }

    // One bad row: nothing appended, the log names the row and the column.
    // A good file: 22-value request lines appended, the expiry stored YYMM.
    void importInTwoPasses() {
        const QString offline = Write(QStringLiteral("nvxoffl.000"), "\"C1\",\"old\"\r\n");
        const QString log = dir_.filePath(QStringLiteral("import.log"));
        const struct {
            const char* name;
            QByteArray source;
            int appended;
            const char* logged;
        } cases[] = {
            {"bad amount",
             "\"Sale\",\"2001\",\"ANN\",\"4111111111111111\",\"12/30\",\"10.00\"\r\n"
             "\"sale\",\"2002\",\"BOB\",\"4111111111111111\",\"12/30\",\"1x.00\"\r\n",
             -1, "row 2 column 6 value \"1x.00\""},
            {"unknown transaction",
             "\"Transaction\",\"Invoice\",\"Cardholder\",\"Account Number\",\"Expiry\",\"Amount\"\r\n",
             -1, "row 1 column 1 value \"Transaction\""},
            {"good", "\"Sale\",\"2001\",\"O'Brien, Pat\",\"4111111111111111\",\"12/30\",\"10.00\"\r\n\r\n"
                     "\"C3\",\"2002\",\"ANN\",\"5500000000000004\",\"1130\",\"2.50\"\r\n",
             2, nullptr},
        };
        for (const auto& c : cases) {
            const QByteArray before = ReadAll(offline);
            const ImportResult r = ImportTransactions(Write(QStringLiteral("in.csv"), c.source), *form_, Columns(),
                                                      offline, log, ImportOptions{u',', 99999.99, 0, 0});
            QVERIFY2(r.appended == c.appended, c.name);
            if (c.appended < 0) {
                QCOMPARE(ReadAll(offline), before);
                QVERIFY2(r.problems.join('\n').contains(QLatin1String(c.logged)), qPrintable(r.problems.join('\n')));
                QVERIFY(ReadAll(log).contains(QByteArray(c.logged)));
                continue;
            }
            const QByteArray added = ReadAll(offline).mid(before.size());
            QCOMPARE(added,
                     QByteArray("\"C1\",\"2001\",\"O'Brien, Pat\",\"4111111111111111\",\"3012\",\"10.00\"" +
                                QByteArray(16, ' ').replace(" ", ",\"\"") +
                                "\r\n\"C3\",\"2002\",\"ANN\",\"5500000000000004\",\"3011\",\"2.50\"" +
                                QByteArray(16, ' ').replace(" ", ",\"\"") + "\r\n"));
            for (const QByteArray& line : added.split('\n'))
                if (!line.trimmed().isEmpty()) QCOMPARE(QString::fromLatin1(line).count(QStringLiteral("\",\"")) + 1, 22);
        }
    }
    // A saved column list holds the chosen columns' texts one a line, in
    // the list's order; loading it chooses those columns in the file's
    // order (trailing blanks ignored, unknown and empty lines dropped) and
    // leaves the others unchosen; the run then writes them in that order.
    void savedColumnLists() {
        struct Case {
            const char* name;
            QByteArray file;  // empty: saved from a dialog with the picks
            QStringList picks;
            QStringList tags;  // the chosen columns after loading
        } cases[] = {
            {"saved and loaded", {}, {"Amount", "Invoice", "Account Number"}, {"AMT", "INV", "ACT"}},
            {"hand written", "Expiry  \n\nNo such column\nInvoice\n", {}, {"EXP", "INV"}},
            {"nothing known", "Tip\n", {}, {}},
        };
        for (const Case& c : cases) {
            const QString path = dir_.filePath(QStringLiteral("columns.exp"));
            if (c.file.isEmpty()) {
                ExchangeDialog from(false, form_.get(), nullptr, nullptr, nullptr);
                // The picks, in their order, as a loaded list would put them.
                const QString picks = Write(QStringLiteral("picks.exp"), c.picks.join('\n').toUtf8());
                QVERIFY(from.LoadColumnList(picks));
                QVERIFY2(from.SaveColumnList(path), c.name);
                QCOMPARE(QString::fromUtf8(ReadAll(path)), c.picks.join('\n') + '\n');
            } else {
                Write(QStringLiteral("columns.exp"), c.file);
            }
            ExchangeDialog to(false, form_.get(), nullptr, nullptr, nullptr);
            QVERIFY(to.LoadColumnList(path));
            QStringList tags;
            for (const ExchangeColumn& col : to.ChosenColumns()) tags.append(col.tag);
            QVERIFY2(tags == c.tags, qPrintable(QString::fromLatin1(c.name) + ": " + tags.join(' ')));
            // Every column is still offered once.
            QCOMPARE(to.columns->count(), 7);
        }
        QVERIFY(!ExchangeDialog(false, form_.get(), nullptr, nullptr, nullptr)
                     .LoadColumnList(dir_.filePath(QStringLiteral("missing.exp"))));
    }
};

NVX_QTEST(TransactionExchangeTest);
#include "test_transaction_exchange.moc"
