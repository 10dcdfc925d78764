// The files of the program and of the engine: one list of every file
// either reads or writes, each entry saying what the file is and where its
// name comes from (a name fixed in the program or the engine, a name the
// settings give, a name the engine gave when asked). The code that names
// one of the program's files takes its name from here; the export refuses
// every file of the list, the import every one but the engine's offline
// file, whether the clerk typed the name or picked it in a file dialog, so
// that no exchange file is ever written over a batch, the installment
// schedule, a customer file, the settings, the definitions and tables, the
// forms, a log, a trace, a lock or the engine's journal.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace nvx {

// The program's own files, by the names the code opens them under.
inline constexpr const char* kDebugFileName = "Gui.dbg";
inline constexpr const char* kInquiryFileName = "inquiry.txt";
inline constexpr const char* kTipsFileName = "tips.txt";
inline constexpr const char* kCustomerFileName = "customer.txt";
inline constexpr const char* kCountryFileName = "CountryC.txt";
inline constexpr const char* kMerchantTableName = "mrctable.gui";
inline constexpr const char* kFormsDatabaseName = "guidbase.db";
inline constexpr const char* kLineItemDatabaseName = "purchase.db";
// The engine's journal of host messages in the working directory, and the
// lock it holds on it.
inline constexpr const char* kEngineJournalName = "NORVALEX.JNL";
inline constexpr const char* kEngineJournalLockName = "NORVALEX.JNL.LCK";
// What a lock file adds to the name of the file it locks.
inline constexpr const char* kLockSuffix = ".LCK";

// The log of refused import rows, beside the file imported.
QString ImportLogName();
// The merchant configuration listing in the data directory.
QString MerchantListingName();

// The installment schedule: "norvalex.ins", "nxtraing.ins" in training,
// and with several merchants the first four characters of that name, the
// merchant number and ".ins" ("norv8001.ins", "nxtr8001.ins").
QString InstallmentScheduleName(bool training, bool multiMerchant, const QString& merchant);
// Whether the name (no directory) is a schedule of any merchant, in either
// mode.
bool IsInstallmentScheduleName(const QString& fileName);

// Whether the name (no directory, any letter case) is one of the files of
// the list: the names above, the engine's settings, tables, traces and
// logs, the files of the maker's other editions, and every name with an
// extension the engine gives its batches, locks, counters and spool files.
int IsProgramFile(const QString& fileName);
// The same for a lower-case name, by its extensions alone (a lock file
// carries its batch's name whole, "nortraiv.000.lck").
int IsEngineOutputFile(const QString& fileName);

// Where the name of a file of the list comes from.
enum class OwnedSource {
    Fixed,         // the program or the engine is built with it
    Settings,      // the settings name it
    EngineAnswer,  // the engine named it when asked
};

// One entry of the list: a name (any letter case, matched by its rule) or
// one file by its path.
struct OwnedFile {
    QString what;    // the file, and who reads or writes it
    QString origin;  // where the name is taken from
    OwnedSource source = OwnedSource::Fixed;
    // A file name (lower case), with the name of its directory in front
    // ("forms/check.txt") where the entry is a directory's files.
    std::function<bool(const QString&)> name;
    bool inFolder = false;
    // The file itself (absolute, links resolved where it exists), for a
    // name the settings or the engine gave.
    QString path;
    // What the program calls the entry ("offline" for the engine's offline
    // file), empty for most.
    QString key;
};

class OwnedFiles {
  public:
    // The names fixed in the program and in the engine.
    OwnedFiles();
    // One file by its path, its name given by the settings or the engine.
    void AddPath(const QString& path, const QString& what, OwnedSource source,
                 const QString& origin, const QString& key = QString());
    // The entry the file belongs to: by its name, by the name of the file
    // a link under it points at, or as the very file of a path entry
    // (reached by another name, another letter case or a link); null when
    // the file is none of the list.
    const OwnedFile* Owner(const QString& path) const;
    const QList<OwnedFile>& Entries() const { return entries_; }
    // The list as a text, one entry a line: what, where the name comes
    // from.
    QStringList Describe() const;

  private:
    const OwnedFile* NameOwner(const QString& fileName, const QString& folder) const;
    QList<OwnedFile> entries_;
};

}  // namespace nvx
