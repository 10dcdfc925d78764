#include "txn/card_parse.h"

#include <utility>
#include <vector>

#include "core/amounts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {

namespace {

// Texts shorter than this are no card data.
constexpr int32_t kShortestSwipe = 20;
// A track-2 text shorter than this next to a track 1 is noise.
constexpr int32_t kShortestTrackTwo = 10;
// Track 1 ends within the last eleven characters of the text.
constexpr int32_t kEndSentinelWindow = 10;
// Below this position of ";" the text before it cannot hold a track 1.
constexpr int32_t kShortestTrackOne = 18;
constexpr int32_t kNoField = -1;
constexpr int32_t kCodeQ = 'Q';

using Misread = std::pair<char, char>;

// Readers working under another keyboard layout deliver these bytes for the
// track characters; the order matters.
const std::vector<Misread>& MisreadTable() {
    static const std::vector<Misread> table = {
        {'\xA4', ';'}, {'\xA5', ';'}, {'_', '?'}, {'\xA8', '='}, {'&', '^'},
        {'\x90', '?'}, {'\x82', '/'}, {'`', '='}, {'\x99', ';'},
    };
    return table;
}

void RepairMisreads(std::string& text) {
    std::vector<Misread> table = MisreadTable();
    // A reader that sends 0x90 for "?" sends "?" for "^".
    if (text.find('\x90') != std::string::npos) table.insert(table.begin(), {'?', '^'});
    bool replaced = false;
    for (size_t i = 0; i < table.size(); ++i) {
        // A genuine "&" (in a name) is only taken for "^" in a text that
        // showed other misreads.
        if (i == 4 && !replaced) continue;
        for (char& c : text) {
            if (c == table[i].first) {
                c = table[i].second;
                replaced = true;
            }
        }
    }
}

bool Contains(const std::string& t, const std::string& p) { return FindText(t, p) > 0; }

std::string WithoutBlanks(const std::string& t) {
    std::string out;
    for (char c : t)
        if (c != ' ') out += c;
    return out;
}

void ReplaceFirst(std::string& t, char from, char to) {
    size_t p = t.find(from);
    if (p != std::string::npos) t[p] = to;
}

void DropFinalChar(std::string& t, char c) {
    if (!t.empty() && t.back() == c) t.pop_back();
}

// The last "?" among the last eleven characters ends the text; then garbage
// between the tracks (or an empty track 1) goes.
void CutAtEndSentinel(std::string& text) {
    if (!Contains(text, "?")) return;
    const int32_t n = TextLength(text);
    for (int32_t q = n; q >= 1 && q >= n - kEndSentinelWindow; --q) {
        if (MidText(text, q, 1) == "?") {
            text = LeftText(text, q);
            break;
        }
    }
    const int32_t first = FindText(text, "?");
    const int32_t p = FindText(text, ";");
    if (first == TextLength(text) || p == 0) return;
    const bool emptyTrackOne = MidText(text, 2, p - 3).find_first_not_of(' ') == std::string::npos;
    if (p < kShortestTrackOne || emptyTrackOne) {
        text = MidTextFrom(text, p + 1);
    } else {
        text = LeftText(text, first) + MidTextFrom(text, p);
    }
}

bool ProcessorTakesTrackOne() {
    const int32_t code = ProcFetchNum(ProcessorCode);
    if (code <= 0 || code > 255) return false;
    return Contains(MessageText(MsgTrackOneProcessors), std::string(1, static_cast<char>(code)));
}

struct Tracks {
    std::string account;  // track 1
    std::string track2;
    std::string extra;
    std::string name;
    int32_t error = 0;
};

// Splits the cleaned text at separator s into track 1, track 2 and the
// data after them.
void SplitAtSeparator(std::string& text, int32_t s, Tracks& r) {
    r.track2 = MidTextFrom(text, s + 1);
    if (s > 1 && MidText(text, s - 1, 1) == "?") --s;
    r.account = LeftText(text, s - 1);
    int32_t c = FindText(r.account, "^");
    if (c == 0) {
        r.extra = r.track2;
        r.track2 = r.account;
        r.account.clear();
        r.name.clear();
        return;
    }
    if (LeftText(r.account, 1) == "A") {
        // Format A carries the name first: swap the two fields.
        int32_t c2 = FindTextFrom(c + 1, r.account, "^");
        std::string first = MidText(r.account, 2, c - 2);
        std::string second =
            c2 > 0 ? MidText(r.account, c + 1, c2 - c - 1) : MidTextFrom(r.account, c + 1);
        std::string rest = c2 > 0 ? MidTextFrom(r.account, c2) : std::string();
        r.account = "B" + second + "^" + first + rest;
        text = r.account + ";" + r.track2;
        c = FindText(r.account, "^");
    }
    if (TextLength(r.track2) < kShortestTrackTwo) r.track2.clear();
    const int32_t c2 = FindTextFrom(c + 1, r.account, "^");
    if (r.track2.empty()) {
        if (ProcessorTakesTrackOne()) {
            if (RightText(text, 1) != "?") text += "?";
            r.track2 = MidText(r.account, 2, c - 2) + "=" +
                       (c2 > 0 ? MidTextFrom(r.account, c2 + 1) : std::string());
        } else {
            r.error = MsgTrackTwoRequired;
        }
    }
    if (c2 > 0) {
        r.name = MidText(r.account, c + 1, c2 - c - 1);
    } else {
        int32_t eq = FindTextFrom(c + 1, r.account, "=");
        if (eq > 0) {
            r.name = MidText(r.account, c + 1, eq - c - 1);
        } else {
            r.name = MidTextFrom(r.account, c + 1);
            if (r.error == 0) r.error = MsgCardNotAccepted;
        }
    }
}

void ParseCleanText(std::string& text, Tracks& r) {
    while (!text.empty() && (text[0] == ';' || text[0] == '%' || text[0] == '?')) text.erase(0, 1);
    size_t dd = text.find(";;");
    if (dd != std::string::npos) text.erase(dd, 1);
    DropFinalChar(text, ';');
    CutAtEndSentinel(text);

    r.track2 = text;
    int32_t s = FindText(text, ";");
    if (s == 0) s = FindText(text, "?");
    if (s == 0) s = FindText(text, "\xA5");
    text = UpperText(text);
    if (s == 0 && Contains(text, "^") && !text.empty() &&
        (text[0] == 'A' || text[0] == 'B' || text[0] == '0')) {
        if (ProcFetchNum(InstallCode1) != kCodeQ && Contains(text, "=")) text.erase(0, 1);
        s = TextLength(text) + 1;
    }
    if (s > 0) SplitAtSeparator(text, s, r);

    const int32_t semi = FindText(r.track2, ";");
    if (semi >= 2) {
        r.extra = MidTextFrom(r.track2, semi + 1);
        r.track2 = LeftText(r.track2, semi - 1);
    }
}

void FinishTrackTwo(Tracks& r) {
    if (!r.track2.empty()) {
        r.track2 = WithoutBlanks(r.track2);
        DropFinalChar(r.track2, '?');
        // Some readers deliver the separator as "D".
        ReplaceFirst(r.track2, 'D', '=');
        if (!Contains(r.track2, "=")) {
            r.error = MsgCardNotAccepted;
        } else {
            int32_t flag = 0;
            CheckServiceCode(r.track2, flag);
            if (flag != 0) r.error = flag;
        }
    }
    if (!r.extra.empty()) {
        DropFinalChar(r.extra, '?');
        for (char& c : r.track2)
            if (c == 'D') c = '=';
    }
}

int32_t Flag(const std::string& t) { return t.empty() ? 0 : -1; }

// Parsing the card data of the current request (mode -2) from the expiry
// field's fifth character on, or from the debit form's card field.
std::string CardDataOfRequest(int32_t& expiryField) {
    expiryField = ProcFetchNum(ExpiryField);
    if (expiryField != kNoField) return MidTextFrom(GetField(expiryField), 5);
    if (ProcFetchNum(LinkMode) == LinkKind::Debit) return GetField(ProcFetchNum(FieldCount) + 3);
    return std::string();
}

}  // namespace

