// The setup definitions and the settings model on small definition and
// settings files written by each case, and on the shipped definitions.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app/file_utils.h"
#include "app/settings_model.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// Ten header lines, as every definition file begins.
QString Header() {
    QString h;
    for (int i = 1; i <= 10; ++i) h += QStringLiteral("header %1\n").arg(i);
    return h;
}

// True only when the file opened and took the full number of bytes. The file object closes at the
// return, so the content is complete when a caller reads it.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A small pair of definition files: three sections of two or three fields.
const char* const kSmallCde =
    "\"v\",\"Processor v\",\"CDX\"\n"
    "\"w\",\"Processor w\",\"D\"\n"
    "\"-\",\"None\",\"CDG\"\n"
    "|\n"
    "\"CBK\",\"Credit processor\",\"v\",1,0,0,0,\"T\"\n"
    "\"DBK\",\"Debit processor\",\"-\",1,0,0,0,\"T\"\n"
    "\"NAM\",\"Merchant name\",\"SHOP\",40,0,0,0,\"T\"\n"
    "\"PTH\",\"Data directory\",\"data\",80,-1,0,0,\"T\"\n"
    "\"AUT\",\"Authorization processor\",\"-\",1,0,0,0,\"T\"\n"
    "\"SET\",\"Settlement processor\",\"-\",1,0,0,0,\"T\"\n"
    "\"CNM\",\"Card, name\",\"CARD\",20,0,0,0,\"T\"\n"
    "|\n";
// The third column is the section number and the names after it are its fields, in order. Sections
// 1, 2, 3 and 8 are filled; the others up to 17 exist without fields.
const char* const kSmallDat =
    "General,D01,1,CBK,DBK\n"
    "Merchant,D02,2,NAM,PTH\n"
    "Visa,D03,3,AUT,SET,CNM\n"
    "Debit,D08,8,AUT,SET\n";

// A directory of its own for each case, removed together with this object. Models read their files
// while it is alive.
class Files {
  public:
    Files() { ok = dir.isValid(); }
    // Returns the path even when writing failed, so that it can be used inside another call. The
    // failure stays in ok, which a later success does not set back to true.
    QString Put(const QString& name, const QByteArray& bytes) {
        const QString p = dir.filePath(name);
        if (!WriteBytes(p, bytes)) ok = false;
        return p;
    }
    // Only builds the name and creates nothing, which is how the cases name a missing file.
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    bool ok = false;
};

// A settings file whose line 1 is scrambled as the model writes it.
QByteArray SetFile(const QString& plainLine1, const QStringList& rest) {
    QByteArray out = ScrambleSettingsLine(plainLine1).toLatin1() + "\r\n";
    for (const QString& l : rest) out += l.toLatin1() + "\r\n";
    return out;
}

// A field that does not exist gives a marker, so that it cannot be mistaken for a field with an
// empty value.
QString Value(const CNXSetupDAT& m, int section, const char* name) {
    const QString* v = m.GetFieldValue(section, QString::fromLatin1(name));
    return v ? *v : QStringLiteral("<none>");
}

}  // namespace

// Covers the two layers of CNXSetupDAT: the definitions from the .cde file, with processors and
// fields, and the sections from the .dat file, which pick fields out of those definitions by name.
// Load takes the .dat path first but depends on the definitions.
class SetupDefinitionsTest : public QObject {
    Q_OBJECT

