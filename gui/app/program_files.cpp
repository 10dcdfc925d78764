#include "app/program_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "app/resources.h"

namespace nvx {

namespace {

// The import log (bundle text 15316) and the merchant listing (15307).
constexpr int kImportLogText = 15316;
constexpr int kListingText = 15307;
// The schedule of one merchant, and of the training mode (own texts).
constexpr int kScheduleText = 15313;
constexpr int kTrainingScheduleText = 15314;
// A merchant's schedule: the first characters of the mode's name, then the
// merchant number.
constexpr int kScheduleStemLength = 4;
constexpr int kMerchantNumberLength = 4;

// The files of the program and the engine under names of their own, the
// files of the maker's other editions and the shared files of an
// installation.
const char* const kProgramFiles[] = {
    // this edition
    "norvalex.aut", "german.aut", "nxsetup.cde", "nxsetup.dat", "nxsetup.exe", "nvxapi.dll",
    "nvxdll16.dll", "nvxdll32.dll", "nvxdll32.lib", "norvalex.cde", "norvalex.dat", "norvalex.dll",
    "norvalex.exe", "norvalex.hlp", "norvalex.mdm", "norvalex.msg", "norvalex.msh", "norvalex.phn",
    "norvalex.ver", "nvxmlt32.exe", "nvxole32.exe", "nvxupg.exe",
    // the files of this system on Linux
    "norvalex", "norvalex.rcc", "libnvxdll32.so", "libnvxapi.so", "libnvxtapi.so", "nvxcli",
    "norvalex.set", "norvalex.opt", "norvalex.rec", "norvalex.scr", "norvalex.ter", "norvalex.bin",
    "norvalex.chr", "norvalex.rng", "norvalex.hlw", "nvxtable.ste", "norvalex.dbg", "tcp.dbg",
    "nvxapi.log",
    // the three other editions: multi-lane, host gateway and kiosk
    "nvxmulti.aut", "nvxmulti.cde", "nvxmulti.dat", "nvxmulti.dll", "nvxmulti.exe", "nvxmulti.hlp",
    "nvxmulti.mdm", "nvxmulti.msg", "nvxmulti.msh", "nvxmulti.phn", "nvxmulti.ver", "nvxmulti.mdb",
    "nvxmulti.cnt", "nvxmsetup.exe", "nvxmsetup.hlp", "nvxmapi.dll", "nvxmdll32.dll",
    "nvxmdll32.lib", "nvxmole32.exe", "nvxgate.aut", "nvxgate.cde", "nvxgate.dat", "nvxgate.dll",
    "nvxgate.exe", "nvxgate.hlp", "nvxgate.mdm", "nvxgate.msg", "nvxgate.msh", "nvxgate.phn",
    "nvxgate.ver", "nvxgate.mdb", "nvxgate.cnt", "nvxgsetup.exe", "nvxgsetup.hlp", "nvxgapi.dll",
    "nvxgdll32.dll", "nvxgdll32.lib", "nvxgole32.exe", "nvxkiosk.aut", "nvxkiosk.cde",
    "nvxkiosk.dat", "nvxkiosk.dll", "nvxkiosk.exe", "nvxkiosk.hlp", "nvxkiosk.mdm", "nvxkiosk.msg",
    "nvxkiosk.msh", "nvxkiosk.phn", "nvxkiosk.ver", "nvxkiosk.mdb", "nvxkiosk.cnt", "nvxksetup.exe",
    "nvxksetup.hlp", "nvxkapi.dll", "nvxkdll32.dll", "nvxkdll32.lib", "nvxkole32.exe",
    // shared files
    "demoact.dem", "filelist.doc", "install.log", "readme.doc", "setup.hlp", "unwise.exe", "vr.txm",
    "errors.txt", "license.txt", "nvxtapi.log", "norvalex.mer", "norvalex.mdb", "purchase.mdb",
    "guidbase.mdb", "setup.cnt", "purchase.hlp", "purchase.cnt", "gui32hlp.hlp", "gui32hlp.cnt",
    "mlt32hlp.hlp", "mlt32hlp.cnt", "bin.cde", "bin.dat", "nvxtapisetup.exe"};

// The program's files named above, for the code that opens them.
const char* const kNamedFiles[] = {kDebugFileName,        kInquiryFileName,      kTipsFileName,
                                   kCustomerFileName,     kCountryFileName,      kMerchantTableName,
                                   kFormsDatabaseName,    kLineItemDatabaseName, kEngineJournalName,
                                   kEngineJournalLockName};

// The extensions of the engine's batches and what goes with them.
const char* const kOutputExtensions[] = {"000", "stt", "lst", "otb", "slk", "xid", "loh", "ans",
                                         "req", "bxx", "rev", "off", "set",
                                         // the offline file, a batch's waiting twin and
                                         // its merge marker and set-aside copy, the
                                         // engine's locks and counters, its journal
                                         "inb", "999", "twm", "twx", "lck", "seq", "ctr", "jnl",
                                         // its traces, the one in use and the one before
                                         "dbg", "dbo"};

bool IsDemoSetFile(const QString& name) {
    // demo01.set to demo22.set
    if (name.size() != 10 || !name.startsWith(QLatin1String("demo")) ||
        !name.endsWith(QLatin1String(".set")))
        return false;
    bool ok = false;
    const int n = name.mid(4, 2).toInt(&ok);
    return ok && name.at(4).isDigit() && name.at(5).isDigit() && n >= 1 && n <= 22;
}

QString ScheduleText(bool training) {
    return OwnString(training ? kTrainingScheduleText : kScheduleText);
}

}  // namespace

QString ImportLogName() { return ResString(kImportLogText); }

QString MerchantListingName() { return ResString(kListingText); }

QString InstallmentScheduleName(bool training, bool multiMerchant, const QString& merchant) {
    const QString name = ScheduleText(training);
    if (!multiMerchant) return name;
    return name.left(kScheduleStemLength) + merchant + QStringLiteral(".ins");
}

bool IsInstallmentScheduleName(const QString& fileName) {
    const QString lower = fileName.toLower();
    for (bool training : {false, true}) {
        if (lower == ScheduleText(training).toLower()) return true;
        const QString stem = ScheduleText(training).left(kScheduleStemLength).toLower();
        const QString merchant = lower.mid(stem.size(), kMerchantNumberLength);
        if (lower.startsWith(stem) &&
            lower == InstallmentScheduleName(training, true, merchant).toLower() &&
            merchant.size() == kMerchantNumberLength)
            return true;
    }
    return false;
}

int IsEngineOutputFile(const QString& fileName) {
    if (fileName.startsWith(QLatin1String("nxrpt"))) return 1;
    // Every extension counts: a lock file carries its batch's name whole
    // ("nortraiv.000.lck").
    const QStringList parts = fileName.split('.');
    for (qsizetype i = 1; i < parts.size(); ++i)
        for (const char* e : kOutputExtensions)
            if (parts.at(i) == QLatin1String(e)) return 1;
    return 0;
}

namespace {

// The engine's data-file prefix: its own files are all "NORVALEX." and an
// extension, and its batch stems are the prefix's first three letters and
// a word of the mode, "NORVALE" live, "NORTRAI" in training, "NORDEMO" in
// demonstration, of which its files keep at least the first six letters
// (the year and month totals are six letters, "T", the batch letter and
// ".REC").
constexpr const char* kStemLetters = "nordem|nortra|norval";
// The extensions the engine gives the files of a batch stem: its message
// table's (the batch, its list and totals, the settlement's split and work
// files, the sequence, counter, request, hold, log and schedule files) and
// its code's (the twin and its marks, the offline and results files, the
// letter's locks, the balance, spool, save and trace files).
constexpr const char* kStemExtensions =
    "000|999|twm|twx|inb|otb|stt|st|lst|slk|slw|sw1|sw2|sw3|seq|ctr|bal|lck|rec|tmp|spr|scm|"
    "lic|bxx|bxx2|bxo|bio|sav|lo|dem|dbg|dbo|rev|off|e|adj|frc|rcr|slg|sch|sal|ofl|stl|wrk|rpw|"
    "req|rqf|hld|pos|crd|trl|rng|msg|mrc|mof|scw|hlw|sxa|dev|sup|scr|ste|chr|ans|trn|hxf|set|"
    "ter|rcv|ttl|rco|err|gas|tri|jnl|\\d{3}";

std::function<bool(const QString&)> Pattern(const QString& expression) {
    const QRegularExpression re(QRegularExpression::anchoredPattern(expression));
    return [re](const QString& name) { return re.match(name).hasMatch(); };
}

std::function<bool(const QString&)> Names(const QStringList& names) {
    return [names](const QString& name) { return names.contains(name); };
}

OwnedFile Fixed(const QString& what, const QString& origin,
                std::function<bool(const QString&)> name) {
    OwnedFile f;
    f.what = what;
    f.origin = origin;
    f.source = OwnedSource::Fixed;
    f.name = std::move(name);
    return f;
}

QList<OwnedFile> FixedFiles() {
    QList<OwnedFile> list;
    QStringList named;
    for (const char* n : kNamedFiles) named.append(QString::fromLatin1(n).toLower());
    list.append(
        Fixed(QStringLiteral("the program's own files: debug file, inquiry, tips, customers, "
                             "countries, merchant table, form and line-item databases, the "
                             "engine's journal and its lock"),
              QStringLiteral("names in the program's code"), Names(named)));
    QStringList programs;
    for (const char* n : kProgramFiles) programs.append(QString::fromLatin1(n));
    list.append(
        Fixed(QStringLiteral("the programs, libraries, setup definitions and shared files of "
                             "this system and of the maker's other editions"),
              QStringLiteral("names in the program's code"), Names(programs)));
    list.append(Fixed(QStringLiteral("the import log and the merchant configuration listing"),
                      QStringLiteral("the resource bundle's texts 15316 and 15307"),
                      [](const QString& name) {
                          for (const QString& own : {ImportLogName(), MerchantListingName()})
                              if (!own.isEmpty() && name == own.toLower()) return true;
                          return false;
                      }));
    list.append(
        Fixed(QStringLiteral("the installment schedules, of both modes, alone and of every "
                             "merchant"),
              QStringLiteral("the program's texts 15313 and 15314 and the merchant numbers"),
              [](const QString& name) { return IsInstallmentScheduleName(name); }));
    list.append(Fixed(QStringLiteral("the demonstration's settings files"),
                      QStringLiteral("names in the program's code"),
                      [](const QString& name) { return IsDemoSetFile(name); }));
    list.append(
        Fixed(QStringLiteral("the engine's own files: settings, options, version, messages, "
                             "record file, screen table, card ranges, schedule, terminal "
                             "file, logs, traces, journal and spool files"),
              QStringLiteral("the engine's data-file prefix NORVALEX"),
              Pattern(QStringLiteral("norvalex\\..*"))));
    list.append(
        Fixed(QStringLiteral("the engine's batches and what goes with them: the open batch of "
                             "each letter, its twin, the month archives, the month and year "
                             "totals, the settlement's split files and locks, sequence, "
                             "counter and balance files"),
              QStringLiteral("the batch stems NORVALE, NORTRAI and NORDEMO of the engine's "
                             "prefix, and the extensions of its message table and code"),
              Pattern(QStringLiteral("(%1)[^.]*\\.(%2)")
                          .arg(QLatin1String(kStemLetters), QLatin1String(kStemExtensions)))));
    list.append(
        Fixed(QStringLiteral("any file with an extension the engine gives its batches, locks, "
                             "counters, journal, traces and spool files"),
              QStringLiteral("the extensions in the program's code"),
              [](const QString& name) { return IsEngineOutputFile(name) != 0; }));
    list.append(Fixed(QStringLiteral("the engine's reports"),
                      QStringLiteral("the program's text 15304"),
                      Pattern(QStringLiteral("nxrpt.*"))));
    list.append(Fixed(QStringLiteral("the engine's ISO 8583 message definitions"),
                      QStringLiteral("the engine's code: ISO8583, the definition letter, .TXT"),
                      Pattern(QStringLiteral("iso8583.\\.txt"))));
    list.append(Fixed(QStringLiteral("the engine's tables and their list"),
                      QStringLiteral("the engine's code: NVXTABLE. and NVXDATAB. and the table"),
                      Pattern(QStringLiteral("nvx(table|datab)\\..*"))));
    list.append(Fixed(QStringLiteral("the UK card ranges"),
                      QStringLiteral("the shipped data files (a UK installation names it at "
                                     "settings line 17 position 15)"),
                      Names({QStringLiteral("nvxuk.bin")})));
    list.append(Fixed(QStringLiteral("the receipt layouts"),
                      QStringLiteral("the engine's code: RECEIPT. and the processor's code"),
                      Pattern(QStringLiteral("receipt\\..*"))));
    list.append(
        Fixed(QStringLiteral("the host modules' files: processor R's answers, processor u's "
                             "reference number, the file transfer's files, the UK "
                             "settlement files"),
              QStringLiteral("the engine's code"),
              Pattern(QStringLiteral("norwest\\.rsp|ptech\\.rrn|transfer\\.dpi|amex\\.doc|"
                                     "settle.\\..{1,3}"))));
    list.append(
        Fixed(QStringLiteral("the modem configuration files and the line service's logs"),
              QStringLiteral("the engine's code"),
              Pattern(QStringLiteral(".*~mdm\\.cfg|tcp\\.dbg|nvxtapi\\.log|nvxapi\\.log"))));
    OwnedFile forms = Fixed(QStringLiteral("the form sources"),
                            QStringLiteral("the directory forms beside the data files"),
                            Pattern(QStringLiteral("forms/.*\\.txt")));
    forms.inFolder = true;
    list.append(forms);
    return list;
}

const QList<OwnedFile>& FixedList() {
    static const QList<OwnedFile> list = FixedFiles();
    return list;
}

// The file as the list compares it: absolute, links resolved where the
// file exists, any letter case.
QString ComparedPath(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return (canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical).toLower();
}

QString SourceText(OwnedSource source) {
    switch (source) {
        case OwnedSource::Fixed:
            return QStringLiteral("fixed name");
        case OwnedSource::Settings:
            return QStringLiteral("the settings");
        case OwnedSource::EngineAnswer:
            return QStringLiteral("the engine's answer");
    }
    return QString();
}

}  // namespace

int IsProgramFile(const QString& fileName) {
    const QString lower = fileName.toLower();
    for (const OwnedFile& f : FixedList())
        if (!f.inFolder && f.name && f.name(lower)) return 1;
    return 0;
}

OwnedFiles::OwnedFiles() : entries_(FixedList()) {}

void OwnedFiles::AddPath(const QString& path, const QString& what, OwnedSource source,
                         const QString& origin, const QString& key) {
    if (path.trimmed().isEmpty()) return;
    OwnedFile f;
    f.what = what;
    f.origin = origin;
    f.source = source;
    f.path = ComparedPath(path);
    f.key = key;
    entries_.append(f);
}

const OwnedFile* OwnedFiles::NameOwner(const QString& fileName, const QString& folder) const {
    const QString name = fileName.toLower();
    const QString inFolder = folder.toLower() + '/' + name;
    for (const OwnedFile& f : entries_)
        if (f.name && f.name(f.inFolder ? inFolder : name)) return &f;
    return nullptr;
}

const OwnedFile* OwnedFiles::Owner(const QString& path) const {
    QString p = path.trimmed();
    p.replace('\\', '/');
    if (p.isEmpty()) return nullptr;
    const QFileInfo typed(p);
    // The name as typed, then the file a link under it points at (whether
    // it exists or not) and the file the path reaches through linked
    // directories.
    // The very files the settings and the engine named come first: they
    // say the most of the file.
    QStringList compared{ComparedPath(p)};
    if (typed.isSymLink()) compared.append(ComparedPath(typed.symLinkTarget()));
    for (const OwnedFile& f : entries_)
        if (!f.path.isEmpty() && compared.contains(f.path)) return &f;
    QList<QFileInfo> names{typed};
    if (typed.isSymLink()) names.append(QFileInfo(typed.symLinkTarget()));
    if (!typed.canonicalFilePath().isEmpty()) names.append(QFileInfo(typed.canonicalFilePath()));
    for (const QFileInfo& info : names)
        if (const OwnedFile* f = NameOwner(info.fileName(), info.absoluteDir().dirName())) return f;
    return nullptr;
}

QStringList OwnedFiles::Describe() const {
    QStringList lines;
    for (const OwnedFile& f : entries_)
        lines.append(QStringLiteral("%1 (%2: %3)%4")
                         .arg(f.what, SourceText(f.source), f.origin,
                              f.path.isEmpty() ? QString() : QStringLiteral(": ") + f.path));
    return lines;
}

}  // namespace nvx
