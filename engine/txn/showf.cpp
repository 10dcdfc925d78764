/*
 * Builds the field table of a request from its menu entry and lets other modules read it or change
 * one text cell. The entry is found by menu row and column, which come from a search of the
 * enabled-code table or already stand in their slots. Its tags are looked up in the CODES table,
 * so that table has to be loaded before a form is built. Results go into the two grids and into
 * numbered slots shared with the rest of the engine. A heading with "X" first and "K" third is
 * built twice, and the values of the first form are carried into the second by tag.
 */
#include "txn/showf.h"

#include <array>
#include <string>

#include "core/codes_menu_tables.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/program_entries.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/op_data_file.h"
#include "txn/saved_requests.h"

namespace nvx {

namespace {

constexpr int32_t kGridSwitch = 9999;
constexpr int32_t kLoadCodesMode = 99;
constexpr int32_t kMsgFieldKinds = 647;
constexpr int32_t kMsgFirstTxnType = 321;
constexpr int32_t kTxnTypeCount = 8;
// The same number as kGridSwitch but a separate use: here it is the first argument of MenuText,
// not a grid row.
constexpr int32_t kMenuDefinition = 9999;
constexpr int32_t kTableRunMode = 'n';
constexpr const char* kShowfContextTag = "Showf";
constexpr int32_t kParkMode = 0;
constexpr int32_t kTakeBackMode = 1;
constexpr int32_t kTakeBackKeepMode = 2;
constexpr int32_t kProcessorDisabled = 45;  // "-" in the per-entry slot
constexpr int32_t kFirstEntrySlot = 479;
constexpr int32_t kSlotSecondFormG3 = 207;
constexpr int32_t kSlotSecondForm = 206;
constexpr int32_t kSlotSecondFormDefault = 205;
constexpr int32_t kSlotCmFieldShown = 204;

// One static instance serves the program. It is filled between the two passes in Showf and read by
// BuildForm during the second; parkedCount tells how many entries of both arrays count.
struct ShowfState {
    // Values and tags of the first pass of a two-pass form.
    std::array<std::string, kFormRows> parkedValues{};
    std::array<std::string, kFormRows> parkedTags{};
    int32_t parkedCount = 0;
    void reset() { *this = ShowfState(); }
};

ShowfState& State() {
    static ShowfState s;
    return s;
}
void ResetShowf() { State().reset(); }
NVX_REGISTER_RESET(ResetShowf);

// The grids are switched between storing and fetching by the row 9999; the
// form always leaves them fetching.
void GridsStoring() {
    std::string none;
    NumGrid(0, kGridSwitch, 0);
    TextGrid(none, kGridSwitch, 0);
}
// The same call switches back, so the two functions must alternate. A return between them would
// leave the grids storing, and the next FormNum would write a 0 instead of reading.
void GridsFetching() { GridsStoring(); }

void StoreNum(int32_t v, int32_t row, int32_t col) { NumGrid(v, row, col); }
void StoreText(std::string v, int32_t row, int32_t col) { TextGrid(v, row, col); }

// Loads the CODES table from the definition file named in slot 245: one
// record per code, "TAG","label","type","min","max","rest".
void LoadCodes() {
    const std::string name = ProcFetch(BatchFileName);
    int32_t ended = 0;
    for (;;) {
        ReadRequestRecord(name, kSplitStore, ended);
        const std::string code = ProcFetch(RequestText);
        // The end flag is tested before the entry is stored, so a record that arrives together
        // with it is not loaded. A tag of another length than three also ends the load.
        if (ended != 0 || TextLength(code) != 3) break;
        std::string entry = code;
        entry.push_back(static_cast<char>(GetFieldNum(1) & 0xFF));
        // The minimum is kept as one character raised by 80, which BuildForm takes off again: 4 is
        // stored as character 84. Type and maximum are stored as they are.
        entry.push_back(static_cast<char>((GetFieldNum(2) + 80) & 0xFF));
        entry.push_back(static_cast<char>(GetFieldNum(3) & 0xFF));
        entry += GetField(0) + "|" + GetField(4);
        CodesText(entry);
    }
    int32_t closing = 0;
    ReadRequestRecord(std::string(), 2, closing);
    CodesText("~");
}

// Slot of the field kind for the tag's position in message 647 (0: none).
int32_t KindSlot(int32_t k) {
    switch (k) {
        case 1: case 5: case 9: case 53: case 61: case 73: case 109: return ExtraAmountField;
        case 13: case 85: case 89: case 93: return AmountField;
        case 17: case 101: return ExpiryField;
        case 21: case 25: case 97: return AccountField;
        case 29: case 77: case 105: return ApprovalCodeField;
        case 33: case 37: return DateRoleField;
        case 41: return Amount2Field;
        case 49: case 81: return AvsStreetField;
        case 45: case 65: case 69: return AvsPostalField;
        default: return 0;
    }
}

// Finds the code in the enabled-code table; false when absent.
bool FindMenuPosition(const std::string& code) {
    const std::string table = ProcFetch(TxCodeTable);
    // Positions count from 1 and 0 means absent. The two characters after a two-character code are
    // its menu row and column: a code found at 5 has its row in character 7 and its column in
    // character 8.
    const int32_t p = code.empty() ? 0 : FindText(table, code);
    if (p == 0) return false;
    ProcStoreNum(CharCodeAt(table, p + 2), MenuRow);
    ProcStoreNum(CharCodeAt(table, p + 3), MenuColumn);
    return true;
}

// Moves a tagged item "<TAG>value" of field 0 into field n.
void TakeTaggedItem(const std::string& tag, int32_t n) {
    std::string probe = tag;
    const int32_t r = FindTagValue(probe);
    if (r >= -1) return;
    // A result below -1 carries the place of the "<": -8 gives p = 7. The mark "<TAG>" takes five
    // characters, so the value starts at 12 and runs to the next "<" or the end of the field.
    const int32_t p = -(r + 1);
    const std::string f0 = GetField(0);
    const int32_t from = p + 5;
    const int32_t next = FindTextFrom(from, f0, "<");
    const std::string raw = next > 0 ? MidText(f0, from, next - from) : MidTextFrom(f0, from);
    PutField(probe, n);
    // The cut is measured on the text as it stands in field 0, so mark and value both go and the
    // items before and after them close up.
    PutField(LeftText(f0, p - 1) + MidTextFrom(f0, from + TextLength(raw)), 0);
}

// Builds the table from the menu position; returns the field count.
int32_t BuildForm(bool secondPass) {
    ShowfState& st = State();
    const int32_t row = ProcFetchNum(MenuRow);
    const int32_t col = ProcFetchNum(MenuColumn);
    int32_t m = kMenuDefinition;
    const std::string heading = MenuText(m, row, 0);
    m = kMenuDefinition;
    std::string entry = MenuText(m, row, col);

    const int32_t first = CharCodeAt(heading, 1);
    int32_t payment = 0, merchant = 0, procSlot = InstallCode1;
    // Headings that match no branch keep payment 0, merchant 0 and InstallCode1; "C" and "E"
    // change the payment type alone.
    if (first == 'X' && CharCodeAt(heading, 3) == 'K') payment = 5, merchant = 6, procSlot = InstallCode3;
    else if (first == 'D') payment = 2, merchant = 5, procSlot = InstallCode2;
    else if (first == 'G') payment = 3, merchant = 6, procSlot = InstallCode3;
    else if (first == 'C') payment = 1;
    else if (first == 'E') payment = 4;
    // With "-" in the slot of this merchant entry the index stays as it was. For a "D" heading the
    // slot looked at is 479 + 5 = 484.
    if (ProcFetchNum(kFirstEntrySlot + merchant) != kProcessorDisabled) ProcStoreNum(merchant, MerchantIndex);
    ProcStoreNum(payment, PaymentType);
    ProcStoreNum(ProcFetchNum(procSlot), ProcessorCode);

    const std::string code = MidText(entry, 3, 2);
    int32_t type = 0;
    // The first of messages 321 to 328 that contains the code decides the type; 0 remains when
    // none does.
    for (int32_t n = 1; n <= kTxnTypeCount && type == 0 && !code.empty(); ++n)
        if (FindText(MessageText(kMsgFirstTxnType - 1 + n), code) > 0) type = n;
    ProcStoreNum(type, TxnType);

    entry = MidTextFrom(entry, 6);
    const int32_t comma = FindText(entry, ",");
    // The text before the first comma is the message body, the tags follow it. For "SALE,ACT,EXP"
    // p0 is 5 and the tags start at 6; without a comma the start lies past the end and the form
    // has no fields.
    const int32_t p0 = comma == 0 ? TextLength(entry) + 1 : comma;
    ProcStore(LeftText(entry, p0 - 1), MessageBody);
    // Marks every role slot as having no field. 0 would not do, as it is a valid field number. The
    // loop needs these slots to be numbered in one run from AccountField to FirstCmField.
    for (int32_t s = AccountField; s <= FirstCmField; ++s) ProcStoreNum(-1, s);

    // A table request builds its form from the values of the request parked
    // under "TBL": the first names the definition of field 0, the others
    // are the labels.
    const bool tableMode = ProcFetchNum(RunMode) == kTableRunMode;
    std::array<std::string, kFormRows + 1> tableValues{};
    if (tableMode) {
        // Without a parked table request the value list stays empty: the
        // current request's own values (a card number among them) never
        // become labels. When the current request cannot be parked, the
        // table request is not brought back over it.
        std::string tag = kShowfContextTag;
        int32_t mode = kParkMode;
        SaveRequestContext(tag, mode);
        // A failed call replaces the tag with a message text, so an unchanged tag is the sign of
        // success. Tag and mode are set again before each call for that reason.
        if (tag == kShowfContextTag) {
            tag = kContextTagTable;
            mode = kTakeBackKeepMode;
            SaveRequestContext(tag, mode);
            if (tag == kContextTagTable)
                for (int32_t k = 0; k < kFormRows; ++k) tableValues[static_cast<size_t>(k)] = GetField(k);
            // This runs whether or not the table request was found, since the current request is
            // parked by now and must come back.
            tag = kShowfContextTag;
            mode = kTakeBackMode;
            SaveRequestContext(tag, mode);
        } else {
            WriteLog("Table form without its request: " + code);
        }
    }

    const std::string kinds = MessageText(kMsgFieldKinds);
    std::string tagList;
    int32_t firstShown = -1, lastShown = 0, shownCount = 0, n = 0;
    int32_t pos = p0 + 1;
    const int32_t len = TextLength(entry);
    GridsStoring();
    while (pos <= len && n < kFormRows) {
        std::string tag, label, rest, def;
        int32_t ftype = 0, minLen = 0, width = 0;
        // A quoted item is fixed text, tagged with three blanks. In "'Tip',AMT" the closing quote
        // is at 5, and end + 2 = 7 steps over it and the comma. An unclosed quote takes the rest
        // of the entry.
        if (MidText(entry, pos, 1) == "'") {
            const int32_t close = FindTextFrom(pos + 1, entry, "'");
            const int32_t end = close == 0 ? len + 1 : close;
            label = MidText(entry, pos + 1, end - pos - 1);
            tag = "   ";
            ftype = kFieldTypeLabel;
            minLen = width = TextLength(label);
            rest = "0";
            if (GetField(n).empty()) PutField(label, n);
            pos = end + 2;
        } else {
            tag = MidText(entry, pos, 3);
            def = CodesText(tag);
            // The tag from the table request replaces the menu's own only if CODES knows it.
            if (tableMode && n == 0 && TextLength(tableValues[0]) == 3) {
                const std::string known = CodesText(tableValues[0]);
                if (!known.empty()) {
                    tag = tableValues[0];
                    def = known;
                }
            }
            ftype = CharCodeAt(def, 1);
            minLen = CharCodeAt(def, 2) - 80;
            width = CharCodeAt(def, 3);
            const std::string tail = MidTextFrom(def, 4);
            const int32_t bar = FindText(tail, "|");
            label = bar == 0 ? tail : LeftText(tail, bar - 1);
            rest = bar == 0 ? std::string() : MidTextFrom(tail, bar + 1);
            pos += 4;
        }
        if (tableMode) {
            // Value 0 named the definition, so field n takes value n + 1 as its label. The array
            // has one place more than there are rows, so the last row reads an empty text rather
            // than past the end.
            label = tableValues[static_cast<size_t>(n) + 1];
            if (label.empty() && n > 1) ftype = kFieldTypeLabel;
        }
        StoreNum(ftype, n, FormType);
        StoreText(tag, n, FormTag);
        tagList += tag + "|";
        StoreText(rest, n, FormRest);
        if (secondPass && TextLength(tag) == 3 && tag != "   ") {
            for (int32_t k = 0; k < st.parkedCount; ++k) {
                // The first two parked fields must agree in the whole tag, later ones in two
                // characters, so a parked "CM1" can fill "CM2". The first match wins.
                const int32_t cmp = k < 2 ? 3 : 2;
                if (LeftText(st.parkedTags[k], cmp) == LeftText(tag, cmp)) {
                    PutField(st.parkedValues[k], n);
                    break;
                }
            }
        }
        StoreText(label, n, FormLabel);
        int32_t shown = ftype == kFieldTypeLabel ? 0 : -1;
        if (tag != "   ") {
            const int32_t k = FindText(kinds, tag);
            const int32_t slot = KindSlot(k);
            if (slot == AvsPostalField || slot == AvsStreetField) shown = ProcFetchNum(ShownFlagSetting);
            if (slot == AvsPostalField) {
                // The first postal field keeps the slot, whereas for the other kinds a later field
                // replaces an earlier one.
                if (ProcFetchNum(AvsPostalField) == -1) ProcStoreNum(n, AvsPostalField);
            } else if (slot != 0) {
                ProcStoreNum(n, slot);
            } else if (ftype != kFieldTypeDefaultSlot && UpperText(LeftText(tag, 2)) == "CM" && shown != 0 &&
                       ProcFetchNum(FirstCmField) == -1) {
                ProcStoreNum(n, FirstCmField);
                const int32_t c1 = CharCodeAt(code, 1);
                if (ProcFetchNum(kSlotCmFieldShown) == 0 && n <= 1 && (c1 == 'C' || c1 == 'D' || c1 == 'G'))
                    shown = 0;
            }
            // Field 0 is the source of the tagged items, so it is left out as a target.
            if (n > 0) TakeTaggedItem(tag, n);
        }
        StoreNum(minLen, n, FormMinLength);
        StoreNum(width, n, FormWidth);
        StoreNum(shown, n, FormShown);
        // A hidden field gets the row number that the next shown field will also get, as the count
        // rises for shown fields alone.
        StoreNum(shownCount, n, FormRow);
        if (shown != 0) {
            if (firstShown < 0) firstShown = n;
            // Kept as one past the last shown field, so it serves as an upper limit and 0 means
            // that nothing is shown.
            lastShown = n + 1;
            ++shownCount;
        }
        ++n;
    }
    GridsFetching();
    if (pos <= len) WriteLog("Form cut at" + NumToText(kFormRows) + " fields: " + code);
    ProcStoreNum(firstShown < 0 ? 0 : firstShown, FirstEntryField);
    ProcStoreNum(firstShown < 0 ? 0 : firstShown, EntryItem);
    ProcStoreNum(lastShown, ShownFieldLimit);
    if (ProcFetchNum(ConsoleMode) != 0) ProcStoreNum(shownCount, StatusRow);
    // Each full tag takes four characters with its bar, blanks for fixed text included, so the
    // cell of field n starts at 4n + 1.
    ProcStore(tagList, FieldTagCells);
    ProcStore(code, RequestText);
    return n;
}

}  // namespace

int32_t FormNum(int32_t row, int32_t column) { return NumGrid(0, row, column); }

std::string FormText(int32_t row, int32_t column) {
    std::string v;
    TextGrid(v, row, column);
    return v;
}

void SetFormText(int32_t row, int32_t column, const std::string& value) {
    std::string v = value;
    if (column > 0) {
        TextGrid(v, row, -column);  // a negative column stores while fetching
        return;
    }
    // Column 0 has no negative form, so the grids are switched to storing for this one cell and
    // back again.
    GridsStoring();
    TextGrid(v, row, column);
    GridsFetching();
}

void Showf(int32_t& mode) {
    ShowfState& st = State();
    if (mode == kLoadCodesMode) {
        LoadCodes();
        mode = 0;
        return;
    }
    int32_t runMode = mode;
    // Raising by 3 turns -3 into 0 and -4 into -1. If the code is not in the table, the caller
    // gets the raised mode back and no form is built.
    if (mode < -2) {
        mode += 3;
        runMode = mode;
        if (!FindMenuPosition(ProcFetch(RequestText))) return;
    }
    bool secondPass = false;
    for (;;) {
        const int32_t n = BuildForm(secondPass);
        int32_t m = kMenuDefinition;
        const std::string heading = MenuText(m, ProcFetchNum(MenuRow), 0);
        const bool twoPass = CharCodeAt(heading, 1) == 'X' && CharCodeAt(heading, 3) == 'K';
        // The test on secondPass limits the loop to two rounds, even if the second menu heading is
        // of the same kind.
        if (twoPass && !secondPass) {
            st.parkedCount = n;
            // Values and tags are copied before ClearFieldSlots empties the fields. FormText can
            // read here because BuildForm leaves the grids fetching, and n is at most kFormRows,
            // so the arrays hold it.
            for (int32_t k = 0; k < n; ++k) {
                st.parkedValues[k] = GetField(k);
                st.parkedTags[k] = FormText(k, FormTag);
            }
            const std::string code = ProcFetch(RequestText);
            ClearFieldSlots();
            ProcStore(std::string(), TxnStatus);
            // The second character of the code picks the next form: "3" reads slot 207, "1" goes
            // straight to the default in 205, others read 206. An empty slot also falls back to
            // 205.
            const int32_t second = CharCodeAt(code, 2);
            std::string next = second == '3' ? ProcFetch(kSlotSecondFormG3)
                               : second == '1' ? std::string()
                                               : ProcFetch(kSlotSecondForm);
            if (next.empty()) next = ProcFetch(kSlotSecondFormDefault);
            ProcStore(next, RequestText);
            if (!FindMenuPosition(next)) {
                ProcStoreNum(n, FieldCount);
                break;
            }
            secondPass = true;
            continue;
        }
        st.parkedCount = 0;
        ProcStoreNum(n, FieldCount);
        break;
    }
    mode = runMode;
}

// Start-up loads the field definitions through the form routine.
NVX_REGISTER_FORM_ROUTINE(Showf);

}  // namespace nvx
