// Export of batch files to exchange rows and import of rows into the
// offline file, on files written here: the rows follow RFC 4180 (Python's
// csv module reads them back, a value with a comma and a quote included),
// accounts kept scrambled in the batch go out masked to their last four
// digits unless asked for in clear (and then the file is the owner's
// only), and an import with one bad row appends nothing and logs the row
// and the column.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/line_fields.h"
#include "app/nvxgui32_app.h"
#include "dialogs/exchange_dialog.h"
#include "dialogs/transaction_exchange.h"
#include "forms/card_records.h"
#include "forms/form_model.h"
#include "search/search_forms.h"
#include "support/gui_test_support.h"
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

// A debit form whose sale takes the card on the PIN pad (no account) and a
// check form: their batches are exported and imported as the credit one.
std::unique_ptr<FormInfo> KindForm(char letter) {
    auto form = std::make_unique<FormInfo>();
    form->paymentLetter = letter;
    TransactionInfo& t = searchtest::AddTransaction(*form, letter == 'D' ? "D1" : "G1",
                                                    letter == 'D' ? "Debit Sale" : "Check Sale");
    searchtest::AddField(t, "INV", "Invoice", 0, 10, 1);
    if (letter == 'G') searchtest::AddField(t, "Ckn", "Check Number", 1, 10, 1);
    searchtest::AddField(t, "AMT", "Amount", letter == 'G' ? 2 : 1, 12, 5);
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

constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther;

// The import's options with the amount limit of these tests, reading the
// source kind given.
ImportOptions CheckedAs(int source) {
    ImportOptions options;
    options.amountLimit = 99999.99;
    options.source = source;
    return options;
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
    QString Batch(const char* secondExpiry = "0412") {
        QStringList lines{QStringLiteral("\"12-01-2026\"")};
        const QString first = QStringLiteral(
            R"("C1","1001","O""Brien, Pat","4111111111111111","3012","10.00","","","","","","","","","","","","","","","","")");
        const QString second =
            QStringLiteral(R"("C3","1002","ANN","5500000000000004",")") + QLatin1String(secondExpiry) +
            QStringLiteral(R"(","2.50","","","","","","","","","","","","","","","","")");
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
        // Files an earlier version left readable by everyone are made the
        // owner's alone by the next write.
        QVERIFY(QFile::setPermissions(offline, QFile::permissions(offline) | QFileDevice::ReadOther));
        QVERIFY(Write(QStringLiteral("import.log"), "").size() > 0);
        QVERIFY(QFile::setPermissions(log, QFile::permissions(log) | QFileDevice::ReadOther));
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
             "\"Refund\",\"Invoice\",\"Cardholder\",\"Account Number\",\"Expiry\",\"Amount\"\r\n",
             -1, "row 1 column 1 value \"Refund\""},
            // The column-name row of an export alone holds no transaction.
            {"column names alone",
             "\"Transaction\",\"Invoice\",\"Cardholder\",\"Account Number\",\"Expiry\",\"Amount\"\r\n",
             -1, "no transaction to import"},
            // After the column-name row rows keep their numbers in the file;
            // a card number typed into the amount is named masked.
            {"card number in the amount",
             "\"Transaction\",\"Invoice\",\"Cardholder\",\"Account Number\",\"Expiry\",\"Amount\"\r\n"
             "\"Sale\",\"2001\",\"ANN\",\"4111111111111111\",\"12/30\",\"10.00\"\r\n"
             "\"Sale\",\"2002\",\"BOB\",\"4012888888881881\",\"12/30\",\"4012888888881881\"\r\n",
             -1, "row 3 column 6 value \"401288******1881\""},
            {"good after its column names",
             "\"transaction\",\"invoice\",\"cardholder\",\"account number\",\"expiry\",\"amount\"\r\n"
             "\"Sale\",\"2001\",\"O'Brien, Pat\",\"4111111111111111\",\"12/30\",\"10.00\"\r\n\r\n"
             "\"C3\",\"2002\",\"ANN\",\"5500000000000004\",\"1130\",\"2.50\"\r\n",
             2, nullptr},
            {"good", "\"Sale\",\"2001\",\"O'Brien, Pat\",\"4111111111111111\",\"12/30\",\"10.00\"\r\n\r\n"
                     "\"C3\",\"2002\",\"ANN\",\"5500000000000004\",\"1130\",\"2.50\"\r\n",
             2, nullptr},
        };
        for (const auto& c : cases) {
            const QByteArray before = ReadAll(offline);
            const ImportResult r = ImportTransactions(Write(QStringLiteral("in.csv"), c.source), *form_, Columns(),
                                                      offline, log, CheckedAs(0));
            QVERIFY2(r.appended == c.appended, qPrintable(QString::fromLatin1(c.name) + ": " + r.problems.join('|')));
            if (c.appended < 0) {
                QCOMPARE(ReadAll(offline), before);
                QVERIFY2(r.problems.join('\n').contains(QLatin1String(c.logged)), qPrintable(r.problems.join('\n')));
                QVERIFY(ReadAll(log).contains(QByteArray(c.logged)));
                // The log keeps no card number in full and is the owner's alone.
                for (const char* card : {"4111111111111111", "4012888888881881"})
                    QVERIFY2(!ReadAll(log).contains(card), ReadAll(log).constData());
                QCOMPARE(QFile::permissions(log) & kOthers, QFileDevice::Permissions());
                continue;
            }
            QCOMPARE(QFile::permissions(offline) & kOthers, QFileDevice::Permissions());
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
    // The export's separator and quote characters are the clerk's; a
    // value that holds the quote has it doubled, and the file reads back.
    void ownSeparatorAndQuote() {
        const QStringList values{"a;b", "it's", ""};
        const QString text = ExchangeRowText(values, u';', u'\'');
        QCOMPARE(text, QStringLiteral("'a;b';'it''s';''\r\n"));
        const QString out = dir_.filePath(QStringLiteral("semi.csv"));
        ExportOptions options;
        options.separator = u';';
        options.quote = u'\'';
        QCOMPARE(ExportTransactions({Batch()}, *form_, Columns(), out, options), 2);
        const QStringList lines = QString::fromLatin1(ReadAll(out)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("'Transaction';'Invoice';'Cardholder';'Account Number';'Expiry';'Amount'"));
        QCOMPARE(lines.value(1), QStringLiteral("'Sale';'1001';'O\"Brien, Pat';'XXXX1111';'12/30';'10.00'"));
    }

    // What the export wrote in clear comes back whole through the import,
    // from each format: a text file with its column-name row, an SQLite
    // table and a dBase file; every format appends the same request lines.
    void exportedFilesImportBack() {
        // (An expired card would not pass the import's check.)
        const QString batch = Batch("3104");
        ExportOptions options;
        options.clearAccount = true;
        const QList<ExchangeColumn> columns = Columns();
        const struct {
            const char* file;
            int source;
        } formats[] = {{"back.csv", 0}, {"back.db", 4}, {"back.dbf", 6}};
        QByteArray first;
        for (const auto& f : formats) {
            const QString path = dir_.filePath(QLatin1String(f.file));
            const int exported =
                f.source == 4   ? ExportTransactionsToDatabase({batch}, *form_, columns, path, options)
                : f.source == 6 ? ExportTransactionsToDbase({batch}, *form_, columns, path, options, QDate(2026, 12, 14))
                                : ExportTransactions({batch}, *form_, columns, path, options);
            QCOMPARE(exported, 2);
            const QString offline = dir_.filePath(QStringLiteral("back-%1.inb").arg(f.source));
            QFile::remove(offline);
            const ImportOptions in = CheckedAs(f.source);
            const ImportResult r = ImportTransactions(path, *form_, columns, offline,
                                                      dir_.filePath(QStringLiteral("import.log")), in);
            QVERIFY2(r.appended == 2, qPrintable(QString::fromLatin1(f.file) + ": " + r.problems.join('|')));
            const QByteArray lines = ReadAll(offline);
            QVERIFY2(lines.startsWith("\"C1\",\"1001\",\"O\"\"Brien, Pat\",\"4111111111111111\",\"3012\",\"10.00\""),
                     lines.constData());
            QVERIFY2(lines.contains("\r\n\"C3\",\"1002\",\"ANN\",\"5500000000000004\",\"3104\",\"2.50\""), lines.constData());
            if (first.isEmpty()) first = lines;
            QCOMPARE(lines, first);
        }
        // A database that cannot be read imports nothing.
        QList<QStringList> rows;
        QVERIFY(!ReadDatabaseRows(Write(QStringLiteral("broken.dbf"), QByteArray(40, 'x')), 6, rows));
        QVERIFY(rows.isEmpty());
    }

    // A dBase III file is read only as far as its own sizes hold: a header
    // or record count that points past the bytes there, fields wider than
    // a record or no field at all refuse the file whole; a sound file gives
    // its kept records with their numbers, a deleted record counted.
    void dbaseSizesChecked() {
        // Header: version, date, record count, header size 65 (one field),
        // record size 6 (flag and a five-character field); the field "A"
        // of type C and width 5; the end of the fields; the records.
        auto file = [](quint8 records, quint8 headerSize, quint8 recordSize, quint8 width, const QByteArray& body) {
            QByteArray b;
            b.append(char(3)).append(char(126)).append(char(6)).append(char(15));
            b.append(char(records)).append(QByteArray(3, '\0'));
            b.append(char(headerSize)).append('\0').append(char(recordSize)).append('\0');
            b.append(QByteArray(20, '\0'));
            b.append('A').append(QByteArray(10, '\0')).append('C').append(QByteArray(4, '\0'));
            b.append(char(width)).append('\0').append(QByteArray(14, '\0'));
            b.append(char(0x0D));
            return b + body;
        };
        const QByteArray two = QByteArrayLiteral("*gone  kept ");
        const struct {
            const char* name;
            QByteArray bytes;
            bool ok;
            QList<int> numbers;
        } cases[] = {
            {"sound", file(2, 65, 6, 5, two + '\x1a'), true, {2}},
            {"a record short", file(3, 65, 6, 5, two), false, {}},
            {"header past the file", file(2, 200, 6, 5, two), false, {}},
            {"field wider than a record", file(2, 65, 6, 9, two), false, {}},
            {"no field", file(2, 65, 6, 5, two).replace(32, 1, "\x0d"), false, {}},
        };
        for (const auto& c : cases) {
            QList<QStringList> rows;
            QList<int> numbers;
            QVERIFY2(ReadDatabaseRows(Write(QStringLiteral("sizes.dbf"), c.bytes), 6, rows, &numbers) == c.ok, c.name);
            QCOMPARE(numbers, c.numbers);
            if (c.ok) QCOMPARE(rows, QList<QStringList>{QStringList{QStringLiteral("kept")}});
        }
    }

    // The dialog: the batch-kind radios list their form's columns and read
    // the kind's batch files under the stem of the mode (the training
    // batches the engine writes, "NORTRAI" and the letter); the import
    // names its target, refuses a target it cannot write as an error and
    // names the bad row.
    void dialogBatchKindsAndTarget() {
        auto debit = KindForm('D');
        auto check = KindForm('G');
        CardTypeTable context;
        context.dataDirectory = dir_.path() + '/';
        context.batchDirectory = dir_.path() + '/';
        context.creditLetters = QStringLiteral("VM");
        context.fileName = dir_.filePath(QStringLiteral("NORTRAI.INB"));
        const struct {
            int training;
            QStringList credit, debit, check;
        } stems[] = {
            {1, {"nortraiv.000", "nortraim.000"}, {"nortraid.000"}, {"nortraig.000"}},
            {0, {"norvalev.000", "norvalem.000"}, {"norvaled.000"}, {"norvaleg.000"}},
        };
        for (const auto& st : stems) {
            context.training = st.training;
            ExchangeDialog d(false, {form_.get(), debit.get(), check.get()}, &context, nullptr, nullptr);
            QCOMPARE(d.BatchKind(), 0);
            for (int k = 0; k < 3; ++k) QVERIFY(d.kinds[k]->isEnabled());
            const QStringList* expected[] = {&st.credit, &st.debit, &st.check};
            for (int k = 0; k < 3; ++k) {
                QStringList names;
                for (const QString& f : d.BatchFiles(k)) names.append(QFileInfo(f).fileName());
                QCOMPARE(names, *expected[k]);
            }
            // A file the engine wrote in upper case is found as it is.
            Write(QStringLiteral("NORTRAIV.000"), "\"12-01-2026\"\r\n");
            if (st.training == 1) QCOMPARE(QFileInfo(d.BatchFiles(0).value(0)).fileName(), QStringLiteral("NORTRAIV.000"));
            QFile::remove(dir_.filePath(QStringLiteral("NORTRAIV.000")));
            // Check: its form's columns, no stored reply.
            QTest::mouseClick(d.kinds[2], Qt::LeftButton);
            QCOMPARE(d.BatchKind(), 2);
            QStringList listed;
            for (int i = 0; i < d.columns->count(); ++i) listed.append(d.columns->item(i)->text());
            // (The transaction column's label comes from the bundle.)
            QCOMPARE(listed.size(), 4);
            QCOMPARE(listed.mid(1), QStringList({"Invoice", "Check Number", "Amount"}));
        }
        // Without a debit form its radio cannot be chosen.
        ExchangeDialog creditOnly(false, {form_.get(), nullptr, check.get()}, &context, nullptr, nullptr);
        QVERIFY(!creditOnly.kinds[1]->isEnabled());
        // The separator and quote: comma text takes the clerk's, tab text
        // keeps its tab, a database has none.
        creditOnly.format->setCurrentIndex(1);
        QVERIFY(!creditOnly.separator->isEnabled());
        QCOMPARE(creditOnly.separator->text(), QStringLiteral("\t"));
        creditOnly.format->setCurrentIndex(2);
        QVERIFY(!creditOnly.quote->isEnabled());
        QVERIFY(!creditOnly.firstRow->isEnabled());
        creditOnly.format->setCurrentIndex(0);
        QVERIFY(creditOnly.separator->isEnabled() && creditOnly.firstRow->isEnabled());

        // The import: the target is the engine's offline file; one the
        // program cannot write is an error, never "0 transactions imported".
        ExchangeDialog in(true, {form_.get(), debit.get(), check.get()}, &context, nullptr, nullptr);
        QCOMPARE(in.target->text(), context.fileName);
        QVERIFY(in.target->isVisibleTo(&in) && !in.kinds[0]->isVisibleTo(&in));
        const QString csv = Write(QStringLiteral("in.csv"),
                                  "\"Sale\",\"3001\",\"ANN\",\"4111111111111111\",\"12/30\",\"10.00\",\"\"\r\n"
                                  "\"Debit Sale\",\"3002\",\"\",\"\",\"\",\"4.00\",\"\"\r\n"
                                  "\"G1\",\"3003\",\"\",\"\",\"\",\"5.00\",\"771\"\r\n");
        // The import offers the fields of the three forms, each tag once,
        // all chosen: the file's columns in that order.
        QStringList tags;
        for (const ExchangeColumn& c : in.ChosenColumns()) tags.append(c.tag);
        QCOMPARE(tags, QStringList({"^^^", "INV", "CMN", "ACT", "EXP", "AMT", "Ckn"}));
        in.path->setText(csv);
        // The sale is in the batches the earlier tests wrote here: the
        // clerk is asked and imports it all the same.
        testsupport::RecordedBoxes boxes(BoxYes);
        // The file has no column-name row.
        in.firstRow->setChecked(false);
        in.target->setText(dir_.filePath(QStringLiteral("no such folder/offline.txt")));
        QString message;
        QCOMPARE(in.Run(message), -1);
        QVERIFY2(message.contains(QLatin1String("could not be written")) && message.contains(QLatin1String("no such folder")),
                 qPrintable(message));
        // Rows of the three kinds go to the offline file, each with its code.
        in.target->setText(context.fileName);
        QCOMPARE(in.Run(message), 3);
        const QByteArray added = ReadAll(context.fileName);
        QVERIFY2(added.contains("\"C1\",\"3001\",\"ANN\",\"4111111111111111\",\"3012\",\"10.00\""), added.constData());
        QVERIFY2(added.contains("\"D1\",\"3002\",\"4.00\""), added.constData());
        QVERIFY2(added.contains("\"G1\",\"3003\",\"771\",\"5.00\""), added.constData());
        // A bad row is named in what the clerk is told.
        in.path->setText(Write(QStringLiteral("bad.csv"),
                               "\"Sale\",\"3001\",\"ANN\",\"4111111111111111\",\"12/30\",\"10.00\",\"\"\r\n"
                               "\"Sale\",\"3004\",\"ANN\",\"4111111111111111\",\"12/30\",\"1x.00\",\"\"\r\n"));
        QCOMPARE(in.Run(message), -1);
        QVERIFY2(message.contains(QLatin1String("row 2 column 6")), qPrintable(message));
        QCOMPARE(ReadAll(context.fileName), added);
    }

    // The columns offered: a field offered already is not offered again; a
    // field of another tag under a label offered already carries its
    // transaction's name; the same tag under another label is offered as
    // it is; the recurring, deferred and debt-payment flags are offered
    // for credit only, each while the merchant's setup turns it on; the
    // verification value never leaves by an export.
    void offeredColumnsFollowTheRules() {
        auto credit = std::make_unique<FormInfo>();
        credit->paymentLetter = 'C';
        TransactionInfo& sale = searchtest::AddTransaction(*credit, "C1", "Sale");
        searchtest::AddField(sale, "ACT", "Account Number", 0, 19, 0);
        searchtest::AddField(sale, "AMT", "Amount", 1, 12, 5);
        searchtest::AddField(sale, "RER", "Recurring Flag", 2, 1, 3);
        searchtest::AddField(sale, "DEF", "Deferred Billing", 3, 1, 3);
        searchtest::AddField(sale, "CVV", "CVV2/CVC2", 4, 4);
        searchtest::AddField(sale, "000", "Hidden", 5, 4);
        TransactionInfo& refund = searchtest::AddTransaction(*credit, "C3", "Return");
        searchtest::AddField(refund, "ACT", "Account Number", 0, 19, 0);
        searchtest::AddField(refund, "AMN", "Amount", 1, 12, 5);
        searchtest::AddField(refund, "ACT", "Card", 2, 19, 0);
        credit->BuildLookupMaps();
        auto debit = std::make_unique<FormInfo>();
        debit->paymentLetter = 'D';
        TransactionInfo& debitSale = searchtest::AddTransaction(*debit, "D1", "Debit Sale");
        searchtest::AddField(debitSale, "AMT", "Amount", 0, 12, 5);
        searchtest::AddField(debitSale, "RER", "Recurring Flag", 1, 1, 3);
        debit->BuildLookupMaps();
        CNVXgui32App app;
        const struct {
            bool import;
            int kind;
            int recurring;
            QStringList listed;
        } cases[] = {
            {false, 0, 0, {"Account Number", "Amount", "Amount <Return>", "Card", "Stored reply"}},
            {false,
             0,
             1,
             {"Account Number", "Amount", "Recurring Flag", "Amount <Return>", "Card",
              "Stored reply"}},
            {false, 1, 1, {"Amount"}},
            {true,
             0,
             1,
             {"Account Number", "Amount", "Recurring Flag", "CVV2/CVC2", "Amount <Return>",
              "Card"}},
        };
        for (const auto& c : cases) {
            app.m_bRecurringField = c.recurring;
            app.m_bDeferredField = 0;
            ExchangeDialog d(c.import, {credit.get(), debit.get(), nullptr}, nullptr, nullptr,
                             nullptr);
            d.SetBatchKind(c.kind);
            QStringList listed;
            for (int i = 1; i < d.columns->count(); ++i) listed.append(d.columns->item(i)->text());
            QVERIFY2(listed == c.listed, qPrintable(listed.join('|')));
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