void ParseSwipe(std::string& text, int32_t& mode) {
    Tracks r;
    int32_t expiryField = kNoField;
    const bool fromRequest = mode == kSwipeFromExpiryField;
    if (fromRequest) text = CardDataOfRequest(expiryField);

    if (TextLength(text) < kShortestSwipe) {
        if (!text.empty()) r.error = MsgCardDataRefused;
    } else {
        RepairMisreads(text);
        if (mode == kSwipeRemapOnly) return;
        ParseCleanText(text, r);
        FinishTrackTwo(r);
    }

    if (fromRequest && expiryField != kNoField)
        PutField(LeftText(GetField(expiryField), 4) + text, expiryField);
    if (r.error != 0)
        mode = r.error;
    else
        mode = (!r.account.empty() || !r.track2.empty()) ? -1 : 0;
    ProcStoreNum(Flag(r.account), Track1Present);
    ProcStoreNum(Flag(r.track2), Track2Present);
    ProcStoreNum(Flag(r.extra), TrackExtraPresent);
    ProcStore(r.account, Track1Text);
    ProcStore(r.track2, Track2Text);
    ProcStore(r.extra, TrackExtraText);
    ProcStore(r.name, CardholderName);
}

void CheckServiceCode(const std::string& track2, int32_t& flag) {
    int32_t p = FindText(track2, "=");
    if (p == 0) p = FindText(track2, "D");
    if (p == 0) {
        flag = 0;
        return;
    }
    // The third digit of the service code, after YYMM and two digits.
    const std::string use = MidText(track2, p + 7, 1);
    if (use == "3") {
        flag = MsgAtmCardOnly;
        return;
    }
    if (flag == 0) return;
    const bool cashCode = ProcFetch(RequestText) == "C8";
    const bool amount = AmountSign(GetFieldAmount(ProcFetchNum(ExtraAmountField))) != 0;
    if (use == "4" && !cashCode)
        flag = MsgCardDataRefused;
    else if (use == "2" && cashCode)
        flag = MsgCardDataRefused;
    else if ((use == "2" || use == "4" || use == "7") && amount)
        flag = MsgCardDataRefused;
    else
        flag = 0;
}

}  // namespace nvx
