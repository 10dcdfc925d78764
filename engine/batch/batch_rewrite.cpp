/*
 * Holds changes to stored batch records in one process-wide map, keyed by batch path, until they
 * are committed or forgotten. The search in batch_search.cpp clears the map when it starts and
 * adds what it finds. A commit passes each path's list to batchfile::ApplyRecordChanges and drops
 * it only after that call reports ok.
 */
#include "batch/batch_rewrite.h"

#include <map>
#include <utility>

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "txn/batch_line.h"

namespace nvx {

namespace {

struct RememberedState {
    // By the batch's path; applied in the order of the paths, one batch at
    // a time.
    std::map<std::string, std::vector<batchfile::RecordChange>> changes;
    void reset() { changes.clear(); }
};

RememberedState& State() {
    static RememberedState state;
    return state;
}

void ResetRemembered() { State().reset(); }
NVX_REGISTER_RESET(ResetRemembered);

batchfile::Result CommitOne(const std::string& batchPath,
                            const std::vector<batchfile::RecordChange>& changes) {
    const batchfile::Result r = batchfile::ApplyRecordChanges(batchPath, changes);
    if (r.ok())
        WriteLog("Stored record changed:" + batchPath);
    else
        WriteLog("Stored record not changed:" + batchPath + " " + r.why);
    return r;
}

}  // namespace

void ForgetRememberedChanges() { State().changes.clear(); }

void RememberRecordChanges(const std::string& batchPath,
                           const std::vector<batchfile::RecordChange>& changes) {
    // The lookup creates the entry, so even an empty list would make RecordChangesRemembered
    // return true; RunPass calls this only with changes in hand.
    auto& list = State().changes[batchPath];
    list.insert(list.end(), changes.begin(), changes.end());
}

bool RecordChangesRemembered() { return !State().changes.empty(); }

std::vector<std::pair<std::string, batchfile::RecordChange>> RememberedChangeList() {
    std::vector<std::pair<std::string, batchfile::RecordChange>> out;
    for (const auto& [path, changes] : State().changes)
        for (const batchfile::RecordChange& c : changes) out.emplace_back(path, c);
    return out;
}

// The pointer leads into the map itself: edits through it are what a commit applies, and it
// dangles once the path is erased or the map cleared.
std::vector<batchfile::RecordChange>* RememberedChangesOf(const std::string& batchPath) {
    auto it = State().changes.find(batchPath);
    return it == State().changes.end() ? nullptr : &it->second;
}

batchfile::Result CommitRememberedChanges(const std::string& batchName) {
    auto& all = State().changes;
    batchfile::Result result;
    result.kind = batchfile::Result::Unchanged;
    // Paths are copied first because the loop below erases map entries, which would invalidate an
    // iterator standing on them.
    std::vector<std::string> paths;
    if (!batchName.empty()) {
        if (all.count(BatchDataPath(batchName)) != 0) paths.push_back(BatchDataPath(batchName));
    } else {
        for (const auto& [path, changes] : all) paths.push_back(path);
    }
    for (const std::string& path : paths) {
        const batchfile::Result r = CommitOne(path, all[path]);
        // A change that did not go in stays remembered: a repeat of the
        // host's answer tries it again, and it is never taken as made.
        if (!r.ok()) return r;
        // Erasing right after success keeps a repeat, made because a later batch failed, from
        // applying this one twice.
        all.erase(path);
        if (r.kind == batchfile::Result::Done) result = r;
    }
    return result;
}

std::vector<std::string> RecordLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) lf = text.size();
        size_t stop = lf;
        // For "ab\r\n" lf is 3 and stop becomes 2, giving "ab"; at then reaches 4, the size, so no
        // empty last line follows.
        if (stop > at && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text.substr(at, stop - at));
        at = lf + 1;
    }
    return lines;
}

}  // namespace nvx
