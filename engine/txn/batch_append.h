// Putting the current transaction into files: appending it to a batch file
// (merging the waiting records of the open batch's ".999" twin first),
// writing the balance file, and parking the request context under "AZ"
// around such writes.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

namespace batchfile {
struct Result;
}

inline constexpr const char* kContextTagAZ = "AZ";

// Appends the current request to the named file as one batch line; a
// non-zero flag asks for the extension and, for a name ending in "000", for
// the merge of the twin ending in "999". The open batch (a name ending in
// "000") never receives full track data or verification values. flag comes
// back unchanged. A record that did not go in leaves the refusal in
// FileErrorText; where result is given it receives what the batch-file door
// answered (the file and the system's or the lock's reason).
void AppendBatchRecord(const std::string& name, int32_t& flag, batchfile::Result* result = nullptr);
// The record (its lines, each ending in CR LF) that AppendBatchRecord with
// the same name and flag is about to write for the current request; empty
// while the setup switches file writing off.
std::string BatchRecordToAppend(const std::string& name, int32_t flag);
// The text of the record the last successful AppendBatchRecord wrote (its
// lines, each ending in CR LF), so that a later step can name that record
// by what it was.
std::string LastAppendedRecord();

// The steps of a twin merge and of the ending of one that a crash cut short,
// at which the step hook is called; tests stop the process there to check
// that a crash never merges a record twice nor loses one.
enum BatchMergeStep : int32_t {
    MergeMarkerWritten = 0,  // the merge's marker is on disk
    MergeTwinWritten = 1,    // the merged batch is written under the twin's name
    MergeBatchReplaced = 2,  // it has replaced the batch
    MergeMarkerRemoved = 3,  // the merge is over
    EndTwinCleaned = 4,      // the lines written after the merged text are made whole and clean
    EndBatchReplaced = 5,    // the twin has replaced the batch it was made from
    EndLinesAppended = 6,    // a changed batch has the lines the merge added
    EndTwinSetAside = 7,     // and the twin is set aside
    EndMarkerRemoved = 8,    // the cut merge is ended
};
using BatchMergeStepHook = void (*)(int32_t step);
void SetBatchMergeStepHook(BatchMergeStepHook hook);

// Ends a twin merge of the open batch at batchPath (its path on disk) that a
// crash cut short. A twin that begins with the merged text is the merge cut
// between its renames, and what follows that text are lines written to the
// twin since: the twin (those lines made whole and clean) replaces the batch
// it was made from, or, when that batch has changed since, only the lines the
// merge added and the later ones join it and the twin is set aside
// (extension "TWX"). The merge's marker is removed only once the twin no
// longer holds the merged text. Returns what was done (also logged), empty
// when no merge was left. Run before a batch is read at start-up, appended
// to or settled.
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
