// Processor module "b": the judgement of the card and the transaction
// before anything goes to the Polish host: the one track-2 layout the host
// does not take as it comes, the service-code rule, the card check, the
// pre-checks that clear the merchant's floor limit and the local decision.
#include "batch/batch.h"
#include "core/amounts.h"
#include "core/card_range_table.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/pl/proc56.h"
#include "txn/card_parse.h"

namespace nvx {
namespace pl {

namespace {

// Judges the card and the transaction before the host is asked. CardCheckOp takes the service code
// from the track into the shared state; PreCheckOp then uses it, with the last account and the
// counter of local approvals, to decide whether the merchant's floor limit stays. LocalDecisionOp
// comes last, because it reads what both have left, and it leaves the approval source and the host
// decision for the imitated reply.
bool DigitIn(const std::string& code, int32_t i, const char* set) {
    const int32_t c = CharCodeAt(code, i);
    if (c == 0) return false;
    for (const char* p = set; *p; ++p)
        if (c == *p) return true;
    return false;
}

// The separator of a track: "=", else "D".
int32_t SeparatorAt(const std::string& track) {
    const int32_t p = FindText(track, "=");
    return p != 0 ? p : FindText(track, "D");
}

// PreCheckOp builds the name anew for its second call, because SeqNumberFile returns the count in
// the same string.
std::string CounterName() {
    return "B" + MidText(ProcFetch(MerchantLetters), ProcFetchNum(MerchantIndex) + 1, 1);
}

}  // namespace

// An empty code passes, so a keyed card is not held back by this rule. "101" passes, "201" fails
// on its first digit, and "10" fails because the third is missing.
bool ServiceCodeAcceptable(const std::string& code) {
    if (code.empty()) return true;
    return DigitIn(code, 1, "157") && DigitIn(code, 2, "0") && DigitIn(code, 3, "1267");
}

// Applies when the first "=" is at 7 and another follows at p. The first one is taken out and a
// "0" goes in after old position p + 15, so later characters keep their places. With p at 14,
// "591234=567890=" starts as "591234567890=" and the account is its first 12 characters.
void ConvertTrack(std::string& track, std::string& account) {
    if (LeftText(track, 2) != "59" || FindText(track, "=") != 7) return;
    const int32_t p = FindTextFrom(8, track, "=");
    if (p == 0) return;
    track = LeftText(track, 6) + MidText(track, 8, p + 15 - 8 + 1) + "0" + MidTextFrom(track, p + 16);
    account = LeftText(track, p - 2);
}

void CardCheckOp(Call& c) {
    State& st = ModuleState();
    ProcStoreNum(TextLength(c.account), AVSPositionStore);
    std::string account = c.account;
    int32_t index = 0;
    int32_t status = -1;
    BinTableLookup(account, index, status);
    c.bin = ProcFetch(BinRecord);
    // Cleared before the track is looked at, so the code of an earlier card does not stay behind.
    st.serviceCode.clear();
    int32_t result = 0;
    if (!c.track.empty()) {
        std::string t = c.track;
        const int32_t p = SeparatorAt(t);
        // These cards have three extra characters after the separator. The expiry is taken from
        // behind them: "=0002512101" gives "2512", and the shortened copy "=2512101" has its
        // service code at the usual place. The Call's own track is not changed.
        if (MidText(c.bin, 91, 1) == "2" && p > 0) {
            const int32_t expiry = ProcFetchNum(ExpiryField);
            if (expiry != -1)
                PutField(MidText(t, p + 4, 4) + MidTextFrom(GetField(expiry), 5), expiry);
            t = LeftText(t, p) + MidTextFrom(t, p + 4);
        }
        if (MidText(c.bin, 92, 1) != "3") {
            int32_t flag = 1;
            CheckServiceCode(t, flag);
            result = flag;
            if (flag == 0) {
                const int32_t q = SeparatorAt(t);
                if (q > 0) st.serviceCode = MidText(t, q + 5, 3);
            }
        }
    }
    // The answer is the account when the card passes, or else the number CheckServiceCode gave.
    c.out = result != 0 ? NumToText(result) : c.account;
}

// The account kept here is what PreCheckOp and the imitated reply compare with, so both must
// format theirs to 19 places too.
void LastAccountOp(Call& c) {
    State& st = ModuleState();
    st.lastAccount = FormatSignedAmount(c.account, 19);
    if (FindText(ProcFetch(ResponseText), MessageText(MsgNoReply)) > 0 &&
        !ServiceCodeAcceptable(st.serviceCode))
        ProcStore(MessageText(MsgOnline) + " - " + MessageText(MsgServiceCode), ResponseText);
}

void PreCheckOp(Call& c) {
    State& st = ModuleState();
    st.counterRefusal.clear();
    const int32_t floorSlot = BinFloorBase + ProcFetchNum(MerchantIndex);
    if (c.track.empty()) {
        ProcStoreNum(0, floorSlot);
    } else if (!ServiceCodeAcceptable(st.serviceCode)) {
        // The card is not fit for local approval, so the floor limit is cleared. The next branch
        // does the same for a card that comes twice running.
        ProcStoreNum(0, floorSlot);
    } else if (st.lastAccount == FormatSignedAmount(c.account, 19) && TextLength(c.track) > 3) {
        ProcStoreNum(0, floorSlot);
    } else {
        std::string counter = CounterName();
        std::string second;
        // The counter of local approvals decides whether this one goes to
        // the host: one that cannot be read or begun again approves
        // nothing locally, and the local decision refuses the request with
        // its answer.
        bool counted = SeqNumberFile(counter, second, 0);
        // A count ending in 7 sends this one to the host and begins the count again.
        if (counted && RightText(counter, 1) == "7") {
            ProcStoreNum(0, floorSlot);
            std::string again = CounterName();
            std::string none;
            counted = SeqNumberFile(again, none, 1);
        }
        if (!counted) {
            ProcStoreNum(0, floorSlot);
            st.counterRefusal = ProcFetch(FileErrorText);
        }
    }
    const std::string amount = GetFieldAmount(ProcFetchNum(AmountField));
    st.floorDecision = CompareAmounts(amount, MidText(c.setup, 48, 3)) > 0 ? 0 : -1;
    ProcStore("0", ResultStatus);
}

// An out of "0" with a text refuses, "1" approves here, and an empty one leaves it to the host.
// The counter's refusal is tested first, so a supplied code cannot get past it.
void LocalDecisionOp(Call& c) {
    State& st = ModuleState();
    const std::string apv = TagValueOrDefault("APV", "");
    const std::string supplied = TagValueOrDefault("Apv", "");
    // Where the service code rules out local approval, "online" takes the place of the supplied
    // code.
    const std::string source = ServiceCodeAcceptable(st.serviceCode) ? std::string() : "online";
    if (!st.counterRefusal.empty()) {
        c.out = "0" + st.counterRefusal;
        st.counterRefusal.clear();
    } else if (st.floorDecision == -1) {
        c.out = "0" + MessageText(MsgAboveLocalLimit);
    } else if (c.request == "C5" && !apv.empty()) {
        st.approvalSource = source.empty() ? apv : source;
        c.out = "1";
    } else if (!supplied.empty()) {
        st.approvalSource = source.empty() ? supplied : source;
        if (c.request == "C1") ProcStore("C5", RequestText);
        c.out = "1";
    } else if (c.request == "C3" || c.request == "CR") {
        std::string account = c.account;
        int32_t index = 0;
        int32_t status = -1;
        BinTableLookup(account, index, status);
        if (TextToNum(MidText(ProcFetch(BinRecord), 123, 3)) == 1) c.out = "1";
    }
    st.hostDecision = c.out.empty() ? -1 : 0;
}

}  // namespace pl
}  // namespace nvx
