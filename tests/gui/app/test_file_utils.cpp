// The file and path helpers: path parts, reserved names, whole text files,
// and the opening of files with a program found on the path or beside the
// file (small scripts stand in for the desktop's programs).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app/file_utils.h"
#include "app/settings_model.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// A shell script that writes its working directory and arguments, one a
// line, into the file named by the variable NVX_RECORD.
bool WriteRecorder(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(
        "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"$NVX_RECORD.tmp\"\n"
        "mv \"$NVX_RECORD.tmp\" \"$NVX_RECORD\"\n");
    f.close();
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList ReadLines(const QString& path) {
    QStringList lines;
    ReadTextFile(path, lines);
    return lines;
}

// Sets an environment variable for the life of the object.
class EnvSet {
  public:
    EnvSet(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvSet() { qputenv(name_, old_); }

  private:
    const char* name_;
    QByteArray old_;
};

}  // namespace

class FileUtilsTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

  private slots:
    void initTestCase() { QVERIFY(bundle.ok); }

    void pathParts() {
        struct Row {
            const char* path;
            const char* ext;
            const char* stripped;
            const char* dir;
            const char* name;
            const char* base;
        } rows[] = {
            {"a.b.c", "b.c", "a", "a.b.c", "a.b.c", "a.b"},
            {"noext", "", "noext", "noext", "noext", "noext"},
            {"/dir.x/file", "x/file", "/dir", "/dir.x", "file", "/dir.x/file"},
            {"/srv/nvx/NORVALEX.SET", "SET", "/srv/nvx/NORVALEX", "/srv/nvx", "NORVALEX.SET",
             "NORVALEX"},
            {"c:\\dir.x\\file", "x\\file", "c:\\dir", "c:/dir.x", "file", "c:/dir.x/file"},
        };
        for (const Row& r : rows) {
            QCOMPARE(GetFileExtension(r.path), QString::fromLatin1(r.ext));
            QCOMPARE(StripFileExtension(r.path), QString::fromLatin1(r.stripped));
            QCOMPARE(GetFileDirectory(r.path), QString::fromLatin1(r.dir));
            QCOMPARE(GetFileNamePart(r.path), QString::fromLatin1(r.name));
            QCOMPARE(GetFileBaseName(r.path), QString::fromLatin1(r.base));
        }
    }

    void resolveDirectory() {
        struct Row {
            const char* path;
            const char* base;
            const char* result;
        } rows[] = {
            {"data", "/nvx/", "/nvx/data/"},
            {"data", "/nvx", "/nvx/data/"},
            {"data/", "/nvx/", "/nvx/data/"},
            {"/x", "/nvx/", "/x/"},
            {"/x/", "/nvx/", "/x/"},
            {"", "/nvx/", "/nvx/"},
            {"sub\\dir", "/nvx/", "/nvx/sub/dir/"},
            {"\\x", "/nvx/", "/x/"},
        };
        for (const Row& r : rows)
            QCOMPARE(ResolveDirectory(r.path, r.base), QString::fromLatin1(r.result));
    }

    // The list of the program's and the engine's files: each name the
    // engine makes under its stems and tables, the form sources of a forms
    // directory, a file the engine named by its path (under another name
    // or through a link), and what is none of theirs.
    void ownedFilesOfTheList() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString offline = dir.filePath("SHOP.INB");
        QFile f(offline);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(QFile::link(offline, dir.filePath("sales.csv")));
        OwnedFiles owned;
        owned.AddPath(offline, "the offline file", OwnedSource::EngineAnswer, "UI 13", "offline");
        const struct {
            QString path;
            const char* whose;  // the entry's key, "-" for a fixed name, null for none
        } rows[] = {
            {dir.filePath("NORTRATV.REC"), "-"},     // month and year totals
            {dir.filePath("nordemov.sw2"), "-"},     // a settlement's split file
            {dir.filePath("NORVALE.SLW"), "-"},      // a settlement's waiting lock
            {dir.filePath("NORTRAIM.604"), "-"},     // a month's archive
            {dir.filePath("ISO8583Z.TXT"), "-"},     // ISO 8583 definitions
            {dir.filePath("nvxtable.abc"), "-"},     // an engine table
            {dir.filePath("Receipt.11a"), "-"},      // a receipt layout
            {dir.filePath("forms/debit.txt"), "-"},  // a form source
            {dir.filePath("shop~modem~mdm.cfg"), "-"}, {offline, "offline"},
            {dir.filePath("shop.inb"), "offline"},    // another letter case: the engine finds it so
            {dir.filePath("sales.csv"), "offline"},   // a link to it
            {dir.filePath("nortraiA.TXT"), nullptr},  // no engine extension on a stem
            {dir.filePath("norvales.12"), nullptr},    {dir.filePath("myforms/debit.txt"), nullptr},
            {dir.filePath("receipts.csv"), nullptr},   {dir.filePath("isos.txt"), nullptr},
        };
        QVERIFY(QDir().mkpath(dir.filePath("forms")));
        for (const auto& r : rows) {
            const OwnedFile* owner = owned.Owner(r.path);
            if (!r.whose) {
                QVERIFY2(!owner, qPrintable(r.path + " " + (owner ? owner->what : QString())));
                continue;
            }
            QVERIFY2(owner, qPrintable(r.path));
            QVERIFY2(QLatin1String(r.whose) == QLatin1String("-")
                         ? owner->key.isEmpty()
                         : owner->key == QLatin1String(r.whose),
                     qPrintable(r.path + " " + owner->what));
            QVERIFY(!owner->what.isEmpty() && !owner->origin.isEmpty());
        }
        // Each entry says what it is and where its name comes from.
        QVERIFY(owned.Describe().size() == owned.Entries().size());
    }

    void reservedNames() {
        struct Row {
            const char* path;
            int reserved;
        } rows[] = {
            {"/out/NORVALEC.000", 1},  // a live batch file
            {"C:\\OUT\\NORVALEC.000", 1},
            {"nortraiA.123", 1},  // a batch name's stem with a digit extension
            {"nortraiA.12x", 0},
            {"norvales.12", 0},  // two digits are not enough
            {"nortraiA.TXT", 0},
            {"README.DOC", 1},
            {"/home/shop/Customer.TXT", 1},
            {"demo07.set", 1},
            {"sales.set", 1},  // engine output extension
            {"NXRPT001.TXT", 1},
            {"norvalex.rcc", 1},
            {"export.csv", 0},
            {"nortraiA", 0},
        };
        for (const Row& r : rows) QVERIFY2(IsReservedFileName(r.path) == r.reserved, r.path);
        QCOMPARE(IsEngineOutputFile("a.STT"), 0);  // callers pass lower case
        QCOMPARE(IsEngineOutputFile("a.stt"), 1);
        QStringList names;
        AddEngineFileNames("stem", names);
        QCOMPARE(names.size(), 36);
        QCOMPARE(names.at(0), "stemA.000");
        QCOMPARE(names.at(11), "stem5.000");
        QCOMPARE(names.at(12), "stemA.STT");
        QCOMPARE(names.at(35), "stem5.LST");
    }

    void wholeTextFiles() {
        QTemporaryDir dir;
        const QString path = dir.filePath("lines.txt");
        QCOMPARE(WriteTextFile(path, 0, {"a"}), 0);
        QVERIFY(!QFile::exists(path));
        QStringList kept{"kept"};
        QCOMPARE(ReadTextFile(path, kept), 0);
        QCOMPARE(kept, QStringList{"kept"});
        QCOMPARE(WriteTextFile(path, 1, {"one", ""}), 1);
        QCOMPARE(WriteTextFile(path, 0, {"two"}), 1);
        QCOMPARE(ReadLines(path), (QStringList{"one", "", "two"}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("one\r\n\r\ntwo\r\n"));
        f.close();
        // Bytes beyond ASCII survive a round trip.
        QCOMPARE(WriteTextFile(path, 1, {QString::fromUtf8("Caf\u00e9 \u20ac")}), 1);
        QCOMPARE(ReadLines(path), QStringList{QString::fromUtf8("Caf\u00e9 \u20ac")});
        QCOMPARE(ReplaceTextFile(path, {"new"}), 1);
        QCOMPARE(ReadLines(path), QStringList{"new"});
        QCOMPARE(ReplaceTextFile(dir.filePath("no/such/dir/x"), {"x"}), 0);
    }

    void copyAndDelete() {
        QTemporaryDir dir;
        const QString a = dir.filePath("a"), b = dir.filePath("b");
        QCOMPARE(WriteTextFile(a, 1, {"x"}), 1);
        QCOMPARE(CopyWholeFile(a, b), 1);
        QCOMPARE(ReadLines(b), QStringList{"x"});
        QCOMPARE(CopyWholeFile(dir.filePath("missing"), b), 0);
        QCOMPARE(ForceDeleteFile(dir.filePath("missing")), 0);
        QVERIFY(QFile::setPermissions(a, QFile::ReadOwner));
        QCOMPARE(ForceDeleteFile(a), 1);
        QVERIFY(!QFile::exists(a));
        QCOMPARE(FileExists(b), 1);
        QCOMPARE(FileExists(a), 0);
    }

    // The helpers that write never follow a link planted under the name
    // they write (or read for a copy): each refuses it, and the file the
    // link points at stays as it was; a link deleted goes itself.
    void linksAreNeverWrittenThrough() {
        QTemporaryDir dir, elsewhere;
        const QString victim = elsewhere.filePath("victim");
        const QByteArray kept = "kept\r\n";
        const QString source = dir.filePath("source");
        QCOMPARE(WriteTextFile(source, 1, {"x"}), 1);
        const struct {
            const char* what;
            std::function<bool(const QString& link)> write;
        } helpers[] = {
            {"WriteTextFile, made anew",
             [](const QString& l) { return WriteTextFile(l, 1, {"y"}) == 1; }},
            {"WriteTextFile, appended",
             [](const QString& l) { return WriteTextFile(l, 0, {"y"}) == 1; }},
            {"ReplaceTextFile", [](const QString& l) { return ReplaceTextFile(l, {"y"}) == 1; }},
            {"CopyWholeFile, to", [&](const QString& l) { return CopyWholeFile(source, l) == 1; }},
            {"CopyWholeFile, from",
             [&](const QString& l) { return CopyWholeFile(l, dir.filePath("copy")) == 1; }},
            {"ReplaceFileWhole", [](const QString& l) { return ReplaceFileWhole(l, "y"); }},
        };
        for (const auto& h : helpers) {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    v.write(kept) == kept.size());
            v.close();
            const QString link = dir.filePath("link");
            QFile::remove(link);
            QVERIFY(QFile::link(victim, link));
            QVERIFY2(!h.write(link), h.what);
            QVERIFY2(QFileInfo(link).isSymLink(), h.what);
            QVERIFY(v.open(QIODevice::ReadOnly));
            QVERIFY2(v.readAll() == kept, h.what);
            v.close();
        }
        QVERIFY(!QFile::exists(dir.filePath("copy")));
        QVERIFY(QFile::setPermissions(victim, QFile::ReadOwner));
        QCOMPARE(ForceDeleteFile(dir.filePath("link")), 1);
        QCOMPARE(QFile::permissions(victim) & QFile::WriteOwner, QFileDevice::Permissions());
    }

    void missingFileMessageNamesFileAndDirectory() {
        testsupport::RecordedBoxes boxes;
        ReportMissingFile("/srv/shop/nxsetup.dat");
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text,
                 "The file nxsetup.dat was not found in the directory /srv/shop.");
        QCOMPARE(boxes.boxes[0].icon, BoxIcon::Exclamation);
    }

    // The desktop's opener and the print spooler are found on the path and
    // get the file's name as one argument, in the file's directory.
    void shellOpenAndPrint() {
        QTemporaryDir bin, files;
        QVERIFY(WriteRecorder(bin.filePath("xdg-open")));
        QVERIFY(WriteRecorder(bin.filePath("lp")));
        const QString record = files.filePath("record");
        EnvSet path("PATH", bin.path().toLocal8Bit() + ":/usr/bin:/bin");
        EnvSet rec("NVX_RECORD", record.toLocal8Bit());
        testsupport::RecordedBoxes boxes;
        struct Row {
            int verb;
            const char* name;
        } rows[] = {{0, "a file; rm -rf x.txt"}, {2, "report.txt"}};
        for (const Row& r : rows) {
            QFile::remove(record);
            OpenFileWith(files.filePath(r.name), r.verb, 0);
            QTRY_VERIFY(QFile::exists(record));
            QCOMPARE(ReadLines(record), (QStringList{files.path(), r.name}));
        }
        QVERIFY(boxes.boxes.isEmpty());
        OpenFileWith(QString(), 0, 0);
        OpenFileWith(files.filePath("x"), 0, 7);
        QVERIFY(boxes.boxes.isEmpty());
    }

    void missingOpenerGivesMessage() {
        QTemporaryDir empty;
        EnvSet path("PATH", empty.path().toLocal8Bit());
        testsupport::RecordedBoxes boxes;
        ShellOpenFile("/srv/shop/report.txt", 0);
        QCOMPARE(boxes.Texts(), QStringList{"report.txt could not be started from /srv/shop."});
    }

    // The viewer is looked for beside the file, or one directory up for a
    // ".TXT" or ".TMP" file; it runs with its switch and the file name.
    void textViewer() {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("reports"));
        const QString record = root.filePath("record");
        EnvSet rec("NVX_RECORD", record.toLocal8Bit());
        QVERIFY(WriteRecorder(root.filePath("nvxview")));
        testsupport::RecordedBoxes boxes;
        struct Row {
            const char* file;
            int verb;
            const char* sw;
        } rows[] = {{"reports/DAY.TXT", 2, "-p"}, {"reports/DAY.TMP", 3, "-pt"}};
        for (const Row& r : rows) {
            QFile::remove(record);
            OpenInTextViewer(root.filePath(r.file), r.verb);
            QCOMPARE(ReadLines(record),
                     (QStringList{root.filePath("reports"), r.sw, GetFileNamePart(r.file)}));
        }
        QVERIFY(boxes.boxes.isEmpty());
        // Beside a ".txt" file (lower case) there is no viewer: the message
        // offers to look for one, and Cancel ends.
        testsupport::RecordedBoxes cancelled(BoxCancel);
        QFile::remove(record);
        OpenInTextViewer(root.filePath("reports/day.txt"), 1);
        QCOMPARE(cancelled.boxes.size(), 1);
        QCOMPARE(cancelled.boxes[0].text,
                 "nvxview could not be started from " + root.filePath("reports/nvxview") + ".");
        QCOMPARE(cancelled.boxes[0].buttons, BoxButtons::OkCancel);
        QVERIFY(!QFile::exists(record));
    }

    void dataFilePathFromTheSettings() {
        QTemporaryDir dir;
        const QString cde = dir.filePath("c"), dat = dir.filePath("d"), set = dir.filePath("s");
        QString header;
        for (int i = 0; i < 10; ++i) header += "h\n";
        QVERIFY(
            WriteTextFile(cde, 1, (header + "|\n\"PTH\",\"Path\",\"\",1,-1,0,0,\"\"").split('\n')));
        QVERIFY(WriteTextFile(dat, 1, {"M,D,2,PTH"}));
        QVERIFY(WriteTextFile(set, 1, {ScrambleSettingsLine(""), "\"shopdata\""}));
        CNorvalexSET model(set, dat, cde);
        QCOMPARE(model.IsSetLoaded(), 1);
        const QString work = QDir::currentPath() + "/";
        QCOMPARE(GetDataFilePath("customer.txt", 0, &model), work + "shopdata/customer.txt");
        QCOMPARE(GetDataFilePath("customer.txt", 0, nullptr), work + "customer.txt");
        QCOMPARE(GetDataFilePath("customer.txt", 1, &model), work + "customer.txt");
        QCOMPARE(GetDataFilePath("customer.txt", 2, &model), "");
    }
};
NVX_QTEST(FileUtilsTest);

#include "test_file_utils.moc"
