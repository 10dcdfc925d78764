// Processor module "a": what the module judges before anything goes to the
// host. The card check names a refusal by its message number; the
// pre-checks leave their findings (start date, issue number, cash back on
// Amex) for the local decision, which refuses, approves below a limit, or
// lets the request go to the host.
#include "core/amounts.h"
#include "core/card_range_table.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/uk/labelled_settle.h"
#include "hosts/uk/proc55.h"
#include "platform/clock.h"
#include "txn/card_parse.h"

namespace nvx {
namespace uk {

namespace {

// A card counts as keyed here when the Track2Text slot is empty; the keyed-only rules in
// CardTypeOp, PreCheckOp and PointOfSaleOp all hang on this one test.
bool NoTrack() { return ProcFetch(Track2Text).empty(); }

std::string Refused(int32_t message) { return NumToText(message); }

// A limit of the card range in whole units, as minor units; empty when the
// range sets none.
std::string RangeLimit(const std::string& bin, int32_t from, int32_t width) {
    // The appended "00" does two jobs: "00050" becomes "0005000", fifty units in minor units,
    // while a blank field leaves just "00", whose length of 2 means no limit. A field of zeros is
    // longer than that, so it is a real limit of zero and not a missing one.
    const std::string t = TrimRightText(MidText(bin, from, width)) + "00";
    return TextLength(t) > 2 ? t : std::string();
}

int32_t TwoDigits(const std::string& t, int32_t at) { return TextToNum(MidText(t, at, 2)); }

// Year 5 and month 3 make 503, which the padding turns into "0503"; without it the years 00 to 09
// would lose their leading digits.
std::string Yymm(int32_t y, int32_t m) { return ZeroPadText(TrimLeftText(NumToText(y * 100 + m)), 4); }

// The start date YYMM of a card whose range derives it from the track.
std::string StartFromTrack(const std::string& track, int32_t p, const std::string& card,
                           bool serviceCheck) {
    // The four expiry digits follow the "=" at p, so the start date stands at p + 5, or at p + 8
    // when a three-digit service code comes between them.
    if (card == "AM") return MidText(track, p + (serviceCheck ? 8 : 5), 4);
    int32_t y = TwoDigits(track, p + 1);
    const int32_t month = TwoDigits(track, p + 3);
    const int32_t validity = TwoDigits(track, p + 14);
    // Counts back from the expiry by the validity in months, both end months included. Expiry 2503
    // with validity 24 gives m = -20, so y = 25 - 1 - 1 = 23 and m = -8 + 12 = 4, a start of 2304.
    // This relies on C++ division and remainder rounding toward zero.
    int32_t m = month - validity + 1;
    if (m < 1) {
        y = y + m / 12 - 1;
        // Two-digit years wrap over the century: a card expiring in 01 with a start two years
        // earlier gives -1, which becomes 99.
        if (y < 0) y += 100;
        m = m % 12 + 12;
    }
    return Yymm(y, m);
}

// Judges the track against the card range's rules. A refusal puts its message number in c.out;
// when nothing is refused c.out keeps what the caller had there. It also leaves the service code
// in the module state, where PreCheckOp reads it later.
void SwipeChecks(Call& c, const std::string& account, const std::string& card) {
    State& st = ModuleState();
    std::string track = ProcFetch(Track2Text);
    const std::string start = TagValueOrDefault("exp", "");
    // A keyed AM card with a start date gets a made-up track, so that the start date check below
    // can read it like a swiped one. The "exp" tag holds MMYY and is turned to YYMM: "0324" goes
    // in as "2403", right after the expiry.
    if (card == "AM" && track.empty() && !start.empty() && MidText(c.bin, 83, 1) == "4")
        track = account + "=" + LeftText(GetField(ProcFetchNum(ExpiryField)), 4) +
                MidText(start, 3, 2) + LeftText(start, 2);
    bool serviceCheck = false;
    if (!c.bin.empty() && !track.empty()) {
        // For AM the 21st character of the track decides whether a service code is taken to be
        // present; other cards are assumed to carry one. The result also moves the place where
        // StartFromTrack looks for an AM start date.
        serviceCheck = !(card == "AM" && MidText(track, 21, 1) != "1");
        if (MidText(c.bin, 92, 1) != "3" && serviceCheck) {
            int32_t flag = 1;
            CheckServiceCode(track, flag);
            // The flag that comes back non-zero is itself the message number of the refusal, so it
            // is passed on unchanged.
            if (flag != 0) {
                c.out = NumToText(flag);
                return;
            }
            const int32_t p = FindText(track, "=");
            st.serviceCode = MidText(track, p + 5, 3);
            if (p > 0) {
                const std::string last = RightText(st.serviceCode, 1);
                if (last == "0") {
                    c.out = Refused(MsgStartDateBase);
                    return;
                }
                if (c.request == "C8" && last == "2") {
                    c.out = Refused(MsgServiceCodeRefused);
                    return;
                }
            }
        }
    }
    // Searched again because the position found above is local to its block, and that block is
    // skipped for some ranges. Without a separator neither of the two range rules below applies.
    const int32_t p = FindText(track, "=");
    if (MidText(c.bin, 92, 1) == "4" && p > 0) {
        const std::string from = StartFromTrack(track, p, card, serviceCheck);
        if (TextLength(from) == 4) {
            int32_t y = TwoDigits(from, 1);
            // The start date is tested as if the month before it were an expiry date: start 2401
            // becomes 2312, and year 00 steps back to 99. An answer of 0 for that month refuses
            // the card with the same message that LocalDecisionOp gives for a start date error of
            // 1.
            int32_t m = TwoDigits(from, 3) - 1;
            if (m < 1) {
                m = 12;
                y = y == 0 ? 99 : y - 1;
            }
            std::string before = Yymm(y, m);
            if (CheckExpiryDate(before, -2) == 0) c.out = Refused(MsgStartDateBase + 1);
        }
    }
    const int32_t expiryField = ProcFetchNum(ExpiryField);
    if (MidText(c.bin, 91, 1) == "2" && expiryField != -1 && p > 0)
        PutField(MidText(track, p + 4, 4) + MidTextFrom(GetField(expiryField), 5), expiryField);
}

}  // namespace

// Places the two-digit year within fifty years of today before comparing. With today in 2024,
// "0399" first reads as 2099, beyond 2074, and so becomes 1999; with today in 1998, "0101" reads
// as 1901 and becomes 2001. A start in the current month is not in the future.
bool StartDateInFuture(const std::string& mmyy, int32_t todayYear, int32_t todayMonth) {
    const int32_t month = TwoDigits(mmyy, 1);
    int32_t year = todayYear - todayYear % 100 + TwoDigits(mmyy, 3);
    if (year > todayYear + 50) year -= 100;
    if (year < todayYear - 50) year += 100;
    return year > todayYear || (year == todayYear && month > todayMonth);
}

// Names the first refusal that applies and stops there, so the order of the tests decides which
// message the clerk sees. SwipeChecks runs only when none of the rules on merchant mode, request
// code and card range has refused.
void CardTypeOp(Call& c) {
    std::string account = ProcFetch(CardRouting);
    int32_t index = 0;
    int32_t status = -1;
    BinTableLookup(account, index, status);
    // Read after the lookup has run, and kept in c.bin because the rules below, SwipeChecks,
    // PreCheckOp, LocalDecisionOp and PointOfSaleOp all pick their range settings out of it by
    // position.
    c.bin = ProcFetch(BinRecord);
    const std::string card = CardCode(c);
    const std::string mode = ProcFetch(MerchantMode);
    const bool keyed = NoTrack();
    if (c.industry == Industry::Retail && mode == "KIOSK-UAT" && keyed)
        c.out = Refused(MsgMustSwipe);
    else if (mode == "CONT-AUTH" && c.acquirer == "BMS" && card != "VI" && card != "MC" && keyed)
        c.out = Refused(MsgStartDateBase);
    else if (c.request == "C8" && c.acquirer != "LLC")
        c.out = Refused(MsgCodeNotAllowed);
    else if (c.request == "C1" && c.acquirer == "LLC")
        c.out = Refused(MsgCodeNotAllowed);
    else if (c.acquirerClass == 1 && c.request == "C6")
        c.out = Refused(MsgCodeNotAllowed);
    else if (!c.bin.empty() && keyed && MidText(c.bin, 126, 1) == "1")
        c.out = Refused(MsgMustSwipe);
    else
        SwipeChecks(c, account, card);
    WriteLog("CardTypeOp:" + c.out);
}

// Collects findings without refusing: it ends with c.out at "0" whatever it found, and
// LocalDecisionOp turns the findings into messages. It must therefore run before that operation
// for the same card.
void PreCheckOp(Call& c) {
    State& st = ModuleState();
    // Each request is judged afresh: a finding about an earlier card that
    // never reached the local decision does not refuse this one.
    st.startDateError = 0;
    st.issueError = false;
    const std::string card = CardCode(c);
    // Start date and issue number are asked of keyed cards only; a swiped card has had its track
    // judged in SwipeChecks.
    if (NoTrack()) {
        const int32_t cardType = TextToNum(MidText(c.bin, 83, 2));
        const std::string start = TagValueOrDefault("exp", "");
        if (!start.empty()) {
            const std::tm now = platform::LocalTime();
            // The C library counts years from 1900 and months from 0, hence the two corrections.
            if (StartDateInFuture(start, now.tm_year + 1900, now.tm_mon + 1)) st.startDateError = 1;
        } else if (cardType == 4 && card != "AM") {
            // The value is an offset from MsgStartDateBase: 1 names a start date in the future, 2
            // a missing one on a type that needs it.
            st.startDateError = 2;
        }
        // The length the issue number must have: none for types 0 and 4, two digits for 1 and 2,
        // one digit for the rest. A number given where none belongs is as much an error as a
        // missing one.
        const int32_t expected = cardType == 0 || cardType == 4   ? 0
                                 : cardType == 1 || cardType == 2 ? 2
                                                                  : 1;
        if (TextLength(TagValueOrDefault("CmI", "")) != expected) st.issueError = true;
    }
    st.cashbackAmex = AmountSign(c.cashback) != 0 && card == "AM";
    const std::string& sc = st.serviceCode;
    if (!sc.empty()) {
        const char d1 = sc[0];
        const char d2 = sc.size() > 1 ? sc[1] : ' ';
        const char d3 = sc.size() > 2 ? sc[2] : ' ';
        // Drops this merchant's floor to zero unless the code starts with 1 or 2, has 0 second and
        // does not end in 8 or 9. "201" keeps the floor, "221" loses it. A code shorter than two
        // digits loses it too, since the blank put in its place is not '0'. LocalDecisionOp
        // compares its total with this same slot.
        if (d1 == '0' || (d1 >= '3' && d1 <= '9') || d2 != '0' || d3 == '8' || d3 == '9')
            ProcStoreNum(0, BinFloorBase + ProcFetchNum(MerchantIndex));
    }
    if (c.request == "CO") {
        const std::string kFsText(1, kFs);
        const int32_t p = FindText(c.reply, kFsText);
        std::string code;
        // A separator at 19 means that nothing stands in the fixed place of the code, so it is
        // taken from after the "AUTH CODE:" label, ten characters long, or straight after the
        // separator when there is no label. It runs to the third separator, or to the end of the
        // reply. With the first separator at 25, the code is instead the six characters from 19 to
        // 24.
        if (p == 19) {
            const int32_t label = FindText(c.reply, "AUTH CODE:");
            const int32_t from = label == 0 ? p + 1 : label + 10;
            const int32_t next = FindTextFrom(p + 1, c.reply, kFsText);
            const int32_t end = next == 0 ? 0 : FindTextFrom(next + 1, c.reply, kFsText);
            code = end == 0 ? MidTextFrom(c.reply, from) : MidText(c.reply, from, end - from);
        } else if (p > 19) {
            code = MidText(c.reply, 19, p - 19);
        }
        st.completionCode = FormatSignedAmount(code, 8);
    }
    c.out = "0";
    ProcStore("2", ResultStatus);
}

void LocalDecisionOp(Call& c) {
    State& st = ModuleState();
    // The request carries the cash back whole in a field of its own, where
    // the labelled file's addendum holds it in fixed places: a sale whose
    // cash back it could not carry is refused before anything is sent, not
    // approved (here or by the host) into a batch no file could then hold.
    if (c.acquirerClass != 1) {
        const std::string refusal =
            hostrec::UnsettleableRequestRefusal(LabelledAmounts(), MsgCashbackTooHigh);
        if (!refusal.empty()) {
            c.out = refusal;
            return;
        }
    }
    const std::string card = CardCode(c);
    const bool lloyds = c.acquirer == "LLD" || c.acquirer == "LLC";
    // Comes before the findings are looked at, so for these requests a bad issue number or start
    // date is not reported here.
    if (lloyds && (c.request == "C2" || c.request == "C3" || c.request == "CR") &&
        (card == "MC" || card == "VI")) {
        c.out = "1";
        return;
    }
    st.offline = true;
    st.suppliedCode = TagValueOrDefault(c.acquirerClass == 1 && c.request == "C5" ? "APV" : "Apv", "");
    // Each finding is cleared as it is reported, so that it refuses one request and not the next.
    if (st.cashbackAmex) {
        st.cashbackAmex = false;
        c.out = "0" + MessageText(MsgCashbackOnAmex);
        return;
    }
    if ((c.request == "C3" || c.request == "CR") && card == "AM") {
        c.out = "1";
        return;
    }
    if (st.issueError) {
        st.issueError = false;
        c.out = "0" + MessageText(MsgIssueNumber);
        return;
    }
    if (st.startDateError != 0) {
        c.out = "0" + MessageText(MsgStartDateBase + st.startDateError);
        st.startDateError = 0;
        return;
    }
    const std::string amount = ProcFetch(TxnAmount);
    const std::string total = AddNumText(amount, c.cashback);
    if (c.acquirerClass == 1) {
        // The limits at 93, 118 and 123 bind only for acquirer class 1. A limit of "00100" becomes
        // "0010000": a total of 10000 passes and 10001 is refused.
        const std::string maxTotal = RangeLimit(c.bin, 93, 5);
        if (!maxTotal.empty() && CompareAmounts(maxTotal, total) < 0) {
            c.out = "0" + MessageText(MsgAmountTooHigh);
            return;
        }
        const std::string maxCashback = RangeLimit(c.bin, 118, 5);
        if (!maxCashback.empty() && CompareAmounts(maxCashback, c.cashback) < 0) {
            c.out = "0" + MessageText(MsgCashbackTooHigh);
            return;
        }
        const std::string cashbackFloor = RangeLimit(c.bin, 123, 3);
        const std::string floor = ProcFetch(BinFloorBase + ProcFetchNum(MerchantIndex));
        // Both tests must hold: the cash back within the range's own floor and the whole total
        // within the merchant's. A floor that PreCheckOp set to zero fails for any positive total.
        if (AmountSign(c.cashback) != 0 && !cashbackFloor.empty() &&
            CompareAmounts(cashbackFloor, c.cashback) >= 0 && CompareAmounts(floor, total) >= 0) {
            st.offline = false;
            c.out = "1";
            return;
        }
    }
    if (!st.suppliedCode.empty() || c.request == "CO" ||
        (c.industry == Industry::Hotel && ProcFetchNum(IncrementalFlag) == 0)) {
        c.out = "1";
        return;
    }
    if ((c.industry == Industry::Restaurant || c.industry == Industry::Hotel) &&
        c.type == TxnKind::Completion) {
        std::string increase, base;
        // The two industries hold the figures the other way round: a restaurant has the new total
        // and the increase is worked out from RequestTotal, while a hotel has the increase in the
        // amount field and the base in TxnAmount.
        if (c.industry == Industry::Restaurant) {
            base = ProcFetch(RequestTotal);
            increase = SubNumText(amount, base);
        } else {
            increase = GetFieldAmount(ProcFetchNum(AmountField));
            base = amount;
        }
        // Exact: increase / base at most 15 %, with no division (a base
        // under one hundred minor units would otherwise divide by zero).
        if (CompareAmounts(MulNumText(increase, "100"), MulNumText(base, "15")) <= 0) c.out = "1";
    }
}

// Sets the letters for the entry methods from the card's range. A swiped card adds its letters to
// those already refused, where a keyed one replaces EntryMethodLetters.
void PointOfSaleOp(Call& c) {
    const int32_t cardType = TextToNum(MidText(c.bin, 83, 2));
    if (!NoTrack()) {
        ProcStore(ProcFetch(RefusedMethodLetters) + "*+@", RefusedMethodLetters);
        return;
    }
    std::string mark;
    // Type 4 gives "+@", except on AM, which falls through to the next test and gets "*@" like the
    // other types from 1 to 7. Any other type leaves "@" alone.
    if (cardType == 4 && CardCode(c) != "AM")
        mark = "+";
    else if (cardType >= 1 && cardType <= 7)
        mark = "*";
    ProcStore(mark + "@", EntryMethodLetters);
}

}  // namespace uk
}  // namespace nvx