  private slots:
    // Definition and section files that are short, malformed or odd load
    // without a fault and give what the reading rules say.
    void definitionFilesEdgeCases() {
        // check looks at the model after both files were loaded. Its QCOMPARE can only leave the
        // lambda, so the loop below has to ask separately whether it failed.
        struct Case {
            const char* name;
            QByteArray cde;
            QByteArray dat;
            std::function<void(const CNXSetupDAT&)> check;
        };
        const QByteArray header = Header().toLatin1();
        const Case cases[] = {
            {"fewer than eleven lines: header only, still loaded", "a\nb\nc\n", "x,D,1,NAM\n",
             [](const CNXSetupDAT& m) {
                 // Three lines are taken as a short header and the definitions count as loaded.
                 // NAM then has no definition, so section 1 exists but stays without fields.
                 QCOMPARE(m.Definitions().IsLoaded(), 1);
                 QCOMPARE(m.Definitions().m_header.size(), 3);
                 QVERIFY(m.Definitions().PaymentClass(0).codes.isEmpty());
                 QVERIFY(!m.FindFieldDefinition("NAM"));
                 QCOMPARE(m.IsLoaded(), 1);
                 QVERIFY(m.GetSection(1)->fields.isEmpty());
             }},
            {"no | line: processors only, to the end",
             header + "\"v\",\"V\",\"C\"\n\"NAM\",\"x\",\"y\",1,2,3,4,\"z\"\n", "x,D,1,NAM\n",
             [](const CNXSetupDAT& m) {
                 // The line with the bar ends the processors. Without it NAM is read as one more
                 // processor and is no field.
                 QVERIFY(m.Definitions().FindProcessor("v"));
                 QVERIFY(m.Definitions().FindProcessor("NAM"));
                 QVERIFY(!m.FindFieldDefinition("NAM"));
             }},
            {"processor of letters CDX: credit twice, debit once", header + kSmallCde, kSmallDat,
             [](const CNXSetupDAT& m) {
                 // Each letter of the third column adds the processor to a list. For CDX, C and X
                 // both add to class 0 and D to class 1, so v stands twice in the first list and
                 // once in the second. For CDG the G adds to class 2, which here holds only the
                 // dash.
                 const auto& credit = m.Definitions().PaymentClass(0);
                 QCOMPARE(credit.codes, (QStringList{"v", "v", "-"}));
                 QCOMPARE(m.Definitions().PaymentClass(1).codes, (QStringList{"v", "w", "-"}));
                 QCOMPARE(m.Definitions().PaymentClass(2).codes, (QStringList{"-"}));
                 // A lookup by letter sees only that class. w has the letter D alone, so it is
                 // unknown among the credit processors and found among the debit ones.
                 QVERIFY(!m.Definitions().GetPaymentProcessor("w", 'C'));
                 QCOMPARE(m.Definitions().GetPaymentProcessor("w", 'D')->name, "Processor w");
             }},
            {"quoted label keeps its comma; numbers end at any comma",
             header + "|\n\"CNM\",\"Card, name\",\"A,B\",7,-1,3,4,\"x, y\"\n", "x,D,3,CNM\n",
             [](const CNXSetupDAT& m) {
                 // The columns are name, label, default value, four numbers and a closing text.
                 // Commas inside quotes belong to the text, while the unquoted numbers end at a
                 // comma.
                 const CNXSetupField* f = m.FindFieldDefinition("CNM");
                 QVERIFY(f);
                 QCOMPARE(f->label, "Card, name");
                 QCOMPARE(f->value, "A,B");
                 QCOMPARE(f->number3, 7);
                 QCOMPARE(f->number4, -1);
                 QCOMPARE(f->number5, 3);
                 QCOMPARE(f->number6, 4);
                 QCOMPARE(f->text, "x, y");
             }},
            {"numeric columns empty or not a number read as 0",
             header + "|\n\"NAM\",\"Name\",\"d\",,x9,12,\n\"PTH\",\"P\"\n", "x,D,2,NAM,PTH\n",
             [](const CNXSetupDAT& m) {
                 // The columns after d are empty, x9, 12 and empty, which read as 0, 0, 12 and 0.
                 // A column that cannot be read does not shift the ones after it.
                 const CNXSetupField* f = m.FindFieldDefinition("NAM");
                 QVERIFY(f);
                 QCOMPARE(f->number3, 0);
                 QCOMPARE(f->number4, 0);
                 QCOMPARE(f->number5, 12);
                 QCOMPARE(f->number6, 0);
                 // This line ends after the label, so the default value is empty and the numbers
                 // are 0.
                 const CNXSetupField* p = m.FindFieldDefinition("PTH");
                 QVERIFY(p);
                 QCOMPARE(p->value, "");
                 QCOMPARE(p->number4, 0);
             }},
            {"a number wider than 16 bits is kept in 16 bits",
             header + "|\n\"NAM\",\"Name\",\"d\",65537,-65535,0,0,\"\"\n", "x,D,2,NAM\n",
             [](const CNXSetupDAT& m) {
                 // 65537 is 65536 + 1 and leaves 1. -65535 + 65536 gives 1 as well, so even the
                 // sign can change.
                 QCOMPARE(m.FindFieldDefinition("NAM")->number3, 1);
                 QCOMPARE(m.FindFieldDefinition("NAM")->number4, 1);
             }},
            {"later definition replaces; blank and short lines skipped",
             header + "\n|\n\n\"NAM\",\"First\"\n\"NAM\",\"Second\",\"v\"\n\"X\"\n|\n\"LATE\","
                      "\"after end\"\n",
             "x,D,2,NAM,X,LATE\n",
             [](const CNXSetupDAT& m) {
                 // Of the two NAM lines the last one counts. X has a name and nothing else, which
                 // is enough for a definition. The second bar ends the fields, so LATE after it is
                 // unknown and section 2 gets two of its three names.
                 QCOMPARE(m.FindFieldDefinition("NAM")->label, "Second");
                 QVERIFY(m.FindFieldDefinition("X"));
                 QVERIFY(!m.FindFieldDefinition("LATE"));
                 QCOMPARE(m.GetSection(2)->fields.size(), 2);
             }},
            {"section lines: lower-case d, numbers 0, 18 and words ignored", header + kSmallCde,
             "A,d,1,CBK\nB,D,0,CBK\nC,D,18,CBK\nD,D,x,CBK\nE,D\n,,\nF,,1,CBK\nG,D,2,NAM\n",
             [](const CNXSetupDAT& m) {
                 // The loop goes one step past both ends of the valid range 1 to 17. Only the line
                 // of G has a capital D and a usable number, so section 2 alone has a name and
                 // fields.
                 for (int s = 0; s <= 18; ++s) {
                     const SetupSection* sec = m.GetSection(s);
                     if (s == 2) {
                         QCOMPARE(sec->name, "G");
                         QCOMPARE(sec->fields.size(), 1);
                     } else if (sec) {
                         // Sections 0 and 18 give a null pointer and are left out here; the others
                         // must be there but empty.
                         QVERIFY2(sec->fields.isEmpty(), qPrintable(QString::number(s)));
                         QVERIFY(sec->name.isEmpty());
                     }
                 }
                 // Every way into a section outside the range gives null: the section itself, a
                 // field by name and a field by position.
                 QVERIFY(!m.GetSection(0));
                 QVERIFY(!m.GetSection(18));
                 QVERIFY(!m.FindField(0, "CBK"));
                 QVERIFY(!m.GetFieldAt(18, 0));
             }},
            {"a name the definitions lack is skipped and the rest move up", header + kSmallCde,
             "Visa,D03,3,AUT,NOPE,CNM\nVisa again,D03,3,SET,AUT\n",
             [](const CNXSetupDAT& m) {
                 // A second line for the same section replaces the first and is not added to it:
                 // the name is the new one, SET and AUT stand in the new order, and position 2 is
                 // empty.
                 QCOMPARE(m.GetSection(3)->name, "Visa again");
                 QCOMPARE(m.GetFieldAt(3, 0)->name, "SET");
                 QCOMPARE(m.GetFieldAt(3, 1)->name, "AUT");
                 QVERIFY(!m.GetFieldAt(3, 2));
                 QVERIFY(!m.GetFieldAt(3, -1));
             }},
        };
        for (const Case& c : cases) {
            Files files;
            QVERIFY(files.ok);
            CNXSetupDAT model;
            // The section file is the first argument and the definition file the second.
            model.Load(files.Put("nxsetup.dat", c.dat), files.Put("nxsetup.cde", c.cde));
            c.check(model);
            // A failed check inside the lambda returns only from the lambda. Asking here stops the
            // loop and adds the name of the case to the report.
            if (QTest::currentTestFailed()) QFAIL(c.name);
        }
    }

