#include "core/codes_menu_tables.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/memory_block_store.h"
#include "core/message_table.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace nvx {
namespace {

constexpr int32_t kMaxEntryText = 127;
constexpr int32_t kMaxMenuText = 128;
constexpr int32_t kIndexEntry = 6;      // code, "|", offset high, offset low
constexpr int32_t kEndMark = 128;       // NUL bytes after the committed codes
constexpr int32_t kMaxCommitted = 426;  // the codes the index area holds with its end mark
static_assert(kMaxCommitted * kIndexEntry + kEndMark <= kCodesIndexSize);
constexpr int32_t kLastIndexWindow = 2688;
constexpr size_t kMaxFetchedCodes = 2 * kMaxCommitted;
constexpr int32_t kMenuStoreRows = 12;
constexpr int32_t kMenuStoreColumns = 19;
constexpr int32_t kMsgTableFull = 145;

struct CodesMenuState {
    // CODES: both live in byte areas of the memory block store.
    int32_t dataHandle = 0;
    int32_t dataOffset = 0;  // where the next text goes
    int32_t loadStart = 0;   // where the texts stored since the last commit begin
    Text pending;            // codes stored since the last commit
    int32_t indexHandle = 0;
    // What each code fetched since the last store or commit gave: the form
    // of every record of a batch pass looks each of its field tags up, and
    // a search goes through the index window by window. Bounded, since a
    // table request's own field can name a code.
    std::unordered_map<Text, Text> fetched;
    // MENU
    int32_t menuHandle = 0;
    int32_t menuFill = 0;
    bool menuStoring = false;
    bool gridsCleared = false;
    std::array<std::array<int32_t, kMenuColumns>, kMenuRows> offsets{};
    std::array<std::array<int32_t, kMenuColumns>, kMenuRows> messages{};

    void reset() { *this = CodesMenuState{}; }
};

CodesMenuState& state() {
    static CodesMenuState s;
    return s;
}

void ResetCodesMenuTables() { state().reset(); }
NVX_REGISTER_RESET(ResetCodesMenuTables);

// A table that outgrows its area ends the request: the text naming the table
// is what the fatal error reports.
[[noreturn]] void TableOverflow(const Text& table) {
    ProcStore(ConcatText(table, MessageText(kMsgTableFull)), FileErrorText);
    RaiseAppError(kAppErrorFatal);
    // RaiseAppError of the fatal kind does not come back.
    throw DLLException{};
}

void CodesStore(const Text& t) {
    auto& s = state();
    s.fetched.clear();
    Text code = LeftText(t, 3);
    Text text = MidTextFrom(t, 4);
    const int32_t len = TextLength(text);
    if (s.pending.empty()) s.loadStart = s.dataOffset;
    if (s.dataOffset + len >= kCodesDataSize) TableOverflow("CODES ");
    s.pending += code;
    s.pending.push_back('|');
    s.pending.push_back(static_cast<char>((s.dataOffset / 256) & 0xFF));
    s.pending.push_back(static_cast<char>(s.dataOffset % 256));
    const int32_t kept = len < kMaxEntryText ? len : kMaxEntryText;
    Text entry(1, static_cast<char>(kept));
    entry += LeftText(text, kept);
    MemoryBlockStore(kCodesDataSize, s.dataHandle, entry, s.dataOffset);
    // The offset advances by the full length, as the area accounting expects.
    s.dataOffset += len + 1;
}

// A commit replaces the whole index, so every text stored before this load
// is out of reach from then on. The load's texts move to the start of the
// area and its index entries with them: a library started again and again
// (a start that failed and is tried once more loads the table anew) never
// fills the area with texts nothing can fetch.
void MoveLoadToStart() {
    auto& s = state();
    const int32_t from = s.pending.empty() ? s.dataOffset : s.loadStart;
    if (from <= 0) return;
    // The texts move down, so a window is always read before anything is
    // written over it.
    for (int32_t p = 0; p < s.dataOffset - from; p += kBlockWindow) {
        Text window;
        MemoryBlockStore(0, s.dataHandle, window, from + p);
        window.resize(kBlockWindow);
        MemoryBlockStore(kCodesDataSize, s.dataHandle, window, p);
    }
    for (size_t e = 0; e + kIndexEntry <= s.pending.size(); e += kIndexEntry) {
        const int32_t off = 256 * static_cast<unsigned char>(s.pending[e + 4]) +
                            static_cast<unsigned char>(s.pending[e + 5]) - from;
        s.pending[e + 4] = static_cast<char>((off / 256) & 0xFF);
        s.pending[e + 5] = static_cast<char>(off % 256);
    }
    s.dataOffset -= from;
    s.loadStart = 0;
}

void CodesCommit() {
    auto& s = state();
    s.fetched.clear();
    int32_t codes = TextLength(s.pending) / kIndexEntry;
    if (codes > kMaxCommitted) {
        // The index area holds only so many codes with their end mark.
        WriteLog(ConcatText("CODES index full:", NumToText(codes), NumToText(kMaxCommitted)));
        s.pending = LeftText(s.pending, kMaxCommitted * kIndexEntry);
    }
    MoveLoadToStart();
    Text index = s.pending + Text(static_cast<size_t>(kEndMark), '\0');
    for (int32_t p = 0; p <= TextLength(index); p += kBlockWindow) {
        Text window = MidText(index, p + 1, kBlockWindow);
        MemoryBlockStore(kCodesIndexSize, s.indexHandle, window, p);
    }
    s.pending.clear();
}

// The windows of the index and the entry are read where they stand: the
// form of every record of a batch pass looks each of its field tags up
// here.
Text CodesSearch(const Text& code) {
    auto& s = state();
    if (s.indexHandle == 0 || s.dataHandle == 0) return Text();
    const Text key = code + "|";
    std::string spare;
    for (int32_t p = 0; p <= kLastIndexWindow; p += kBlockWindow) {
        const std::string_view window = MemoryBlockWindow(s.indexHandle, p, spare);
        if (window.compare(0, 3, std::string_view("\0\0\0", 3)) == 0) return Text();  // end mark
        const size_t hit = window.find(key);
        if (hit == std::string_view::npos || hit >= kBlockWindow) continue;
        const int32_t off = 256 * static_cast<unsigned char>(window[hit + 4]) +
                            static_cast<unsigned char>(window[hit + 5]);
        const std::string_view entry = MemoryBlockWindow(s.dataHandle, off, spare);
        return Text(entry.substr(1, static_cast<unsigned char>(entry[0])));
    }
    return Text();
}

// A fetch the slot trace shows, or one that would mark the expanded memory
// as absent, goes the way of the search, which does both.
Text CodesFetch(const Text& code) {
    auto& s = state();
    if (SlotTraceOn() || ProcFetchNum(ExpandedMemoryFlag) < 0) return CodesSearch(code);
    if (const auto known = s.fetched.find(code); known != s.fetched.end()) return known->second;
    Text text = CodesSearch(code);
    if (s.fetched.size() >= kMaxFetchedCodes) s.fetched.clear();
    s.fetched.emplace(code, text);
    return text;
}

bool InGrid(int32_t r, int32_t c) { return r >= 0 && r < kMenuRows && c >= 0 && c < kMenuColumns; }

void MenuStore(int32_t r, int32_t c) {
    auto& s = state();
    Text text = LeftText(ProcFetch(ResultText), kMaxMenuText);
    const int32_t len = TextLength(text);
    if (s.menuFill + len >= kMenuTextSize || r >= kMenuStoreRows || c >= kMenuStoreColumns || c < 0)
        TableOverflow("MENU ");
    MemoryBlockStore(kMenuTextSize, s.menuHandle, text, s.menuFill);
    if (c == 0) s.offsets[r][0] = s.menuFill;
    s.menuFill += len;
    s.offsets[r][c + 1] = s.menuFill;
}

Text MenuFetch(int32_t n, int32_t r, int32_t c) {
    auto& s = state();
    if (r >= kMenuStoreRows || c < 0 || c >= kMenuStoreColumns) return Text();
    const int32_t end = s.offsets[r][c + 1];
    if (end == 0 || s.menuHandle == 0) return Text();
    const int32_t start = s.offsets[r][c];
    if (start < 0 || start > end || end - start > kBlockRead || end > kMenuTextSize) {
        WriteLog(ConcatText("MENU cell damaged:", NumToText(r), NumToText(c)));
        return Text();
    }
    std::string spare;
    const Text cell(
        MemoryBlockWindow(s.menuHandle, start, spare).substr(0, static_cast<size_t>(end - start)));
    int32_t bar = FindText(cell, "|");
    if (bar == 0) bar = 2;
    if (n == 0) return LeftText(cell, bar - 1);
    Text rest = MidTextFrom(cell, bar + 1);
    const int32_t next = FindText(rest, "|");
    if (next > 0) rest = LeftText(rest, next - 1);
    return TrimRightText(rest);
}

}  // namespace

