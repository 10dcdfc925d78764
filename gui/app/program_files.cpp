#include "app/program_files.h"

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

int IsProgramFile(const QString& fileName) {
    const QString lower = fileName.toLower();
    for (const char* name : kProgramFiles)
        if (lower == QLatin1String(name)) return 1;
    for (const char* name : kNamedFiles)
        if (lower == QString::fromLatin1(name).toLower()) return 1;
    for (const QString& name : {ImportLogName(), MerchantListingName()})
        if (!name.isEmpty() && lower == name.toLower()) return 1;
    if (IsInstallmentScheduleName(lower)) return 1;
    // The settings, definitions, tables, traces and journal of the engine
    // are all its own name's.
    if (lower.startsWith(QLatin1String("norvalex."))) return 1;
    if (IsDemoSetFile(lower)) return 1;
    return IsEngineOutputFile(lower);
}

}  // namespace nvx