    void missingFilesLeaveTheModelUnloaded() {
        Files files;
        const QString cde = files.Put("nxsetup.cde", (Header() + kSmallCde).toLatin1());
        const QString dat = files.Put("nxsetup.dat", kSmallDat);
        CNXSetupDAT m;
        // Without definitions the section file is of no use, so neither part counts as loaded
        // although that file exists.
        QCOMPARE(m.Load(dat, files.path("missing.cde")), 0);
        QCOMPARE(m.Definitions().IsLoaded(), 0);
        QCOMPARE(m.IsLoaded(), 0);
        // The other way round the definitions are loaded and stay so, and only the sections are
        // missing. The two flags therefore have to be looked at separately.
        QCOMPARE(m.Load(files.path("missing.dat"), cde), 0);
        QCOMPARE(m.Definitions().IsLoaded(), 1);
        QCOMPARE(m.IsLoaded(), 0);
        // The same object recovers once both files are there; the earlier failures leave nothing
        // behind that stands in the way.
        QCOMPARE(m.Load(dat, cde), 1);
        QCOMPARE(m.GetSection(3)->fields.size(), 3);
    }

    void processorNamesByClassOfTheSection() {
        Files files;
        CNXSetupDAT m;
        QCOMPARE(
            m.Load(files.Put("d", kSmallDat), files.Put("c", (Header() + kSmallCde).toLatin1())),
            1);
        // Sections are changed by copying one, editing the copy and putting it back with
        // SetSection, since the pointer from GetSection is not for writing.
        SetupSection s1 = *m.GetSection(1);
        s1.fields[0].value = "w";  // CBK: w is a debit processor only
        s1.fields[1].value = "w";  // DBK
        m.SetSection(1, s1);
        SetupSection s8 = *m.GetSection(8);
        s8.fields[0].value = "w";
        m.SetSection(8, s8);
        SetupSection s3 = *m.GetSection(3);
        s3.fields[0].value = "w";  // AUT of a credit section
        m.SetSection(3, s3);
        // The same code w gives different answers, because the class is chosen first. CBK looks
        // among credit processors and DBK among debit ones, whatever their section; AUT and SET
        // follow the section, 3 being credit and 8 debit. The dash is in both lists and reads
        // None. NAM names no processor and gives an empty text.
        struct Row {
            const char* field;
            int section;
            const char* name;
        } rows[] = {
            {"CBK", 1, ""}, {"DBK", 1, "Processor w"}, {"AUT", 8, "Processor w"},
            {"AUT", 3, ""}, {"SET", 3, "None"},        {"NAM", 10, ""},
        };
        for (const Row& r : rows)
            QVERIFY2(m.GetProcessorName(r.field, r.section) == QLatin1String(r.name), r.field);
        // This lookup takes no class, so the code alone decides; an unknown code gives an empty
        // text.
        QCOMPARE(m.GetProcessorNameByCode("v"), "Processor v");
        QCOMPARE(m.GetProcessorNameByCode("q"), "");
    }