Text CodesText(const Text& t) {
    if (t == "~") {
        CodesCommit();
        return Text();
    }
    if (TextLength(t) == 3) return CodesFetch(t);
    CodesStore(t);
    return Text();
}

// n < 0: the message cell (r, c) takes |n| (-9999 clears it).
// n > 0 and not 9999: n becomes the message number of cell (r, c) and the
//   result is that message's text (empty when the cell has none).
// n 0 or 9999: r < -1 starts storing from offset 0, r = -1 switches to
//   fetching; with r >= 0 a store takes the text of slot 301 as cell (r, c)
//   and a fetch returns the key (n = 0) or the label (n = 9999) of the cell.
Text MenuText(int32_t& n, int32_t r, int32_t c) {
    auto& s = state();
    // Start from clean grids once; clearing on every call until the first
    // text arrives would drop message cells set ahead of that text.
    if (!s.gridsCleared) {
        for (auto& row : s.offsets) row.fill(0);
        for (auto& row : s.messages) row.fill(0);
        s.gridsCleared = true;
    }
    if (n < 0) {
        if (!InGrid(r, c)) {
            WriteLog(ConcatText("MENU message cell out of range:", NumToText(r), NumToText(c)));
            return Text();
        }
        s.messages[r][c] = (n == -kMenuMessageNone) ? 0 : -n;
        return Text();
    }
    if (n > 0 && n != kMenuMessageNone) {
        n = InGrid(r, c) ? s.messages[r][c] : 0;
        return n == 0 ? Text() : MessageText(n);
    }
    if (r < -1) {
        s.menuFill = 0;
        s.menuStoring = true;
        return Text();
    }
    if (r == -1) {
        s.menuStoring = false;
        return Text();
    }
    if (s.menuStoring) {
        MenuStore(r, c);
        return Text();
    }
    return MenuFetch(n, r, c);
}

}  // namespace nvx
