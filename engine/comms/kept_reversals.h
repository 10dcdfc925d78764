// The reversal copies a module keeps of its own messages, in a file of its
// own that outlives the engine, as the journal and the utility requests meet
// them. A module that keeps such copies (the G/Z and H modules of the ISO
// 8583 family) registers its store here; comms and the batch side reach it
// only through these calls, never through the module's own files.
//
// A record of the journal whose message the module's copy undoes (road F)
// is cleared only once that copy stands and is the module's to reverse: the
// copy, not the record, then stands for the message until the module's
// reversal of it is answered.
#pragma once
#include <string>

#include "comms/host_journal.h"

namespace nvx {

// What became of a record handed to the module's copy.
enum class KeptCopy {
    Stands,      // the copy of the record's message stands, the module's to reverse
    Gone,        // no copy of that message stands
    Unreachable  // the copy's file could not be read or written (why says so)
};

struct KeptReversalStore {
    // The record's message handed to the module's copy of it: Stands only
    // once that copy is marked on disk as the module's to reverse.
    KeptCopy (*handOver)(const journal::Entry& e, std::string& why) = nullptr;
    // The batch delete: the module's copies and stored offline transactions
    // that no program holds in flight are dropped; false (why) when a file
    // could not be read or written.
    bool (*empty)(std::string& why) = nullptr;
};

// Registered once, by the module that keeps the copies.
void RegisterKeptReversalStore(const KeptReversalStore& store);

// The calls of the journal and of the utility requests; with no module
// registered, no copy stands and there is nothing to drop.
KeptCopy HandOverToKeptCopy(const journal::Entry& e, std::string& why);
bool EmptyKeptReversalFiles(std::string& why);

}  // namespace nvx