    void fixedTables() {
        struct Row {
            const char* code;
            const char* name;
        } industries[] = {{"N", "Retail"},         {"R", "Retail"},        {"O", ""},
                          {"W", "Web - Internet"}, {"1", "Mexico Retail"}, {"r", ""}};
        // Codes are compared with their case: R has a name and r has none. An unknown code such as
        // O gives an empty text and no fallback.
        for (const Row& r : industries)
            QCOMPARE(CNXSetupCDE::GetIndustryTypeName(r.code), QString::fromLatin1(r.name));
        // Sections 1 and 17 are not card sections and still answer VISA, so the result cannot be
        // used to tell whether a section is one.
        const std::pair<int, const char*> sections[] = {{3, "VISA"},    {7, "DBO"},  {12, "Other1"},
                                                        {16, "Other5"}, {1, "VISA"}, {17, "VISA"}};
        for (const auto& [s, name] : sections)
            QCOMPARE(CNXSetupDAT::GetSectionCardTypeName(s), QString::fromLatin1(name));
        // This number is not a section number: 12 gives Other8 here and Other1 in the section
        // lookup above. 13 is past the end.
        QCOMPARE(CNXSetupCDE::GetCardTypeName(12), "Other8");
        QCOMPARE(CNXSetupCDE::GetCardTypeName(13), "");
    }

