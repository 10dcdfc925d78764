#include "core/companion_files.h"

#include <algorithm>
#include <array>

#include "core/data_paths.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kMsgCompanionExtension = 502;
constexpr int32_t kMsgCharTableFile = 503;
constexpr int32_t kMsgSecondRuleExtension = 512;
// Request interface modes above this one take the second naming rule.
constexpr int32_t kFirstRuleLastMode = 2;
constexpr int32_t kTableSize = 256;

struct CharTableState {
    bool loaded = false;
    // Two tables one after the other; entries past what the file held stay 0.
    std::array<unsigned char, 2 * kTableSize> tables{};
    void reset() { *this = CharTableState{}; }
};

CharTableState& State() {
    static CharTableState state;
    return state;
}

void ResetCharTables() { State().reset(); }
NVX_REGISTER_RESET(ResetCharTables);

void LoadTables() {
    CharTableState& st = State();
    // Read once, whether the file opened or not.
    st.loaded = true;
    int32_t n = 0;
    int32_t r = 0;
    OpenFileRetry(NumToText(-kMsgCharTableFile), OpenReadBinary, n, r);
    if (r != 0) return;
    int32_t length = std::min(FileLength(n), 2 * kTableSize);
    if (length > 0) {
        std::string bytes = ReadBytesFromFile(length, n);
        std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), st.tables.size()),
                    st.tables.begin());
    }
    CloseFileNo(n);
}

// The name part: what follows the last path character.
std::string NamePart(const std::string& name) {
    std::string sep = PathCharText();
    size_t at = name.rfind(sep[0]);
    return at == std::string::npos ? name : name.substr(at + 1);
}

}  // namespace

std::string CompanionFileName(const std::string& name) {
    std::string stem = LeftText(name, TextLength(name) - 3);
    std::string companion = MessageText(kMsgCompanionExtension);
    if (ProcFetchNum(RequestInterfaceMode) > kFirstRuleLastMode) {
        std::string result = stem + MessageText(kMsgSecondRuleExtension);
        int32_t p = FindText(name, LeftText(ProcFetch(FilePrefix), 2) + "REQ");
        if (p > 0) {
            // The "REQ" follows the two prefix letters.
            int32_t at = p + TextLength(LeftText(ProcFetch(FilePrefix), 2));
            SetMidText(result, at, 3, companion);
        }
        return result;
    }
    std::string part = NamePart(name);
    // Written by programs that name their files in lower case.
    if (FindText(part, "norva") > 0 || FindText(part, "req") > 0) companion = LowerText(companion);
    return stem + companion;
}

std::string TranslateCharset(const std::string& t, int32_t flag) {
    CharTableState& st = State();
    if (!st.loaded) LoadTables();
    size_t base = flag != 0 ? 0 : kTableSize;
    std::string out = t;
    for (char& c : out) c = static_cast<char>(st.tables[base + static_cast<unsigned char>(c)]);
    return out;
}

}  // namespace nvx
