// What the settlement program and its close-out share: the close-out as a
// list of steps that are each safe to run again, written to a marker file
// before the first file moves.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nvx::settle {

enum class OpKind : char {
    Rename = 'R',    // a -> b, when a is there
    Append = 'A',    // text b at the end of file a, unless a ends with it
    Remove = 'D',    // file a
    Merchant = 'M',  // merchant line b of letter index n
    Rollover = 'O',  // daily rollover of batch a; archive b (length n, -1 none); backup c;
                     // d, when given: the split's file of the records that stay open
    SeqFileD = 'Q',  // the "D" sequence file written
    // The rollover of a settled batch (values as Rollover's, d the split's
    // file of the records that stay open) whose day's totals the split
    // counted: e is the letter's totals file to write in place of a pass
    // over the settled batch.
    SettledRollover = 'S',
};

struct CloseOutOp {
    OpKind kind = OpKind::Remove;
    std::string a, b, c, d, e;
    int64_t n = 0;
};

// The full path of an engine file name in the data directory.
std::string DataFile(const std::string& name);
// The close-out marker of a batch stem (data directory path of slot 244 +
// letter).
std::string MarkerPath(const std::string& stemPath);
// The rollover step of a batch file, with the archive and backup names the
// rollover will use today; staysOpen names the split's file of the records
// that stay open, for the rollover of a settled batch (empty for none).
CloseOutOp RolloverOp(const std::string& batchPath, const std::string& staysOpen = std::string());
// The rollover step of a settled batch whose day's totals the split
// counted: dayTotals is the text of the letter's totals file with them.
CloseOutOp SettledRolloverOp(const std::string& batchPath, const std::string& staysOpen,
                             const std::string& dayTotals);

// Writes the marker (flushed to the disk) and runs the steps; the marker is
// removed when the last one is done. batchPath is the open batch, whose
// batch lock is held meanwhile. False when the marker cannot be written (no
// step has run then).
bool RunCloseOut(const std::string& stemPath, const std::string& batchPath, const std::vector<CloseOutOp>& ops);

// Writes a whole file under a temporary name, flushes it to the disk and
// renames it into place, then flushes the directory; false when any step
// failed (the old file then stays as it was).
bool WriteDurable(const std::string& path, const std::string& content);

}  // namespace nvx::settle