    void sectionsKeepCopiesOfDefinitions() {
        Files files;
        CNXSetupDAT m;
        m.Load(files.Put("d", kSmallDat), files.Put("c", (Header() + kSmallCde).toLatin1()));
        // Sections took their copies at loading time. The new default is seen in the definitions,
        // while section 2 goes on answering SHOP.
        m.Definitions().SetDefaultValue("NAM", "CHANGED");
        QCOMPARE(m.Definitions().GetDefaultValue("NAM"), "CHANGED");
        QCOMPARE(Value(m, 2, "NAM"), "SHOP");
        // Setting a default for an unknown name neither fails nor creates a definition.
        m.Definitions().SetDefaultValue("NONE", "x");
        QCOMPARE(m.Definitions().GetDefaultValue("NONE"), "");
    }
};
NVX_QTEST(SetupDefinitionsTest);

// Adds the third layer, the values. CNorvalexSET needs its definitions first; Open then gives line
// n of the settings file to section n, field by field, and fills what is absent with the defaults.
class SettingsModelTest : public QObject {
    Q_OBJECT

    // The small definitions, loaded into a model.
    bool Load(Files& files, CNorvalexSET& m) {
        return m.LoadDefinitions(files.Put("nxsetup.dat", kSmallDat),
                                 files.Put("nxsetup.cde", (Header() + kSmallCde).toLatin1())) == 1;
    }

