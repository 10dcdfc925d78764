// The form-definition database the build made from data/forms, checked
// against the engine's record-file forms made from the same sources, and
// the loader on small databases that hold each fault it must report.
#include <QAtomicInt>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "forms/form_definitions.h"
#include "forms/form_sources.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

const QString kBuiltData = QStringLiteral(NVX_BUILD_DATA_DIR);

QStringList Codes(const QList<CDYNGUIDATA>& list) {
    QStringList codes;
    for (const auto& t : list) codes.append(t.code);
    return codes;
}

// The tags of a transaction at their request positions, as the loader
// gives them; fields after the request fields are left out.
QStringList RequestTags(const CDYNGUIDATA& t) {
    QStringList tags;
    for (const CFIELDDATA& f : t.fields) {
        if (f.fieldIndex == 99) continue;
        while (tags.size() <= f.fieldIndex) tags.append(QString());
        tags[f.fieldIndex] = f.tag;
    }
    return tags;
}

// The engine's fields of a credit transaction: the request's, and the
// cardholder name the program sends behind the account when the form has
// the customer list.
QStringList EngineTags(const CDYNGUIDATA& t) {
    QStringList tags = RequestTags(t);
    for (const CFIELDDATA& f : t.fields)
        if (f.fieldIndex == 99 && f.tag == QLatin1String("005")) tags.append(QStringLiteral("CMN"));
    return tags;
}

// The engine's record file read as the engine reads it: a group's lines up
// to "END"; of each line's second value, characters 3-4 are the code and
// after the first "," each field is a three-character tag and one separator.
QHash<QString, QStringList> RecordFileForms(const QString& path, const QString& group) {
    QHash<QString, QStringList> forms;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return forms;
    bool inGroup = false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        const QStringList values = line.mid(1, line.size() - 2).split(QStringLiteral("\",\""));
        if (values.isEmpty() || values[0].isEmpty()) continue;
        if (values[0] == "END") {
            inGroup = false;
            continue;
        }
        if (values.size() < 2) continue;
        if (!inGroup) {
            inGroup = values[1] == group;
            continue;
        }
        const QString entry = values[1];
        const QString code = entry.mid(2, 2);
        const QString list = entry.mid(entry.indexOf(',') + 1);
        QStringList tags;
        for (qsizetype i = 0; i + 3 <= list.size(); i += 4) tags.append(list.mid(i, 3));
        forms.insert(code, tags);
    }
    return forms;
}

// The screen table's records: tag to its values (label, type, min, max, rest).
QHash<QString, QStringList> ScreenTable(const QString& path) {
    QHash<QString, QStringList> codes;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return codes;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.size() < 2) continue;
        QStringList values = line.mid(1, line.size() - 2).split(QStringLiteral("\",\""));
        const QString tag = values.takeFirst();
        codes.insert(tag, values);
    }
    return codes;
}

// A small database of its own for one fault.
class FixtureDatabase {
  public:
    FixtureDatabase() {
        static QAtomicInt n;
        name_ = QStringLiteral("fixture-%1").arg(n.fetchAndAddRelaxed(1));
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(dir.filePath(FormDatabaseName()));
        ok = db_.open() && CreateFormTables(db_);
    }
    ~FixtureDatabase() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    void Transaction(int number, const QString& code, int fieldNumber, int processor = '^') {
        QSqlQuery q(db_);
        q.prepare(QStringLiteral(
            "INSERT INTO ValidTransaction (PaymentType, ProcessorCode, IndustryType, "
            "IndustryLevel, "
            "TransactionNumber, TransactionCode, TransactionName, DisplayFlag, FieldString, "
            "FieldNumber) VALUES (67, ?, 1, 9, ?, ?, ?, 1, '', ?)"));
        q.addBindValue(processor);
        q.addBindValue(number);
        q.addBindValue(code);
        q.addBindValue("Name " + code);
        q.addBindValue(fieldNumber);
        QVERIFY(q.exec());
    }
    void Fields(int number, int count, int processor = '^') {
        for (int i = 0; i < count; ++i) {
            QSqlQuery q(db_);
            q.prepare(QStringLiteral(
                "INSERT INTO DisplayTable (PaymentType, ProcessorCode, IndustryType, "
                "IndustryLevel, "
                "TransactionNumber, FieldIndex, FieldCode, LabelName, FieldType, DisplayFlag) "
                "VALUES (67, ?, 1, 9, ?, ?, ?, 'Label', 1, 1)"));
            q.addBindValue(processor);
            q.addBindValue(number);
            q.addBindValue(i);
            q.addBindValue(QStringLiteral("F%1").arg(i, 2, 10, QChar('0')));
            QVERIFY(q.exec());
        }
    }
    void Exec(const QString& sql) {
        QSqlQuery q(db_);
        QVERIFY2(q.exec(sql), qPrintable(sql));
    }
    int Load(QList<CDYNGUIDATA>& out) {
        db_.close();
        return LoadFormDefinitions(dir.path(), 'C', '^', 'R', 9, out);
    }
    QTemporaryDir dir;
    bool ok = false;

