#include "setup/iso8583_local.h"

#include <vector>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/table_support.h"
#include "platform/files.h"

namespace nvx::iso_local {

namespace {

// The character tables, kept for the life of the library.
struct LocalState {
    bool tablesTried = false;
    Text outwardTable;
    Text inwardTable;
    void reset() { *this = LocalState(); }
};

LocalState& State() {
    static LocalState s;
    return s;
}

void ResetLocalState() { State().reset(); }
NVX_REGISTER_RESET(ResetLocalState);

}  // namespace

Text TranslateCharset(const Text& t, int32_t flag) {
    LocalState& s = State();
    if (!s.tablesTried) {
        s.tablesTried = true;
        // The table file is named by message 503 in the data path.
        const Text name = ProcFetch(DataPath) + TableMessage(503);
        if (auto bytes = platform::ReadWholeFile(platform::ResolveNoCase(name))) {
            s.outwardTable = bytes->substr(0, std::min<size_t>(256, bytes->size()));
            if (bytes->size() > 256) s.inwardTable = bytes->substr(256, std::min<size_t>(256, bytes->size() - 256));
        }
    }
    const Text& table = flag != 0 ? s.outwardTable : s.inwardTable;
    Text out = t;
    for (char& c : out) {
        const size_t i = static_cast<unsigned char>(c);
        c = i < table.size() ? table[i] : '\0';
    }
    return out;
}

void WriteLog(const Text& line) { TableLog(line); }

void TraceToLog(const Text& label, const Text& data) { WriteLog(label + data); }

const std::vector<Text>& RecentLogLines() { return TableLogLines(); }

Text ResolveProgramFile(const Text& name) {
    Text path = name;
    if (name.find('/') == Text::npos) {
        Text dir = ProcFetch(ProgramDir);
        if (!dir.empty() && dir.back() != '/') dir += '/';
        path = dir + name;
    }
    return platform::ResolveNoCase(path);
}

}  // namespace nvx::iso_local
