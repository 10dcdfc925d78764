// Putting the current transaction into files: appending it to a batch file
// (merging the waiting records of the open batch's ".999" twin first),
// writing the balance file, and parking the request context under "AZ"
// around such writes.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

inline constexpr const char* kContextTagAZ = "AZ";

// Appends the current request to the named file as one batch line; a
// non-zero flag asks for the extension and, for a name ending in "000", for
// the merge of the twin ending in "999". The open batch (a name ending in
// "000") never receives full track data or verification values. flag comes
// back unchanged.
void AppendBatchRecord(const std::string& name, int32_t& flag);

// Called between the steps of a twin merge (0: its marker is written; 1: the
// merged batch is written under the twin's name; 2: it has replaced the
// batch); tests stop the process there to check that a crash never merges a
// record twice.
using BatchMergeStepHook = void (*)(int32_t step);
void SetBatchMergeStepHook(BatchMergeStepHook hook);

// Ends a twin merge of the open batch at batchPath (its path on disk) that a
// crash cut short: the merged text replaces the batch it was made from, or,
// when that batch has changed since, only the lines the merge added join it
// and the twin is set aside (extension "TWX"). Returns what was done (also
// logged), empty when no merge was left. Run before a batch is read at
// start-up, appended to or settled.
std::string CompleteTwinMerge(const std::string& batchPath);

// The open batch file of the current merchant entry (slot 33): BatchBase +
// the entry's letter + ".000" in the data directory; empty when the entry
// has no batch letter.
std::string OpenBatchOfMerchant();

// Writes the current request with its extension as the only record of
// BatchBase + SeqFileName + ".BAL", then takes the "AZ" context back; value
// receives the number remembered with it.
void WriteBalanceFile(int32_t& value);

// mode 0 parks the request under "AZ" and remembers value and slot 281;
// any other mode gives them back and takes the request back.
void SaveContextAZ(int32_t mode, int32_t& value);

}  // namespace nvx
