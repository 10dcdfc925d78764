/*
 * Deletes and renames files and works out where a data table lies. Deleting and renaming are quiet
 * about a missing file: both return without an error, and other outcomes show only in the log or
 * in result.
 */
#include "core/table_files.h"

#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "platform/files.h"

namespace nvx {
namespace {

constexpr int32_t kMsgDeleted = 665;
constexpr int32_t kMsgRenamed = 698;
constexpr int kRemoveAttempts = 3;

}  // namespace

void RemoveFile(const Text& name) {
    if (name.empty()) return;
    // A directory name is never removed here.
    const Text last = RightText(name, 1);
    if (last == "/" || last == PathCharText()) return;
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
        Text resolved = name;
        int32_t missing = 0;
        CheckFileExists(resolved, missing);
        if (missing != 0) return;
        EraseFile(resolved);
        const int32_t code = TakeErrorCode();
        // Each attempt is logged with its code, so a file that resists leaves up to three lines;
        // names containing ".DBO" leave none.
        if (FindText(name, ".DBO") == 0) {
            WriteLog(ConcatText(MessageText(kMsgDeleted), name, NumToText(code)));
        }
        if (code == 0) return;
    }
}

void RenameFile(const Text& oldName, const Text& newName, int32_t& result) {
    result = 0;
    // Equal names or a missing old file leave result at 0, so 0 does not prove that a rename took
    // place.
    if (oldName != newName && TestFileExists(oldName)) {
        // Renamed over the new name in one step: no moment without either file.
        if (!platform::ReplaceFile(NativeFileName(oldName), NativeFileName(newName))) {
            result = -1;
        }
    }
    if (FindText(oldName, ".DBG") == 0) {
        WriteLog(ConcatText(MessageText(kMsgRenamed), oldName, " -> ", newName, NumToText(result)));
    }
}

void TableFileName(Text& name, int32_t& found) {
    const Text dir = ProcFetch(ProgramDir);
    const Text table = name;
    // No separator is added, so the ProgramDir slot must end with one; "TBL" gives NVXTABLE.TBL,
    // then NVXDATAB.TBL.
    name = ConcatText(dir, kTableFilePrefix, "TABLE.", table);
    if (platform::FindFileNoCase(name)) {
        found = 1;
        return;
    }
    name = ConcatText(dir, kTableFilePrefix, "DATAB.", table);
    found = platform::FindFileNoCase(name) ? -1 : 0;
}

}  // namespace nvx
