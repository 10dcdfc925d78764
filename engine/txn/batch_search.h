// Finding a stored transaction by its record key in the open batch files of
// every merchant and in their files of up to 109 months before (the reprint
// path brings a transaction back for a receipt copy this way).
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

inline constexpr int32_t kSearchedMonths = 109;

// The base of the batch-file names: the first three characters of the
// data-file prefix, then "DEMO" (demo mode), "TRAI" (training) or the
// prefix's characters 4 to 7 cut before a ".".
std::string BatchFileBase();

// The three-character extension of the batch files of the month n months
// before the current one: the last digit of the year and the month.
std::string MonthFileExtension(int32_t n);

// -1 when a record with the key (the text after the first ">" when it holds
// one) was found: it is then in the request slots with its extension.
// Otherwise 0 and RequestText is empty. Damaged lines are skipped.
int32_t FindInBatches(const std::string& key);

// One field of the stored record of the code whose record key is key (the
// record just stored by this transaction), in the batch file batchName,
// given the value: the batch is read and rewritten under its lock, every
// other byte as it stands. Found: the record was there; the result tells
// whether the batch took the change.
enum class StoredValueRewrite { Done, NotFound, NotWritten };
StoredValueRewrite RewriteStoredValue(const std::string& batchName, const std::string& code,
                                      const std::string& key, int32_t field,
                                      const std::string& value);

}  // namespace nvx