  private:
    QString name_;
    QSqlDatabase db_;
};

}  // namespace

class FormDefinitionsTest : public QObject {
    Q_OBJECT
  private slots:
    void demonstrationFormsLoadInOrder() {
        QList<CDYNGUIDATA> forms;
        QCOMPARE(LoadFormDefinitions(kBuiltData, 'C', '^', 'R', 9, forms), int(kFormsLoaded));
        // The Visa line item comes last, hidden; the pre-authorization carries
        // the tax.
        QCOMPARE(Codes(forms), (QStringList{"C1", "C2", "C3", "C4", "C5", "P0"}));
        const int counts[] = {5, 3, 3, 6, 4, 7};
        for (int i = 0; i < forms.size(); ++i) {
            QCOMPARE(forms[i].fieldCount, counts[i]);
            QCOMPARE(bool(forms[i].displayFlag), forms[i].code != "P0");
            // The counted fields, then the customer list after them.
            int appended = 0;
            for (const CFIELDDATA& f : forms[i].fields) appended += f.fieldIndex == 99 ? 1 : 0;
            QCOMPARE(forms[i].fields.size(), counts[i] + appended);
        }
        const CFIELDDATA& act = forms[0].fields[0];
        QCOMPARE(act.tag, QStringLiteral("ACT"));
        QCOMPARE(act.label, QStringLiteral("Account Number"));
        QVERIFY(act.required);
        QCOMPARE(int(act.minLength), 13);
        QCOMPARE(int(act.maxLength), 19);
        QVERIFY(act.controlWidth > 0 && act.labelX >= 0 &&
                forms[0].fields[1].controlY > act.controlY);
    }

    void everyKindOfForm() {
        struct Case {
            char payment, processor, industry;
            uint8_t level;
            QStringList codes;
            QStringList firstTags;
        } cases[] = {
            {'C',
             '4',
             'P',
             3,
             {"C1", "C3", "P0", "P1", "P3"},
             {"CMc", "ACT", "EXP", "AMT", "CMX", "CMW", "CMz"}},
            {'D', 'E', 'R', 9, {"D1", "D3"}, {"CMc", "AMT", "AMN"}},
            {'D', 'Q', 'R', 9, {"D1"}, {"CMc", "ACT", "EXP", "AMT"}},
            {'G', 'T', 'R', 9, {"G1"}, {"CMc", "CHM", "Ckn", "AMT", "DLN", "STE"}},
        };
        for (const Case& c : cases) {
            QList<CDYNGUIDATA> forms;
            QCOMPARE(
                LoadFormDefinitions(kBuiltData, c.payment, c.processor, c.industry, c.level, forms),
                int(kFormsLoaded));
            QCOMPARE(Codes(forms), c.codes);
            QCOMPARE(RequestTags(forms[0]), c.firstTags);
            QCOMPARE(forms[0].fieldString.contains(QStringLiteral("EXP")),
                     c.firstTags.contains(QStringLiteral("EXP")));
        }
        // The line items are defined but have no tab; the item count of the
        // sale is hidden.
        QList<CDYNGUIDATA> purchase;
        LoadFormDefinitions(kBuiltData, 'C', '4', 'P', 3, purchase);
        for (int i = 2; i < 5; ++i) QVERIFY(!purchase[i].displayFlag);
        QVERIFY(!purchase[0].fields[6].displayFlag);
        QCOMPARE(purchase[2].fields[4].fieldType, 9);
    }

    // The demonstration's purchase-card store (processor "^", industry
    // "P"): each of its forms has the program's tags at the engine's
    // request positions, those of the record file's group "C^P"; the
    // MasterCard line item as many values as the installation's group
    // "C^X" takes (its product and description under the MasterCard grid's
    // own tags); the line items have no tab, and the sale's count of them
    // is hidden.
    void purchaseFormsEqualTheEngineRecordFile() {
        QList<CDYNGUIDATA> forms;
        QCOMPARE(LoadFormDefinitions(kBuiltData, 'C', '^', 'P', 9, forms), int(kFormsLoaded));
        QCOMPARE(Codes(forms), (QStringList{"C1", "C2", "C3", "C4", "C5", "P0", "P1"}));
        const QString rec = QStringLiteral(NVX_DEMO_DIR) + "/NORVALEX.REC";
        const auto group = RecordFileForms(rec, QStringLiteral("C^P"));
        const auto installation = RecordFileForms(rec, QStringLiteral("C^X"));
        for (const CDYNGUIDATA& t : forms) {
            const QStringList engine =
                t.code == QLatin1String("P1") ? installation.value(t.code) : group.value(t.code);
            QVERIFY2(!engine.isEmpty(), qPrintable(t.code));
            if (t.code == QLatin1String("P1"))
                QCOMPARE(EngineTags(t).size(), engine.size());
            else
                QCOMPARE(EngineTags(t), engine);
            QCOMPARE(bool(t.displayFlag), !t.code.startsWith('P'));
        }
        for (const CFIELDDATA& f : forms[0].fields)
            if (f.tag == QLatin1String("CMz")) QVERIFY(!f.displayFlag);
    }

