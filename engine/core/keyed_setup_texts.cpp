/*
 * Keeps the merchant setup in one process-wide state object and serves each table through a
 * function that both stores and fetches. For the keyed texts and per-entry tables the sign of the
 * first argument chooses, and the stored value comes from the ResultText slot, so the caller must
 * fill that slot first. The grids instead have a store mode that stays on until it is toggled
 * again. Keyed texts share one string, with a place map that the first fetch after a store
 * rebuilds. The registered reset empties all of it and turns both store modes off.
 */
#include "core/keyed_setup_texts.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace nvx {
namespace {

constexpr int32_t kEntries = 12;
constexpr int32_t kKinds = 3;
constexpr int32_t kVariants = 2;
constexpr int32_t kGridRows = 21;
constexpr int32_t kNumColumns = 5;
constexpr int32_t kTextColumns = 3;
// The two runs start 12 slots apart, so n from 0 to 11 stays within its own run: 479 to 490 and
// 491 to 502.
constexpr int kFirstProcessorSlot = 479;
constexpr int kSecondProcessorSlot = 491;

using TextTable = std::array<std::array<std::array<Text, kEntries>, kVariants>, kKinds>;

struct KeyedSetupState {
    // The entries stand back to back, each a NUL, a section byte, an item byte and the text up to
    // the next NUL or the end.
    Text keyed;
    // Where a search finds each key in keyed, made again after a store: the
    // module of every record of a batch pass reads its setup items here
    // several times, and keyed holds every item of the setup.
    std::unordered_map<uint32_t, size_t> places;
    bool placed = false;
    // Indexed entry first, then kind and variant, whereas the text tables take the entry last.
    std::array<std::array<std::array<int32_t, kVariants>, kKinds>, kEntries> ints{};
    TextTable tableA;
    TextTable tableB;
    std::array<std::array<int32_t, kNumColumns>, kGridRows> numGrid{};
    bool numStoring = false;
    std::array<std::array<Text, kTextColumns>, kGridRows> textGrid;
    bool textStoring = false;

    void reset() { *this = KeyedSetupState{}; }
};

KeyedSetupState& state() {
    static KeyedSetupState s;
    return s;
}

void ResetKeyedSetupTexts() { state().reset(); }
NVX_REGISTER_RESET(ResetKeyedSetupTexts);

// Callers keep indices within the tables; one outside is logged and reads as
// empty or 0 instead of touching memory outside the table.
bool IndexFits(int32_t i, int32_t size, const char* what) {
    if (i >= 0 && i < size) return true;
    WriteLog(ConcatText("index out of range: ", what, NumToText(i)));
    return false;
}

Text SetupText(TextTable& table, int32_t a, int32_t kind, int32_t variant) {
    if (kind < 0 || kind >= kKinds || variant < 0 || variant >= kVariants) return Text();
    if (a >= 0) {
        return IndexFits(a, kEntries, "SetupText") ? table[kind][variant][a] : Text();
    }
    // Entry 0 has no negative form, so stores are shifted by one: a = -1 is entry 0 and a = -12 is
    // entry 11. Adding 1 before negating also keeps the lowest int32_t from overflowing.
    const int32_t e = -(a + 1);
    if (IndexFits(e, kEntries, "SetupText")) table[kind][variant][e] = ProcFetch(ResultText);
    return Text();
}

// Where a search of keyed finds each key: the first NUL followed by the
// key's two bytes (a key byte may be a NUL itself), by those two bytes.
void PlaceItems(KeyedSetupState& s) {
    s.places.clear();
    // Each search resumes one byte after the last NUL, so NUL key bytes are tried as starts too,
    // and try_emplace keeps the first place of a key. Both match what a plain search of keyed
    // would find. Section 2, item 3 is filed under 2 * 256 + 3 = 515.
    for (size_t at = s.keyed.find('\0'); at != Text::npos && at + 2 < s.keyed.size();
         at = s.keyed.find('\0', at + 1))
        s.places.try_emplace(static_cast<unsigned char>(s.keyed[at + 1]) * 256u +
                                 static_cast<unsigned char>(s.keyed[at + 2]),
                             at);
    s.placed = true;
}

}  // namespace