  private slots:
    // Settings files of every awkward shape read without a fault and give
    // what the reading rules say.
    void settingsFileEdgeCases() {
        // loaded is expected both as the result of Open and as the flag the model keeps
        // afterwards.
        struct Case {
            const char* name;
            QByteArray file;
            int loaded;
            std::function<void(const CNorvalexSET&)> check;
        };
        // Longer than the 2047 characters a line may have, so that it is sure to be cut.
        const QString longValue(3000, 'x');
        const Case cases[] = {
            {"five lines: the rest keep their defaults",
             SetFile("\"v\",\"w\"", {"\"SHOP 2\",\"\"", "\"a\",\"b\",\"c\"", "", ""}), 1,
             [](const CNorvalexSET& m) {
                 QCOMPARE(Value(m, 1, "CBK"), "v");
                 QCOMPARE(Value(m, 1, "DBK"), "w");
                 QCOMPARE(Value(m, 2, "NAM"), "SHOP 2");
                 QCOMPARE(Value(m, 3, "CNM"), "c");
                 QCOMPARE(Value(m, 8, "AUT"), "-");
                 QCOMPARE(m.FindField(8, "AUT")->readFromFile, 0);
             }},
            {"an empty value: kept (number 4 < 0) or the default",
             SetFile("\"\",\"\"", {"\"\",\"\""}), 1,
             [](const CNorvalexSET& m) {
                 // The fourth number of the definition decides. It is 0 for CBK, so the empty
                 // value gives way to the default v. It is -1 for PTH, so the empty value stands
                 // and counts as read.
                 QCOMPARE(Value(m, 1, "CBK"), "v");
                 QCOMPARE(Value(m, 2, "PTH"), "");
                 QCOMPARE(m.FindField(2, "PTH")->readFromFile, 1);
             }},
            {"a value too many is dropped; a comma in quotes stays",
             SetFile("\"v\",\"w\"", {"\"A, B\",\"p\"", "\"a\",\"b\",\"c\",\"d\""}), 1,
             [](const CNorvalexSET& m) {
                 // Section 3 has three fields, so the fourth value has no place and is dropped
                 // without moving the others.
                 QCOMPARE(Value(m, 2, "NAM"), "A, B");
                 QCOMPARE(Value(m, 3, "CNM"), "c");
                 QCOMPARE(m.GetSection(3)->fields.size(), 3);
             }},
            {"line 1 stored plain reads as what unscrambling makes of it",
             "\"v\",\"w\"\r\n\"N\",\"P\"\r\n", 1,
             [](const CNorvalexSET& m) {
                 QVERIFY(Value(m, 1, "CBK") != "v");
                 QCOMPARE(Value(m, 2, "NAM"), "N");
             }},
            {"a line over 2047 characters is cut there; the next lines stay in place",
             SetFile("\"v\",\"w\"", {"\"" + longValue + "\",\"p\"", "\"a\",\"b\",\"c\""}), 1,
             [](const CNorvalexSET& m) {
                 QCOMPARE(Value(m, 2, "NAM").size(), 2046);
                 QCOMPARE(Value(m, 2, "PTH"), "data");
                 QCOMPARE(m.FindField(2, "PTH")->readFromFile, 0);
                 QCOMPARE(Value(m, 3, "AUT"), "a");
             }},
            {"lines after the 17th are kept aside, not read into sections",
             SetFile("\"v\",\"w\"", QStringList(16, "\"z\"") << "\"host\",\"9\",\"F\""
                                                             << "more"),
             1,
             [](const CNorvalexSET& m) {
                 QCOMPARE(m.FurtherLines(), (QStringList{"\"host\",\"9\",\"F\"", "more"}));
                 QCOMPARE(Value(m, 3, "AUT"), "z");
             }},
            {"an empty file is loaded and holds the defaults", "", 1,
             [](const CNorvalexSET& m) {
                 QCOMPARE(Value(m, 2, "NAM"), "SHOP");
                 QCOMPARE(Value(m, 2, "PTH"), "data");
             }},
        };
        for (const Case& c : cases) {
            Files files;
            CNorvalexSET m;
            // The definitions have to be there before the settings file is opened.
            QVERIFY(Load(files, m));
            QCOMPARE(m.Open(files.Put("NORVALEX.SET", c.file)), c.loaded);
            QCOMPARE(m.IsSetLoaded(), c.loaded);
            c.check(m);
            if (QTest::currentTestFailed()) QFAIL(c.name);
        }
    }

    void missingFilesChangeNothing() {
        Files files;
        CNorvalexSET m;
        // Without definitions nothing is read.
        QCOMPARE(m.Open(files.Put("a.SET", SetFile("\"v\"", {}))), 0);
        // Read refuses as Open does, although this time the file exists and could be read.
        QCOMPARE(m.Read(files.path("a.SET")), 0);
        QVERIFY(Load(files, m));
        QCOMPARE(m.Open(files.Put("a.SET", SetFile("\"v\",\"w\"", {"\"NAME\""}))), 1);
        // A missing file drops the flag and keeps the values.
        QCOMPARE(m.Open(files.path("missing.SET")), 0);
        QCOMPARE(m.IsSetLoaded(), 0);
        QCOMPARE(Value(m, 2, "NAM"), "NAME");
        // Save depends on the flag and not on the values: after the failed Open there are still
        // values, but nothing is written and no file appears.
        QCOMPARE(m.Save(files.path("out.SET")), 0);
        QVERIFY(!QFile::exists(files.path("out.SET")));
    }

