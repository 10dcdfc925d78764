// Processor module "Q": which fleet card an account is and how long it must
// be (`CardTypeCheck`), the account rewritten with the help of the track
// (`TransactionChecks`), and the fleet prompts the entry dialogue asks (`EntryMethod`).
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fleet/proc39.h"

namespace nvx {
namespace fleetq {

namespace {

// A digit of a text as the character code minus that of "0" (a position
// past the end counts as code 0).
int32_t DigitAt(const std::string& t, int32_t i) { return CharCodeAt(t, i) - '0'; }

// A position past the end has code 0, which matches nothing because the loop stops at the set's
// own terminator.
bool CharIn(const std::string& t, int32_t i, const char* set) {
    const int32_t c = CharCodeAt(t, i);
    for (const char* p = set; *p; ++p)
        if (c == static_cast<unsigned char>(*p)) return true;
    return false;
}

}  // namespace

// Lengthens the account with a prefix chosen by its length and leading digits, then stores kind
// and length. An account that fits no branch goes out unchanged and leaves the result slots
// untouched.
void CardIdentifyOp(Call& c) {
    std::string a = ProcFetch(CardRouting);
    // Taken before any prefix is added, so the 3062 test below sees the original digits: a
    // 15-digit 3062 account goes out behind 7070 yet gets kind 14.
    const int32_t p3 = TextToNum(LeftText(a, 3));
    const int32_t p4 = TextToNum(LeftText(a, 4));
    int32_t length = TextLength(a);
    int32_t prefix = 0;
    int32_t kind = 0;
    int32_t second = 0;
    // Accounts of 34 and 37 never take the fleet rewrites below.
    if (CharCodeAt(a, 1) == '3' && CharIn(a, 2, "47")) length = 16;
    if (CharCodeAt(a, 1) != '4' && length == 13) {
        length = 19;
        a = "690046" + a;
    } else if (length == 14) {
        // "001" gives 7601, "002" and "003" give 7602, "005" gives 7603; "004" keeps its 14
        // characters without a prefix.
        if (p3 == 1) {
            length = 18;
            prefix = 7601;
        } else if (p3 <= 3) {
            length = 18;
            prefix = 7602;
        } else if (p3 == 5) {
            length = 18;
            prefix = 7603;
        }
    } else if (length == 15) {
        if (CharCodeAt(a, 1) == '8' && CharCodeAt(a, 2) >= '5') {
            length = 19;
            prefix = 7088;
        } else {
            length = 14;
            prefix = 7070;
        }
    } else if (length == 19 && LeftText(a, 4) == "7070") {
        kind = 5;
        second = 14;
    } else {
        c.out = a;
        return;
    }
    if (prefix != 0) a = TrimLeftText(NumToText(prefix)) + a;
    // This test and the next read the account with its prefix: 7601 to 7603 give kind 5, 690046
    // gives 13.
    if (TextToNum(LeftText(a, 2)) == 76) {
        kind = 5;
        second = 14;
    } else if (TextToNum(LeftText(a, 3)) == 690) {
        kind = 13;
    } else if (p4 == 3062) {
        kind = length;
    }
    const std::string other = ProcFetch(CardName);
    // Only the account is replaced here; kind and length stay as worked out for the old one.
    if (LeftText(a, 5) == "70703" && CharIn(a, 6, "47") && LeftText(a, 6) != LeftText(other, 6))
        a = other;
    c.out = a;
    if (kind != 0) ProcStoreNum(kind, ResultStatus);
    ProcStoreNum(second, Result3);
    ProcStoreNum(length, AVSPositionStore);
    ProcStoreNum(0, Result5);
}

// The answer stays empty unless the merchant index is 4; without track 2 it is the routing account
// as it stands.
void CardCleanUpOp(Call& c) {
    if (ProcFetchNum(MerchantIndex) != 4) return;
    const std::string t = ProcFetch(Track2Text);
    c.out = ProcFetch(CardRouting);
    if (t.empty()) return;
    std::string& out = c.out;
    const int32_t length = TextLength(out);
    const bool specialForm = LeftText(out, 5) == "70703" && CharIn(out, 6, "47");
    // Takes off the 690046 that CardIdentifyOp puts on: 19 characters become 13.
    if (length > 16 && LeftText(t, 2) == "69") {
        out = MidTextFrom(out, 7);
    } else if (length == 14 && LeftText(out, 4) == "7070") {
        if (!specialForm) out = MidTextFrom(out, 5);
        // Dropping four of 14 characters leaves 10, and five from the track make 15.
        if (TextLength(t) == 37) out += MidText(t, 32, 5);
    } else if (length == 19 && LeftText(out, 2) == "76") {
        out = MidText(out, 5, 14);
    } else if (length > 16 && LeftText(out, 1) == "7") {
        if (!specialForm) out = MidTextFrom(out, 5);
    }
}

// Reduces the card rules to q, whose bits 1 and 2 steer "*" and "@", and x, which steers "X". With
// q 3, x 0, a device and type "MC", the second list becomes "*@X".
void FleetPromptOp(Call& c) {
    int32_t q = 0;
    int32_t x = 0;
    std::string a83 = ProcFetch(FleetPromptA);
    std::string a84;
    std::string a85 = ProcFetch(RefusedMethodLetters);
    const std::string t = ProcFetch(Track2Text);
    const std::string account = GetField(ProcFetchNum(AccountField));
    const std::string& type = c.cardType;
    const bool weQu = type == "QU" || type == "WE";
    if (type == "TE" || type == "VO") {
        std::string list = "cMI";
        // The call swaps the tag name in list for its value; an empty value counts as "30", so q
        // is 3 and x 0.
        const int32_t field = FindTagValue(list);
        if (field > 0 && type == "VO") {
            const std::string v = list.empty() ? std::string("30") : list;
            q = DigitAt(v, 1);
            x = DigitAt(v, 2);
        } else if (!t.empty()) {
            const int32_t p = type == "VO" ? 25 : 30;
            q = DigitAt(t, p);
            x = DigitAt(t, p + 1);
        } else {
            q = 3;
        }
    } else if ((type == "MC" && McFleetAccount(account)) || type == "AP" || type == "PH") {
        q = 3;
    } else if (type == "FL") {
        // An eighth digit 1 with a ninth digit 2 gives 3, which sets both bits.
        q = DigitAt(account, 8) + (CharCodeAt(account, 9) == '2' ? 2 : 0);
    } else if (weQu) {
        // A 690046 prefix moves the sixth digit of a 13-digit account to position 12.
        const int32_t at = TextLength(account) == 19 ? 12 : 6;
        q = CharCodeAt(account, at) == '1' ? 0 : 3;
        if (!t.empty() && CharCodeAt(t, 27) == '0') x = 1;
    }
    const bool device = ProcFetchNum(PinPadMode) == -1;
    const std::string plus = weQu && t.empty() ? "+" : "";
    if ((q & 1) == 0) {
        // Replaces the stored list, while the "@" below is appended to what is there.
        a83 = "*";
        if (device) a85 = "*" + plus;
    } else if (device) {
        a84 = "*" + plus;
    }
    if ((q & 2) == 0) {
        a83 += "@";
        a85 += "@";
    } else if (device) {
        a84 += "@";
    }
    if (x != 0)
        a85 += "X";
    else
        a84 += "X";
    ProcStore(a83, FleetPromptA);
    // The second and third lists share their slots with the entry-method
    // letters of the card modules.
    ProcStore(a84, EntryMethodLetters);
    ProcStore(a85, RefusedMethodLetters);
}

}  // namespace fleetq
}  // namespace nvx
