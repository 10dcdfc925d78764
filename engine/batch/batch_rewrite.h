// The change a search of the open batches makes to a stored transaction (a
// sale taken by its void, a pre-authorization raised, an adjustment's record
// that its approval replaces), remembered in memory until the host has
// answered: applied through the batch-file door when the approval comes,
// forgotten when it does not. Nothing of it stands on disk while the host is
// asked, so no other program can take it for a batch and no change another
// program made meanwhile is ever undone; a record that changed meanwhile
// makes the approval one that cannot be stored.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "batchfile/batch_door.h"

namespace nvx {

// Forgets every remembered change (a new search, an answer that is no
// approval).
void ForgetRememberedChanges();
// Remembers changes of the batch at batchPath (its path on disk), after
// those remembered for it already.
void RememberRecordChanges(const std::string& batchPath,
                           const std::vector<batchfile::RecordChange>& changes);
// Whether a change waits to be applied.
bool RecordChangesRemembered();
// Every change remembered now, with the path of its batch: the journal
// keeps a void's with its message until the host has answered it.
std::vector<std::pair<std::string, batchfile::RecordChange>> RememberedChangeList();
// The changes remembered for batchPath, for a step that refines them before
// they are applied; nullptr when there are none.
std::vector<batchfile::RecordChange>* RememberedChangesOf(const std::string& batchPath);
// Applies the changes remembered for the batch named batchName (as the
// system names it), or for every batch when batchName is empty, and forgets
// those applied. Changes that could not be applied stay remembered (a
// repeat of the answer tries them again). Unchanged when none were
// remembered.
batchfile::Result CommitRememberedChanges(const std::string& batchName);

// The record found in text between from and to (its lines, each without its
// line end), as a record change names it.
std::vector<std::string> RecordLines(std::string_view text);

}  // namespace nvx