    void readFlagsOfAnEarlierReadStay() {
        Files files;
        CNorvalexSET m;
        QVERIFY(Load(files, m));
        const QString full =
            files.Put("a.SET", SetFile("\"v\",\"w\"", {"\"N\"", "\"a\",\"b\",\"c\""}));
        // Section 3 has only its first value here, so the second and third fields must fall back.
        const QString shorter = files.Put("b.SET", SetFile("\"v\",\"w\"", {"\"N\"", "\"a\""}));
        QCOMPARE(m.Open(full), 1);
        // A copy taken before the second read, so that the two results can be compared field by
        // field; reading the same file twice must change nothing.
        const CNorvalexSET first = m;
        QCOMPARE(m.Open(full), 1);
        for (int s = 1; s <= 17; ++s)
            for (int j = 0; j < m.GetSection(s)->fields.size(); ++j)
                QCOMPARE(*m.GetFieldValueAt(s, j), *first.GetFieldValueAt(s, j));
        QCOMPARE(m.Open(shorter), 1);
        // The value goes back to the default CARD and does not keep the c of the earlier file. The
        // mark still says read, so it means that some read has filled the field, not that the last
        // one did.
        QCOMPARE(Value(m, 3, "CNM"), "CARD");
        QCOMPARE(m.FindField(3, "CNM")->readFromFile, 1);
    }

    // Save writes what Read reads back, line 1 scrambled and the further
    // lines unchanged; it refuses a line that would be too long.
    void saveRoundTripsAndRefusesLongLines() {
        Files files;
        CNorvalexSET m;
        QVERIFY(Load(files, m));
        // One line for section 1, one for section 2, fifteen empty ones up to section 17, and then
        // a further line: 18 in all.
        const QString path = files.Put(
            "a.SET", SetFile("\"v\",\"w\"", QStringList{"\"N\",\"p\""} << QStringList(15, "")
                                                                       << "\"h\",\"1\",\"F\""));
        QCOMPARE(m.Open(path), 1);
        SetupSection s2 = *m.GetSection(2);
        // The comma shows that the value is written in quotes and comes back as one value.
        s2.fields[0].value = "NEW, NAME";
        m.SetSection(2, s2);
        QCOMPARE(m.Save(path), 1);
        QStringList lines;
        QCOMPARE(ReadTextFile(path, lines), 1);
        QCOMPARE(lines.size(), 18);
        QVERIFY(!lines.at(0).contains(','));
        QCOMPARE(UnscrambleSettingsLine(lines.at(0)), "\"v\",\"w\"");
        QCOMPARE(lines.at(1), "\"NEW, NAME\",\"p\"");
        // Section 5 has no fields and is written as an empty line. Leaving it out would move the
        // later sections up and give them the wrong values.
        QCOMPARE(lines.at(4), "");
        QCOMPARE(lines.at(17), "\"h\",\"1\",\"F\"");
        // A second model reads the file from disk, so the value cannot come from the memory of the
        // first.
        CNorvalexSET again;
        QVERIFY(Load(files, again));
        QCOMPARE(again.Open(path), 1);
        QCOMPARE(Value(again, 2, "NAM"), "NEW, NAME");

        // Too long: plain line 1 over 1023 characters, or any line over 2047.
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // The length counts the whole line, with quotes, comma and the second value. In section 1,
        // 1017 + 2 + 1 + 3 makes 1023, which is saved, and one more is refused. In section 2, 2041
        // + 2 + 1 + 3 makes 2047, again the last length that is saved.
        struct Long {
            int section;
            int length;
            int saved;
        } longs[] = {{1, 1017, 1}, {1, 1018, 0}, {2, 2041, 1}, {2, 2042, 0}};
        for (const Long& l : longs) {
            // Works on a copy, so a long value from one step does not reach the next.
            CNorvalexSET t = again;
            SetupSection s = *t.GetSection(l.section);
            s.fields[0].value = QString(l.length, 'q');
            t.SetSection(l.section, s);
            // The name contains the length because QFile::copy does not overwrite a file that
            // exists.
            const QString target = files.path(QStringLiteral("long%1.SET").arg(l.length));
            // The target starts with known content, so that a refused save can be shown to leave
            // the bytes as they were and not to cut the file short.
            QFile::copy(path, target);
            QCOMPARE(t.Save(target), l.saved);
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            if (!l.saved) QCOMPARE(f.readAll(), before);
        }
    }

