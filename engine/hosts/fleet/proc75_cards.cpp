// Processor module "u": which card a number is when its magnetic data left
// out a fleet or private-label prefix (`CardTypeCheck`), and which fleet
// prompts the clerk or the PIN pad asks for (`EntryMethod`).
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fleet/proc75.h"

namespace nvx {
namespace proc75 {

namespace {

// A digit as the character code minus that of "0"; a position past the end
// counts as code 0, so it reads as a value the bit tests still take.
int32_t DigitAt(const std::string& t, int32_t i) { return CharCodeAt(t, i) - '0'; }

bool StartsWith(const std::string& t, const char* prefix) {
    return LeftText(t, static_cast<int32_t>(std::char_traits<char>::length(prefix))) == prefix;
}

// The ranges whose cards always take the vehicle and odometer prompts,
// whatever card type the range table gave them.
bool FleetRange(const std::string& n) {
    for (const char* p : {"60158", "707685", "707943", "70764", "0000", "708000", "70791"})
        if (StartsWith(n, p)) return true;
    return LeftText(n, 6) >= "708885" && LeftText(n, 9) < "708889993";
}

}  // namespace

void CardClassOp(Call& c) {
    std::string n = ProcFetch(CardRouting);
    int32_t length = TextLength(n);
    const int32_t f3 = TextToNum(LeftText(n, 3));
    const int32_t f4 = TextToNum(LeftText(n, 4));
    int32_t prefix = 0;
    int32_t kind = 0;
    int32_t extra = 0;
    if (length == 13 && LeftText(n, 1) != "4") {
        length = 19;
        n = "690046" + n;
    } else if (length == 14) {
        if (f3 == 1) {
            length = 18;
            prefix = 7601;
        } else if (f3 <= 3) {
            length = 18;
            prefix = 7602;
        } else if (f3 == 5) {
            length = 18;
            prefix = 7603;
        }
    } else if (length == 15) {
        if (CharCodeAt(n, 1) == '8' && CharCodeAt(n, 2) >= '5') {
            length = 19;
            prefix = 7088;
        } else if (CharCodeAt(n, 1) != '3') {
            length = 14;
            prefix = 7070;
        }
    } else if (length == 19 && LeftText(n, 4) == "7070") {
        kind = 5;
        extra = 14;
    } else if (length != 13) {
        c.work = n;
        return;
    }
    if (prefix != 0) n = TrimLeftText(NumToText(prefix)) + n;
    if (TextToNum(LeftText(n, 2)) == 76) {
        kind = 5;
        extra = 14;
    } else if (TextToNum(LeftText(n, 3)) == 690) {
        kind = 13;
    } else if (f4 == 3062 || (f3 > 340 && f3 < 349) || (f3 > 370 && f3 < 379) ||
               (f3 > 300 && f3 < 399)) {
        kind = length;
    }
    const std::string name = ProcFetch(CardName);
    if (LeftText(n, 5) == "70703" && (CharCodeAt(n, 6) == '4' || CharCodeAt(n, 6) == '7') &&
        LeftText(n, 6) != LeftText(name, 6))
        n = name;
    c.work = n;
    ProcStoreNum(kind, ResultStatus);
    ProcStoreNum(extra, Result3);
    ProcStoreNum(length, AVSPositionStore);
    ProcStoreNum(0, Result5);
}

void FleetPromptOp(Call& c) {
    int32_t p1 = 0;
    int32_t p2 = 0;
    std::string a = ProcFetch(FleetPromptA);
    std::string b;
    // The second and third prompt lists share their slots with the
    // entry-method letters of the card modules.
    std::string cc = ProcFetch(RefusedMethodLetters);
    std::string t = ProcFetch(Track2Text);
    const std::string n = GetField(ProcFetchNum(AccountField));
    const std::string& ct = c.cardType;
    const bool weQu = ct == "QU" || ct == "WE";
    if (ct == "TE" || ct == "VO") {
        std::string list = "cMI";
        const int32_t i = FindTagValue(list);
        if (ct == "VO" && i >= 1) {
            t = GetField(i);
            if (t.empty()) t = "30";
            p1 = DigitAt(t, 1);
            p2 = DigitAt(t, 2);
        } else if (!t.empty()) {
            const int32_t p = ct == "VO" ? 25 : 30;
            p1 = DigitAt(t, p);
            p2 = DigitAt(t, p + 1);
        } else {
            p1 = 3;
        }
    } else if (ct == "VI" && LeftText(n, 6) == "471531") {
        p1 = 3;
    } else if (FleetRange(n)) {
        p1 = 3;
    } else if (ct == "MC" && LeftText(n, 4) >= "5567" && LeftText(n, 3) < "557") {
        p1 = 3;
    } else if (ct == "AP" || ct == "PH") {
        p1 = 3;
    } else if (ct == "FL") {
        p1 = DigitAt(n, 8) + (CharCodeAt(n, 9) == '2' ? 2 : 0);
    } else if (weQu) {
        const int32_t at = TextLength(n) == 19 ? 12 : 6;
        p1 = CharCodeAt(n, at) == '1' ? 0 : 3;
        if (!t.empty() && CharCodeAt(t, 27) == '0') p2 = 1;
    }
    const bool device = ProcFetchNum(PinPadMode) == -1;
    const std::string plus = weQu && t.empty() ? "+" : "";
    if ((p1 & 1) != 0) {
        if (device) b = "*" + plus;
    } else {
        a = "*";
        if (device) {
            cc = "*" + plus;
            b.clear();
        }
    }
    if ((p1 & 2) != 0) {
        if (device) b += "@";
    } else {
        a += "@";
        cc += "@";
    }
    if (p2 != 0)
        cc += "X";
    else
        b += "X";
    ProcStore(a, FleetPromptA);
    ProcStore(b, EntryMethodLetters);
    ProcStore(cc, RefusedMethodLetters);
    c.work = t;
}

}  // namespace proc75
}  // namespace nvx
