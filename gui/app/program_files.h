// The files of the program and of the engine in the working, start and data
// directories: one list. The code that names one of these files takes its
// name from here, and the export and the import refuse every name of the
// list (in any letter case), so that no exchange file is ever written over
// the installment schedule, a customer file, the settings, the forms, a
// log, a trace, a lock or the engine's journal.
#pragma once
#include <QString>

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

}  // namespace nvx