    void listingPadsLabelsToThirtyCharacters() {
        Files files;
        CNorvalexSET m;
        const QByteArray cde = (Header() +
                                "|\n\"A\",\"  Thirteen char  \",\"x\",1,0,0,0,\"\"\n"
                                "\"B\",\"A label of twenty-nine chars.\",\"y\",1,0,0,0,\"\"\n"
                                "\"C\",\"A label longer than thirty chars\",\"z\",1,0,0,0,\"\"\n")
                                   .toLatin1();
        // "Thirteen char" has 13 characters.
        QVERIFY(m.LoadDefinitions(files.Put("d", "Title,D,2,A,B,C\n"), files.Put("c", cde)));
        // An empty settings file is enough for a listing, and the values shown are then the
        // defaults.
        QCOMPARE(m.Open(files.Put("s", "")), 1);
        const QStringList lines = m.ListingLines();
        QCOMPARE(lines.at(0), "");  // section 1 has no title
        // The title is looked up by its text because section 1 puts its own lines before it.
        const int at = lines.indexOf("Title");
        QVERIFY(at > 0);
        QCOMPARE(lines.at(at + 1), "");
        // The label is trimmed and the colon counts towards the width: 13 + 1 + 16 blanks makes
        // 30, and the value follows. The next label has 29 characters and needs no blanks; the
        // last is longer than 30 and is not cut.
        QCOMPARE(lines.at(at + 2), "Thirteen char:" + QString(16, ' ') + "x");
        QCOMPARE(lines.at(at + 3), "A label of twenty-nine chars.:y");
        QCOMPARE(lines.at(at + 4), "A label longer than thirty chars:z");
        QCOMPARE(lines.at(at + 5), "");
        // The file must hold the same lines as ListingLines, blank ones included.
        QCOMPARE(m.WriteListing(files.path("list.txt")), 1);
        QStringList written;
        QCOMPARE(ReadTextFile(files.path("list.txt"), written), 1);
        QCOMPARE(written, lines);
    }

    void clearAndCopies() {
        Files files;
        CNorvalexSET m;
        QVERIFY(Load(files, m));
        QCOMPARE(m.Open(files.Put("a.SET", SetFile("\"v\",\"w\"", {"\"N\""}))), 1);
        // The copy takes the values and the flags with it, and the Clear below must not reach it.
        CNorvalexSET copy(m);
        QCOMPARE(copy.IsSetLoaded(), 1);
        QCOMPARE(copy.IsCdeLoaded(), 1);
        QCOMPARE(Value(copy, 2, "NAM"), "N");
        m.Clear();
        QCOMPARE(m.IsSetLoaded(), 0);
        QCOMPARE(m.IsCdeLoaded(), 0);
        QCOMPARE(m.IsDatLoaded(), 1);  // the section file's flag stays
        // The fields are gone even though the section flag above still says loaded, so that flag
        // alone does not promise that there are fields.
        QVERIFY(!m.FindField(2, "NAM"));
        QCOMPARE(Value(copy, 2, "NAM"), "N");
        // Assigning the copy fills the cleared model again without reading a file.
        m = copy;
        QCOMPARE(Value(m, 2, "NAM"), "N");
    }
};
NVX_QTEST(SettingsModelTest);

#include "test_settings_model.moc"
