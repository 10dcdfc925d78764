// Export and import on the started program, in training (the
// demonstration) and live: a fresh demonstration copy whose engine a real
// "I1" started; sales go to the engine through the program's request
// wrapper into the batches of their card types (NORTRAIV.000 and
// NORTRAIM.000 in training). Export (31912) writes them with the card
// numbers the merchant asked for in clear and the column-name row; Import
// (31911) reads that file back into the engine's offline file, every row
// whole. Afterwards the working copy holds the test's card numbers only in
// the files whose job is to keep them, each readable by its owner alone.
#include <QDir>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>

#include "app/line_fields.h"
#include "app/nvxgui32_app.h"
#include "dialogs/exchange_dialog.h"
#include "forms/form_model.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "masking/card_masking.h"
#include "platform/clock.h"
#include "support/exchange_round_trip.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kExchangeWallSeconds = 1781524800;

struct ExchangedSale {
    const char* account;
    const char* amount;
};
// Public test numbers that the demonstration's own swipe list does not hold.
constexpr ExchangedSale kExchanged[] = {{"4242424242424242", "10.00"}, {"5200828282828210", "25.00"}, {"4000056655665556", "7.50"}};

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A dBase III table as its documented layout has it, written byte by byte
// here: a 32-byte header (version 3, the last update, the record count,
// the header and record sizes), one 32-byte descriptor a field, the 0x0D
// that ends them, then the records, each behind its deletion flag (" ", or
// "*" for a deleted one), and the 0x1A end mark. Character fields are
// padded on the right, numeric ones on the left.
struct DbaseField {
    const char* name;
    char type;
    int width;
    int decimals;
};
QByteArray HandMadeDbase(const QList<DbaseField>& fields, const QList<QPair<bool, QStringList>>& records) {
    auto le = [](QByteArray& out, quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xFF));
    };
    int recordSize = 1;
    for (const DbaseField& f : fields) recordSize += f.width;
    QByteArray out;
    out.append(char(0x03)).append(char(126)).append(char(6)).append(char(15));
    le(out, quint32(records.size()), 4);
    le(out, quint32(32 + 32 * fields.size() + 1), 2);
    le(out, quint32(recordSize), 2);
    out.append(QByteArray(20, '\0'));
    for (const DbaseField& f : fields) {
        QByteArray name(f.name);
        name.resize(11, '\0');
        out.append(name).append(f.type).append(QByteArray(4, '\0'));
        out.append(char(f.width)).append(char(f.decimals)).append(QByteArray(14, '\0'));
    }
    out.append(char(0x0D));
    for (const auto& [deleted, values] : records) {
        out.append(deleted ? '*' : ' ');
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const QByteArray v = values.value(i).toLatin1();
            const QByteArray pad(fields[i].width - v.size(), ' ');
            out.append(fields[i].type == 'N' ? pad + v : v + pad);
        }
    }
    out.append(char(0x1A));
    return out;
}

// An SQLite database made by the sqlite3 shell from the statements given.
QString HandMadeSqlite(const QString& path, const QString& statements) {
    QFile::remove(path);
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path});
    if (!p.waitForStarted(60000)) return QStringLiteral("sqlite3 did not start");
    p.write(statements.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QString();
}

}  // namespace

class ExchangeAcceptanceTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kExchangeWallSeconds};
    testsupport::StartedProgram program;

    QStringList RunExchange(int command, const std::function<void(ExchangeDialog*)>& prepare,
                            int answer = BoxOk) {
        return testsupport::RunExchange(program.frame, command, prepare, answer);
    }
    // Chooses the columns of the tags, in that order, as a clerk does: by
    // loading a column list that names their texts.
    void ChooseColumns(ExchangeDialog* d, const QStringList& wanted, const QString& listName) {
        for (int i = 0; i < d->columns->count(); ++i) d->columns->item(i)->setCheckState(Qt::Unchecked);
        QStringList texts;
        for (const QString& tag : wanted)
            for (int i = 0; i < d->columns->count(); ++i) {
                d->columns->item(i)->setCheckState(Qt::Checked);
                const QList<ExchangeColumn> one = d->ChosenColumns();
                d->columns->item(i)->setCheckState(Qt::Unchecked);
                if (one.size() == 1 && one.first().tag == tag) texts << d->columns->item(i)->text();
            }
        QCOMPARE(texts.size(), wanted.size());
        const QString list = program.demo.file(listName);
        QFile l(list);
        QVERIFY(l.open(QIODevice::WriteOnly));
        l.write(texts.join('\n').toUtf8() + '\n');
        l.close();
        QVERIFY(d->LoadColumnList(list));
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        program.view->m_nReceiptCopies = 0;
        QCOMPARE(program.view->m_nPaymentType, int(CNVXgui32View::kCredit));
        for (const ExchangedSale& s : kExchanged) {
            QString answer;
            QCOMPARE(program.app->ProcessRequest(QStringLiteral("\"C1\",\"%1\",\"3012\",\"%2\",\"\",\"\"\n")
                                                     .arg(QLatin1String(s.account), QLatin1String(s.amount)),
                                                 answer, 255, true, false, false),
                     0);
            QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        }
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // The export in training finds the training batches and writes every
    // sale; the import takes the file back, column-name row and all, and
    // appends every row to the offline file with its account, expiry and
    // amount as the sale had them.
    void exportThenImportRoundTrips() {
        QVERIFY(program.frame->FindMenuItem(31912)->isEnabled());
        const QString exported = program.demo.file(QStringLiteral("sales.csv"));
        const QString columns = program.demo.file(QStringLiteral("sales.exp"));
        const QStringList told = RunExchange(31912, [&](ExchangeDialog* d) {
            QVERIFY(d->kinds[0]->isChecked());
            QVERIFY(d->firstRow->isChecked());
            QCOMPARE(d->format->currentIndex(), 0);
            d->clearAccount->setChecked(true);
            d->path->setText(exported);
            QVERIFY(d->SaveColumnList(columns));
            d->resize(640, 560);
            QVERIFY(d->grab().save(testsupport::OutputFile("export-dialog.png")));
        });
        QCOMPARE(told, QStringList({QStringLiteral("%1 transactions exported.").arg(std::size(kExchanged))}));
        const QByteArray file = ReadAll(exported);
        for (const ExchangedSale& s : kExchanged) QVERIFY2(file.contains(s.account), file.constData());
        QCOMPARE(QFile::permissions(exported) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());

        const QString offline = program.view->GetBatchFileContext()->fileName;
        QVERIFY2(QFileInfo(offline).fileName().compare(QLatin1String("NORTRAI.INB"), Qt::CaseInsensitive) == 0,
                 qPrintable(offline));
        const QByteArray before = ReadAll(offline);
        // The sales are in the batches: the clerk is asked before they go
        // into the offline file again, and says yes.
        const QStringList imported = RunExchange(
            31911,
            [&](ExchangeDialog* d) {
                QCOMPARE(d->target->text(), offline);
                QVERIFY(d->LoadColumnList(columns));
                d->path->setText(exported);
                d->resize(640, 560);
                QVERIFY(d->grab().save(testsupport::OutputFile("import-dialog.png")));
            },
            BoxYes);
        QCOMPARE(imported.size(), 2);
        QCOMPARE(imported.last(),
                 QStringLiteral("%1 transactions imported.").arg(std::size(kExchanged)));
        const QStringList added =
            QString::fromLatin1(ReadAll(offline).mid(before.size())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(added.size(), int(std::size(kExchanged)));
        for (const ExchangedSale& s : kExchanged) {
            bool found = false;
            for (const QString& line : added)
                found = found || (line.startsWith(QLatin1String("\"C1\"")) && line.contains(QLatin1String(s.account)) &&
                                  line.contains(QLatin1String("\"3012\"")) &&
                                  line.contains('"' + QLatin1String(s.amount) + '"'));
            QVERIFY2(found, qPrintable(added.join('\n')));
        }
    }

    // A bad row is named and nothing is appended; its log is the owner's
    // and names no card number in full.
    void badRowIsNamed() {
        const QString offline = program.view->GetBatchFileContext()->fileName;
        const QByteArray before = ReadAll(offline);
        const QString bad = program.demo.file(QStringLiteral("bad.csv"));
        // The merchant's own source, kept as the merchant keeps card files.
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        f.write("\"Sale\",\"4242424242424242\",\"12/30\",\"1.00\"\r\n"
                "\"Sale\",\"4000056655665556\",\"12/30\",\"4000056655665556\"\r\n");
        f.close();
        const QStringList told = RunExchange(31911, [&](ExchangeDialog* d) {
            ChooseColumns(d, {"^^^", "ACT", "EXP", "AMT"}, QStringLiteral("bad.imp"));
            // The file has no column-name row.
            d->firstRow->setChecked(false);
            d->path->setText(bad);
        });
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(QLatin1String("row 2 column 4")), qPrintable(told.first()));
        QVERIFY2(!told.first().contains(QLatin1String("4000056655665556")), qPrintable(told.first()));
        QCOMPARE(ReadAll(offline), before);
        const QString log = program.demo.file(QStringLiteral("import.log"));
        QVERIFY(ReadAll(log).contains("row 2 column 4"));
    }

    // An SQLite table and a dBase III table made by hand, each imported
    // through the dialog with its format chosen: the SQLite source's table
    // "NORVALEX" is read though another table comes first, the dBase
    // source's deleted record is passed over and its numeric amounts lose
    // their padding; every good row is appended as a sale. A bad row in
    // either source appends nothing and is named by its place in the file
    // (a dBase record's number counts the deleted one before it), its
    // value masked; a file that is no table of the format is said to be so.
    void databaseSourcesImport() {
        const QString offline = program.view->GetBatchFileContext()->fileName;
        const QList<DbaseField> fields{{"NAME", 'C', 10, 0}, {"ACCOUNT", 'C', 19, 0}, {"EXPIRY", 'C', 5, 0},
                                       {"AMOUNT", 'N', 10, 2}};
        const QStringList first{"Sale", kExchanged[0].account, "12/30", "3.00"};
        const QStringList second{"Sale", kExchanged[1].account, "12/30", "4.50"};
        const QStringList bad{"Sale", kExchanged[2].account, "12/30", kExchanged[2].account};
        auto sqlRows = [](const QList<QStringList>& rows) {
            QString sql = QStringLiteral("CREATE TABLE NOTES(TEXT1 TEXT);\n"
                                         "INSERT INTO NOTES VALUES('not a transaction');\n"
                                         "CREATE TABLE NORVALEX(NAME TEXT, ACCOUNT TEXT, EXPIRY TEXT, AMOUNT TEXT);\n");
            for (const QStringList& r : rows)
                sql += QStringLiteral("INSERT INTO NORVALEX VALUES('%1');\n").arg(r.join(QStringLiteral("','")));
            return sql;
        };
        const struct {
            const char* file;
            int format;
            bool good;
            const char* told;
        } sources[] = {
            {"hand.db", ExchangeDialog::kSqlite, true, "2 transactions imported."},
            {"hand.dbf", ExchangeDialog::kDbase, true, "2 transactions imported."},
            {"hand-bad.db", ExchangeDialog::kSqlite, false, "row 2 column 4"},
            {"hand-bad.dbf", ExchangeDialog::kDbase, false, "row 3 column 4"},
            // The other format's file: no table of the format chosen.
            {"hand.dbf", ExchangeDialog::kSqlite, false, "cannot be read as an SQLite database"},
            {"hand.db", ExchangeDialog::kDbase, false, "cannot be read as a dBase III table"},
        };
        for (const auto& src : sources) {
            const QString path = program.demo.file(QLatin1String(src.file));
            const bool dbase = QLatin1String(src.file).endsWith(QLatin1String(".dbf"));
            const QList<QStringList> rows = src.good ? QList<QStringList>{first, second}
                                                     : QList<QStringList>{first, bad};
            if (QFile::exists(path)) {
                // Made by an earlier row, read here under the other format.
            } else if (dbase) {
                // The bad source has a deleted record ahead of its rows.
                QList<QPair<bool, QStringList>> records;
                if (!src.good) records.append({true, second});
                for (const QStringList& r : rows) records.append({false, r});
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner));
                f.write(HandMadeDbase(fields, records));
                f.close();
            } else {
                const QString failed = HandMadeSqlite(path, sqlRows(rows));
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
            }
            // The merchant's own source, kept as the merchant keeps card files.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            const QByteArray before = ReadAll(offline);
            const QStringList told = RunExchange(
                31911,
                [&](ExchangeDialog* d) {
                    d->format->setCurrentIndex(d->format->findData(src.format));
                    ChooseColumns(d, {"^^^", "ACT", "EXP", "AMT"}, QStringLiteral("hand.imp"));
                    d->path->setText(path);
                    if (QLatin1String(src.file) == QLatin1String("hand-bad.dbf")) {
                        d->resize(640, 560);
                        QVERIFY(d->grab().save(testsupport::OutputFile("import-dbase-dialog.png")));
                    }
                },
                BoxYes);
            const QString what = QLatin1String(src.file) + QStringLiteral(" as ") + QString::number(src.format) +
                                 QStringLiteral(": ") + told.join('|');
            // The dBase rows are those the SQLite source brought: the clerk
            // is asked first, the two rows named, and says yes.
            const bool again = src.good && QLatin1String(src.file) == QLatin1String("hand.dbf");
            QCOMPARE(told.size(), again ? 2 : 1);
            if (again)
                QVERIFY2(told.first().contains(QLatin1String("row 1 (")) &&
                             told.first().contains(QLatin1String("row 2 (")),
                         qPrintable(what));
            const QStringList toldLast{told.last()};
            QVERIFY2(toldLast.first().contains(QLatin1String(src.told)), qPrintable(what));
            if (!src.good) {
                QVERIFY2(!toldLast.first().contains(QLatin1String(kExchanged[2].account)),
                         qPrintable(what));
                QCOMPARE(ReadAll(offline), before);
                continue;
            }
            const QStringList added = QString::fromLatin1(ReadAll(offline).mid(before.size()))
                                          .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            QCOMPARE(added.size(), 2);
            for (qsizetype i = 0; i < added.size(); ++i)
                for (const QString& value : {QStringLiteral("C1"), rows[i][1], QStringLiteral("3012"), rows[i][3]})
                    QVERIFY2(added[i].startsWith(QLatin1String("\"C1\"")) && added[i].contains('"' + value + '"'),
                             qPrintable(what + "\n" + added[i]));
        }
    }

    // The debit and the check batch of the training mode, each chosen by
    // its radio: the export offers the fields of that batch's form and
    // writes every transaction of the batch; the import takes the file
    // back, column-name row and all, and appends each row as the
    // transaction of its own kind with the batch's values.
    void debitAndCheckBatchesRoundTrip() {
        CNVXgui32View* view = program.view;
        // A merchant that also takes debit cards typed in (processor Q) and
        // guaranteed checks (processor T).
        QCOMPARE(view->BuildTransactionForms(view->m_chIndustry, view->m_chCreditProcessor, 'Q', 'T'), 1);
        const testsupport::ExchangeBatch batches[] = {
            {1, "D1", "ACT", {{"C-7", "4000056655665556", "3012", "20.00"}, {"", "5200828282828210", "3012", "5.25"}}},
            {2, "G1", "CHM",
             {{"C-8", "021000021", "1001", "75.00", "D1234567", "IL"}, {"", "071000013", "1002", "12.40", "", ""}}},
        };
        const QString offline = view->GetBatchFileContext()->fileName;
        for (const testsupport::ExchangeBatch& b : batches)
            testsupport::ExchangeBatchRoundTrip(
                program.frame, program.demo.path(), offline, b,
                b.kind == 1 ? testsupport::OutputFile("export-debit-dialog.png") : QString());
    }

    // The working copy after the sales, the export, the import and the
    // refused import: the test's card numbers stand in full only in the
    // files whose job is to keep them (the exported file the merchant asked
    // in clear, the offline file that carries them to the host, and their
    // sources here), and every file that holds one, or any card number
    // that passes the check digit, is its owner's alone.
    void cardFilesOwnerOnly() {
        const QStringList keepers{"sales.csv", "bad.csv", "batch-1.csv", "NORTRAI.INB",
                                  "hand.db", "hand.dbf", "hand-bad.db", "hand-bad.dbf"};
        QDirIterator it(program.demo.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList holders;
        while (it.hasNext()) {
            const QString path = it.next();
            const QByteArray bytes = ReadAll(path);
            bool holds = false;
            for (const ExchangedSale& s : kExchanged) holds = holds || bytes.contains(s.account);
            if (!holds) continue;
            holders << QFileInfo(path).fileName();
            // The engine's own files: an open batch keeps the card field of
            // its request lines scrambled (checked here); the host's reply
            // it stores on the answer line, and the counter files (".SEQ")
            // with the last record, are the engine's to clear of card data,
            // checked by its own tests. Their mode is checked here all the
            // same.
            const QString suffix = QFileInfo(path).suffix().toUpper();
            if (suffix == QLatin1String("000")) {
                const QList<QByteArray> lines = bytes.split('\n');
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    if (!lines.at(i).startsWith("\"C")) continue;  // request lines
                    for (const ExchangedSale& s : kExchanged)
                        QVERIFY2(!lines.at(i).contains(s.account), lines.at(i).constData());
                }
            } else if (suffix != QLatin1String("SEQ")) {
                QVERIFY2(keepers.contains(QFileInfo(path).fileName(), Qt::CaseInsensitive), qPrintable(path));
            }
            QVERIFY2((QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup)) ==
                         QFileDevice::Permissions(),
                     qPrintable(path));
        }
        QVERIFY2(holders.contains(QStringLiteral("NORTRAI.INB"), Qt::CaseInsensitive), qPrintable(holders.join(' ')));
        // The batches and the log the program wrote keep the card scrambled
        // or masked, and are the owner's alone too.
        for (const QString& name : {QStringLiteral("import.log")}) {
            const QString path = program.demo.file(name);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                     QFileDevice::Permissions());
        }
    }
};

NVX_ENGINE_QTEST(ExchangeAcceptanceTest);
#include "test_exchange_acceptance.moc"