    // One source: every code of the demonstration's record file (what the
    // engine reads) has the program's tags at the same request positions;
    // the record file and screen table made from the form sources agree
    // with the database field for field.
    void formsEqualTheEngineRecordFile() {
        QList<CDYNGUIDATA> forms;
        QCOMPARE(LoadFormDefinitions(kBuiltData, 'C', '^', 'R', 9, forms), int(kFormsLoaded));
        const auto demo =
            RecordFileForms(QStringLiteral(NVX_DEMO_DIR) + "/NORVALEX.REC", QStringLiteral("C^"));
        QCOMPARE(demo.size(), forms.size());
        for (const CDYNGUIDATA& t : forms) {
            QVERIFY2(demo.contains(t.code), qPrintable(t.code));
            QCOMPARE(EngineTags(t), demo.value(t.code));
        }

        FormSources sources;
        QVERIFY2(ReadFormSources(QStringLiteral(NVX_FORM_SOURCES), sources),
                 qPrintable(sources.errors.join('\n')));
        const auto built = RecordFileForms(kBuiltData + "/NORVALEX.REC", QStringLiteral("C^"));
        const auto screen = ScreenTable(kBuiltData + "/NORVALEX.SCR");
        QCOMPARE(built.size(), forms.size());
        for (const CDYNGUIDATA& t : forms) {
            QCOMPARE(EngineTags(t), built.value(t.code));
            for (const CFIELDDATA& f : t.fields) {
                if (f.fieldIndex == 99) continue;
                const QStringList codes = screen.value(f.tag);
                QVERIFY2(codes.size() == 5, qPrintable(f.tag));
                QCOMPARE(codes[0], f.label);
                QCOMPARE(codes[1].toInt(), EngineFieldType(sources.fields.value(f.tag)));
                QCOMPARE(codes[2].toInt(),
                         f.required ? std::max<int>(f.minLength, 1) : -f.minLength);
                QCOMPARE(codes[3].toInt(), int(f.maxLength));
                QCOMPARE(codes[4], f.restriction);
            }
        }
        // The expiry goes to the engine with the swipe text behind it.
        QCOMPARE(screen.value(QStringLiteral("EXP")).value(1), QStringLiteral("1"));
        QCOMPARE(screen.value(QStringLiteral("AMT")).value(1), QStringLiteral("5"));
    }

    void keyBytes_data() {
        QTest::addColumn<char>("letter");
        QTest::addColumn<int>("number");
        QTest::newRow("R") << 'R' << 1;
        QTest::newRow("W") << 'W' << 1;
        QTest::newRow("1") << '1' << 13;
        QTest::newRow("P") << 'P' << 8;
        QTest::newRow("X") << 'X' << 15;
        QTest::newRow("M") << 'M' << 2;
    }
    void keyBytes() {
        QFETCH(char, letter);
        QFETCH(int, number);
        QCOMPARE(int(FormIndustryNumber(letter)), number);
    }

    void levelsAndPaymentLetters() {
        const struct {
            uint8_t in;
            int out;
        } levels[] = {{0, 0}, {9, 9}, {12, 9}, {'R', 8}, {'o', 6}, {'x', 7}, {'A', 9}};
        for (const auto& l : levels) QCOMPARE(int(FormIndustryLevel(l.in)), l.out);
        QCOMPARE(int(FormPaymentByte('X')), int('C'));
        QCOMPARE(int(FormPaymentByte('G')), int('G'));
        QList<CDYNGUIDATA> forms;
        QCOMPARE(LoadFormDefinitions(kBuiltData, 'X', '^', 'R', 9, forms), int(kFormsLoaded));
        QCOMPARE(forms.first().code, QStringLiteral("C1"));
    }

    void missingDatabase() {
        QTemporaryDir empty;
        QList<CDYNGUIDATA> forms;
        QCOMPARE(LoadFormDefinitions(empty.path(), 'C', '^', 'R', 9, forms), int(kFormsOpenFailed));
        QVERIFY(forms.isEmpty());
        // Reading never creates the file.
        QVERIFY(!QFile::exists(empty.filePath(FormDatabaseName())));
    }

