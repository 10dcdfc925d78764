#include "core/codes_menu_tables.h"

#include <array>
#include <vector>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/table_support.h"

namespace nvx {
namespace {

constexpr int32_t kMaxEntryText = 127;
constexpr int32_t kMaxMenuText = 128;
constexpr int32_t kIndexEntry = 6;    // code, "|", offset high, offset low
constexpr int32_t kEndMark = 128;     // NUL bytes after the committed codes
constexpr int32_t kMaxCommitted = 426;  // the codes the index area is meant to hold with its end mark
static_assert(kMaxCommitted * kIndexEntry + kEndMark <= kCodesIndexSize);
constexpr int32_t kMenuStoreRows = 12;
constexpr int32_t kMenuStoreColumns = 19;
constexpr int32_t kMsgTableFull = 145;

struct CodesMenuState {
    // CODES
    std::vector<uint8_t> data;       // allocated at the first store
    int32_t dataOffset = 0;          // never reset for the library's life
    Text pending;                    // codes stored since the last commit
    std::vector<uint8_t> committed;  // allocated at the first commit
    // MENU
    std::vector<uint8_t> menuArea;   // allocated at the first store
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

void CodesStore(const Text& t) {
    auto& s = state();
    Text code = LeftText(t, 3);
    Text text = MidTextFrom(t, 4);
    const int32_t len = TextLength(text);
    if (s.dataOffset + len >= kCodesDataSize) {
        TableOverflow(ConcatText("CODES ", TableMessage(kMsgTableFull)));
    }
    s.pending += code;
    s.pending.push_back('|');
    s.pending.push_back(static_cast<char>((s.dataOffset / 256) & 0xFF));
    s.pending.push_back(static_cast<char>(s.dataOffset % 256));
    if (s.data.empty()) s.data.assign(kCodesDataSize, 0);
    const int32_t kept = len < kMaxEntryText ? len : kMaxEntryText;
    s.data[s.dataOffset] = static_cast<uint8_t>(kept);
    for (int32_t i = 0; i < kept; ++i) {
        s.data[s.dataOffset + 1 + i] = static_cast<uint8_t>(text[i]);
    }
    // The offset advances by the full length, as the area accounting expects.
    s.dataOffset += len + 1;
}

void CodesCommit() {
    auto& s = state();
    if (s.committed.empty()) s.committed.assign(kCodesIndexSize, 0);
    int32_t codes = TextLength(s.pending) / kIndexEntry;
    if (codes > kMaxCommitted) {
        // The index area holds only so many codes with their end mark.
        TableLog(ConcatText("CODES index full:", NumToText(codes), NumToText(kMaxCommitted)));
        codes = kMaxCommitted;
    }
    std::fill(s.committed.begin(), s.committed.end(), 0);
    for (int32_t i = 0; i < codes * kIndexEntry; ++i) {
        s.committed[i] = static_cast<uint8_t>(s.pending[i]);
    }
    s.pending.clear();
}

Text CodesFetch(const Text& code) {
    auto& s = state();
    if (s.committed.empty()) return Text();
    for (int32_t p = 0; p + kIndexEntry <= kCodesIndexSize; p += kIndexEntry) {
        const uint8_t* e = &s.committed[p];
        if (e[0] == 0 && e[1] == 0 && e[2] == 0) return Text();  // end mark
        if (e[0] == static_cast<uint8_t>(code[0]) && e[1] == static_cast<uint8_t>(code[1]) &&
            e[2] == static_cast<uint8_t>(code[2]) && e[3] == '|') {
            const int32_t off = 256 * e[4] + e[5];
            if (s.data.empty() || off >= kCodesDataSize) return Text();
            int32_t len = s.data[off];
            if (off + 1 + len > kCodesDataSize) len = kCodesDataSize - off - 1;
            return Text(reinterpret_cast<const char*>(&s.data[off + 1]), static_cast<size_t>(len));
        }
    }
    return Text();
}

bool InGrid(int32_t r, int32_t c) { return r >= 0 && r < kMenuRows && c >= 0 && c < kMenuColumns; }

void MenuStore(int32_t r, int32_t c) {
    auto& s = state();
    Text text = LeftText(ProcFetch(ResultText), kMaxMenuText);
    const int32_t len = TextLength(text);
    if (s.menuFill + len >= kMenuTextSize || r >= kMenuStoreRows || c >= kMenuStoreColumns || c < 0) {
        TableOverflow(ConcatText("MENU ", TableMessage(kMsgTableFull)));
    }
    if (s.menuArea.empty()) s.menuArea.assign(kMenuTextSize, 0);
    for (int32_t i = 0; i < len; ++i) s.menuArea[s.menuFill + i] = static_cast<uint8_t>(text[i]);
    if (c == 0) s.offsets[r][0] = s.menuFill;
    s.menuFill += len;
    s.offsets[r][c + 1] = s.menuFill;
}

Text MenuFetch(int32_t n, int32_t r, int32_t c) {
    auto& s = state();
    if (r >= kMenuStoreRows || c < 0 || c >= kMenuStoreColumns) return Text();
    const int32_t end = s.offsets[r][c + 1];
    if (end == 0 || s.menuArea.empty()) return Text();
    const int32_t start = s.offsets[r][c];
    if (start < 0 || start > end || end > kMenuTextSize) {
        TableLog(ConcatText("MENU cell damaged:", NumToText(r), NumToText(c)));
        return Text();
    }
    Text cell(reinterpret_cast<const char*>(&s.menuArea[start]), static_cast<size_t>(end - start));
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
            TableLog(ConcatText("MENU message cell out of range:", NumToText(r), NumToText(c)));
            return Text();
        }
        s.messages[r][c] = (n == -kMenuMessageNone) ? 0 : -n;
        return Text();
    }
    if (n > 0 && n != kMenuMessageNone) {
        n = InGrid(r, c) ? s.messages[r][c] : 0;
        return n == 0 ? Text() : TableMessage(n);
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