// Section and item are cut to their low 8 bits, so item 256 is the same as item 0. A fetch of an
// unknown key gives an empty text; a store returns the three-byte key, not the value.
Text KeyedText(int32_t a, int32_t b) {
    auto& s = state();
    Text key(1, '\0');
    key.push_back(static_cast<char>(static_cast<uint32_t>(a < 0 ? -a : a) & 0xFF));
    key.push_back(static_cast<char>(static_cast<uint32_t>(b) & 0xFF));
    size_t found = Text::npos;
    if (a > 0) {
        if (!s.placed) PlaceItems(s);
        const auto place = s.places.find(static_cast<unsigned char>(key[1]) * 256u +
                                         static_cast<unsigned char>(key[2]));
        if (place != s.places.end()) found = place->second;
    } else {
        found = s.keyed.find(key);
    }
    size_t end = s.keyed.size();
    if (found != Text::npos) {
        // The search for the end starts after the three key bytes, because a section or item byte
        // of 0 would otherwise be taken for the next entry.
        const size_t next = s.keyed.find('\0', found + 3);
        if (next != Text::npos) end = next;
    }
    if (a > 0) return found == Text::npos ? Text() : s.keyed.substr(found + 3, end - found - 3);
    Text value = ProcFetch(ResultText);
    // Item texts hold no NUL: it separates the entries.
    value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
    // The old entry goes before the new one is appended, since searches stop at the first match
    // and would keep returning the old text.
    if (found != Text::npos) s.keyed.erase(found, end - found);
    s.keyed += key;
    s.keyed += value;
    // The erase and the append shift positions, so the map must not be used again until it is
    // rebuilt.
    s.placed = false;
    return key;
}

int32_t SmallIntTable(int32_t a, int32_t kind, int32_t variant) {
    auto& s = state();
    if (kind < 0 || kind >= kKinds || variant < 0 || variant >= kVariants) return 0;
    if (a >= 0) return IndexFits(a, kEntries, "SmallIntTable") ? s.ints[a][kind][variant] : 0;
    const int32_t e = -(a + 1);
    if (IndexFits(e, kEntries, "SmallIntTable")) s.ints[e][kind][variant] = ProcFetchNum(ResultText);
    return 0;
}

Text SetupTextTableA(int32_t a, int32_t kind, int32_t variant) {
    return SetupText(state().tableA, a, kind, variant);
}

Text SetupTextTableB(int32_t a, int32_t kind, int32_t variant) {
    return SetupText(state().tableB, a, kind, variant);
}

// In store mode the value is written and handed back; otherwise it is ignored and the cell is
// returned. An index outside the grid gives the value back when storing and 0 when fetching.
int32_t NumGrid(int32_t value, int32_t row, int32_t column) {
    auto& s = state();
    if (row == kGridModeSwitch) {
        s.numStoring = !s.numStoring;
        return value;
    }
    if (!IndexFits(row, kGridRows, "NumGrid row") || !IndexFits(column, kNumColumns, "NumGrid column")) {
        return s.numStoring ? value : 0;
    }
    if (s.numStoring) {
        s.numGrid[row][column] = value;
        return value;
    }
    return s.numGrid[row][column];
}

Text TextGrid(Text& variable, int32_t row, int32_t column) {
    auto& s = state();
    if (row == kGridModeSwitch) {
        s.textStoring = !s.textStoring;
        return variable;
    }
    const int32_t col = column < 0 ? -column : column;
    if (!IndexFits(row, kGridRows, "TextGrid row") || !IndexFits(col, kTextColumns, "TextGrid column")) {
        return variable;
    }
    // A negative column stores whatever the mode, so -2 writes column 2. Column 0 has no negative
    // form and can be written only in store mode.
    if (!s.textStoring && column >= 0) {
        variable = s.textGrid[row][column];
    } else {
        s.textGrid[row][col] = variable;
    }
    return variable;
}

Text TxCodeMapping(int32_t n, int32_t flag) {
    const int slot = (flag == 0 ? kFirstProcessorSlot : kSecondProcessorSlot) + n;
    if (slot < kFirstSlot || slot > kLastSlot) return "XX";
    const int32_t p = ProcFetchNum(slot);
    Text key = ConcatText("|", ProcFetch(RequestText));
    key.push_back(static_cast<char>(static_cast<uint32_t>(p) & 0xFF));
    const Text map = ProcFetch(TxCodeMap);
    const int32_t at = FindText(map, key);
    if (at == 0) return "XX";
    // The value begins four characters after the match, which fits a bar, a two-character
    // operation code and the processor byte. It runs to the next byte 1, or to the end of the map.
    Text rest = MidTextFrom(map, at + 4);
    const int32_t end = FindText(rest, Text(1, '\1'));
    return end > 0 ? LeftText(rest, end - 1) : rest;
}

}  // namespace nvx