    void notADatabaseOrNoIndex() {
        QTemporaryDir dir;
        QFile junk(dir.filePath(FormDatabaseName()));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        QList<CDYNGUIDATA> forms;
        QCOMPARE(LoadFormDefinitions(dir.path(), 'C', '^', 'R', 9, forms), int(kFormsOpenFailed));

        FixtureDatabase db;
        QVERIFY(db.ok);
        db.Transaction(1, "C1", 1);
        db.Fields(1, 1);
        db.Exec(QStringLiteral("DROP INDEX DisplayTableIndex"));
        QCOMPARE(db.Load(forms), int(kFormsOpenFailed));
    }

    void configurationAbsent() {
        FixtureDatabase db;
        QVERIFY(db.ok);
        db.Transaction(1, "C1", 1, 'v');
        db.Fields(1, 1, 'v');
        QList<CDYNGUIDATA> forms;
        QCOMPARE(db.Load(forms), int(kFormsNotConfigured));
        QVERIFY(forms.isEmpty());
    }

    void tableEndsBeforeTheCountedRows() {
        FixtureDatabase db;
        QVERIFY(db.ok);
        db.Transaction(1, "C1", 2);
        db.Fields(1, 2);
        db.Transaction(2, "C3", 5);
        db.Fields(2, 3);
        QList<CDYNGUIDATA> forms;
        QCOMPARE(db.Load(forms), int(kFormsReadFailed));
        // What was read before the fault stays.
        QCOMPARE(Codes(forms), QStringList{"C1"});
    }

    void rowsBeyondTheCountAreTakenAndLogged() {
        FixtureDatabase db;
        QVERIFY(db.ok);
        db.Transaction(1, "C1", 2);
        db.Fields(1, 20);
        db.Transaction(2, "C3", 0);
        db.Fields(2, 3);
        db.Transaction(3, "C4", 1);
        db.Fields(3, 3);
        // The next configuration begins after this one.
        db.Transaction(1, "C1", 1, 'v');
        db.Fields(1, 1, 'v');
        QTest::ignoreMessage(QtWarningMsg,
                             "Form definitions: transaction C1 has 20 field rows for 2 counted");
        QList<CDYNGUIDATA> forms;
        QCOMPARE(db.Load(forms), int(kFormsLoaded));
        QCOMPARE(Codes(forms), (QStringList{"C1", "C3", "C4"}));
        QCOMPARE(forms[0].fields.size(), 20);
        QCOMPARE(forms[0].fields[19].tag, QStringLiteral("F19"));
        QCOMPARE(forms[1].fields.size(), 3);  // a count of 0 takes every row
        QCOMPARE(forms[2].fields.size(), 3);  // two rows more than counted
    }

    void transactionWithoutFieldsIsKeptEmpty() {
        FixtureDatabase db;
        QVERIFY(db.ok);
        db.Transaction(1, "C1", 1);
        db.Fields(1, 1);
        db.Transaction(2, "C3", 2);
        QTest::ignoreMessage(QtWarningMsg, "Form definitions: transaction C3 (2) has no fields");
        QList<CDYNGUIDATA> forms;
        QCOMPARE(db.Load(forms), int(kFormsLoaded));
        QCOMPARE(Codes(forms), (QStringList{"C1", "C3"}));
        QVERIFY(forms[1].fields.isEmpty());
    }

    void sourcesWithFaults() {
        QTemporaryDir dir;
        auto write = [&](const QString& name, const QByteArray& text) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write("fields.txt",
              "\"ACT\",\"Account\",\"0\",\"13\",\"19\",\"Y\",\"0\",\"1\"\n"
              "\"AMT\",\"Amount\",\"5\",\"x\",\"10\",\"Y\",\"0\",\"1\"\n");
        write("credit.txt",
              "\"CONFIG\",\"C\",\"^\",\"R\",\"9\"\n"
              "\"TXN\",\"C1\",\"Sale\",\"1\",\"0100\",\"ACT ZZZ\"\n"
              "\"TXN\",\"C3\",\"Return\",\"1\",\"0100\",\"ACT/q\"\n"
              "unquoted line\n");
        FormSources sources;
        QVERIFY(!ReadFormSources(dir.path(), sources));
        const QString errors = sources.errors.join('\n');
        QVERIFY2(errors.contains(QStringLiteral("fields.txt:2: bad field line")),
                 qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("credit.txt:2: unknown tag ZZZ")),
                 qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("credit.txt:3: bad transaction line")),
                 qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("credit.txt:4: not a line of quoted values")),
                 qPrintable(errors));
    }
};
NVX_QTEST(FormDefinitionsTest);

#include "test_form_definitions.moc"
