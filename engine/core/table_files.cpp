#include "core/table_files.h"

#include <cerrno>
#include <cstdio>

#include "core/slot_store.h"
#include "core/slots.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "platform/files.h"

namespace nvx {
namespace {

constexpr int32_t kMsgDeleted = 665;
constexpr int32_t kMsgRenamed = 698;
constexpr int kRemoveAttempts = 3;

bool Exists(const Text& name) {
    if (platform::FindFileNoCase(name)) return true;
    WriteLog(ConcatText("no file:", name));
    return false;
}

}  // namespace

void RemoveFile(const Text& name) {
    if (name.empty()) return;
    const Text pathChar = ProcFetch(PathChar);
    if (name.back() == '/' || (!pathChar.empty() && name.back() == pathChar[0])) return;
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
        if (!Exists(name)) return;
        const int32_t code = std::remove(platform::ResolveNoCase(name).c_str()) == 0 ? 0 : -1;
        if (FindText(name, ".DBO") == 0) {
            WriteLog(ConcatText(MessageText(kMsgDeleted), name, NumToText(code)));
        }
        if (code == 0) return;
    }
}

void RenameFile(const Text& oldName, const Text& newName, int32_t& result) {
    result = 0;
    if (oldName != newName && platform::FindFileNoCase(oldName)) {
        // Renamed over the new name in one step: no moment without either file.
        if (!platform::ReplaceFile(platform::ResolveNoCase(oldName), platform::ResolveNoCase(newName))) {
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
    name = ConcatText(dir, kTableFilePrefix, "TABLE.", table);
    if (platform::FindFileNoCase(name)) {
        found = 1;
        return;
    }
    name = ConcatText(dir, kTableFilePrefix, "DATAB.", table);
    found = platform::FindFileNoCase(name) ? -1 : 0;
}

}  // namespace nvx
