// Module 4's request: the host code settled at the header call, the whole
// record built at the amount field (prefix, host code, amount, the fields
// before it, the A014/A048/A049/A056/A060 groups and the flags group), and
// the fields around it formatted or left out.
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/record_fields.h"
#include "hosts/visa_mod4/proc10.h"

namespace nvx::mod4 {

namespace {

const std::string kFsText(1, kFs);

// A debit request's cash back behind its last separator.
constexpr hostrec::AmountField kRequestCashback{"4", "debit request", "cash back", 5};

// Whether the request being built was refused: set when a field cannot be
// sent as it stands, cleared when the next request's header is built.
struct RequestState {
    bool refused = false;
    void reset() { *this = RequestState{}; }
};
// The fields of one request arrive in separate calls, each with a fresh Call, so a refusal at the
// amount field has to be kept here until RequestRefused is asked.
RequestState gRequest;
void ResetRequestState() { gRequest.reset(); }
NVX_REGISTER_RESET(ResetRequestState);

// Zero comes back as empty text, so callers need only test empty().
Text ExtraB() {
    const Text b = ProcFetch(CashbackAmount);
    return AmountSign(b) == 0 ? Text() : b;
}

// Settles the host code and keeps it in MessageBody, from where EnterCall hands it to the later
// calls as `hostCode`. The changes below run in order, each working on the code the one before
// left, so moving one can alter the outcome.
void HeaderCall(Call& c) {
    gRequest.refused = false;
    hostrec::StartRequestWidths();
    Text code = ProcFetch(FieldText);
    if (c.txnCode == "C8") {
        Text h = ProcFetch(MessageHeader);
        SetCharAt(h, 1, 'C');
        ProcStore(h, MessageHeader);
    }
    // The slot is cleared together with `c`, because the amount call reads CardParseResult afresh
    // and chooses prefix, groups and flags by it.
    if (c.incremental == 1 || c.reversal != 0) {
        ProcStoreNum(0, CardParseResult);
        c.cardParse = 0;
    }
    if (c.paymentKind == Payment::Debit && !ExtraB().empty()) {
        // Coming first, this keeps a debit with cash back out of the mail order step, which knows
        // "11" and "21" but not "13" and "23".
        if (code == "11") code = "13";
        else if (code == "21") code = "23";
    }
    if ((code == "11" || code == "21" || code == "41") && c.industry == Industry::MailOrder)
        SetCharAt(code, 2, '2');
    const int32_t install = ProcFetchNum(InstallCode1);
    // Three off the first digit turns "41" into "11" and "42" into "12". The next test accepts
    // "12" as well as "42", so it still applies after this change.
    if ((code == "41" || code == "42") && (install == '9' || install == 'A'))
        SetCharAt(code, 1, CharCodeAt(code, 1) - 3);
    if ((code == "12" || code == "42") && c.industry == Industry::MailOrder && c.cardParse != 0) {
        ProcStoreNum(0, CardParseResult);
        c.cardParse = 0;
    }
    ProcStore(code, MessageBody);
    c.hostCode = code;
    ProcStoreNum(-1, ResultStatus);
}

// Three parts, each behind a separator: card entry, payment and a two-digit code. The first match
// wins, so the narrower cases must stay ahead of the general ones. Retail credit at entry 0 with
// no card read and AvsRequested set gives "01", "2", "71". An industry not listed leaves the third
// part empty.
Text FlagsGroup(const Call& c) {
    Text g = kFsText + (c.cardParse == 0 ? "01" : "90");
    g += kFsText + (c.paymentKind == Payment::Debit ? "1" : "2");
    g += kFsText;
    const bool rerY = c.rer == "Y";
    const Text s417 = TrimLeftText(ProcFetch(AddendumSetupText));
    if (rerY && c.industry == Industry::MailOrder)
        g += "04";
    else if (ProcFetchNum(AvsRequested) != 0 && c.industry == Industry::Retail &&
             c.cardParse == 0 && c.entry == 0)
        g += "71";
    else if (c.industry == Industry::Retail && c.cardParse == 0 && c.entry == 0)
        g += "01";
    else if (c.industry == Industry::Retail)
        g += "00";
    else if (c.industry == Industry::MailOrder)
        g += TextLength(s417) == 2 && c.entry <= 1 ? "59" : "08";
    else if (c.industry == Industry::Hotel || c.industry == Industry::Restaurant)
        g += c.cardParse != 0 ? "00" : "01";
    return g;
}

// The amount field: the whole request.
bool AmountCall(Call& c, int32_t& index) {
    Text amount;
    // Cash back is part of the amount sent: 20.00 with 5.00 back goes out as 25.00, and the debit
    // block names the 5.00 again at its end.
    if (c.reversal != 0)
        amount = ProcFetch(StoredNewTotal);
    else
        amount = AddNumText(AddNumText(ProcFetch(FieldText), ExtraB()), ProcFetch(DebitExtraAmount));
    amount = TrimLeftText(amount);
    if (TextLength(amount) < 3) amount = FormatSignedAmount(amount, 3);
    // The prefix characters are bit flags, raised below as groups are added: "@" to "H" adds 8,
    // "N" to "O" adds 1, and "|" to "~" adds 2. Each change has to go with its group.
    Text prefix = (c.cardParse != 0 ? "p" : "l") + Text("@@N");
    Text rest = kFsText + c.hostCode + kFsText + amount + kFsText + c.record;

    if (MidText(c.option, 5, 1) != "N" && c.paymentKind != Payment::Debit &&
        ((c.industry == Industry::Retail && c.cardParse == 0) ||
         c.industry == Industry::MailOrder || c.industry == Industry::Hotel ||
         c.industry == Industry::AutoRental)) {
        if (c.cardParse == 0 || c.industry == Industry::Hotel) SetCharAt(prefix, 3, 'H');
        Text marker;
        bool skip = false;
        const Text group = Group014(c, marker, skip);
        rest += kFsText + marker + group;
        if (c.industry != Industry::Retail && c.industry != Industry::MailOrder)
            rest += marker + "0" + ProcFetch(SummaryZip);
        if (skip) index = 99;
    }
    Text tags = "CMxCMX";
    const int32_t found = FindTagValue(tags);
    if (c.taxFlag && found != -1 && !tags.empty() &&
        (c.type == TxnKind::Sale || c.type == TxnKind::C7Group) && c.industry != Industry::Hotel &&
        c.industry != Industry::AutoRental && c.entry == 0) {
        // Behind the fixed-length 014 group "A048T" needs no separator. If "H" is not set yet,
        // this step sets it and adds the separator itself.
        if (MidText(prefix, 3, 1) != "H") {
            SetCharAt(prefix, 3, 'H');
            rest += kFsText;
        }
        rest += "A048T";
    }
    Text piece16;
    const bool extended = c.paymentKind == Payment::Debit ||
                          (ProcFetchNum(AvsPostalField) != -1 &&
                           (!ProcFetch(AvsZip).empty() || !ProcFetch(AvsStreet).empty()));
    if (extended) {
        // The prefix grows from four to eight characters, and the fourth turns to "O" along with
        // it.
        prefix = LeftText(prefix, 4) + "@@@@";
        SetCharAt(prefix, 4, 'O');
        if (c.paymentKind != Payment::Debit) {
            SetCharAt(prefix, 6, 'H');
        } else {
            SetCharAt(prefix, 5, '|');
            SetCharAt(prefix, 3, 'H');
            const int32_t count = ProcFetchNum(FieldCount);
            const Text pin = GetField(count + 4);
            if (TextLength(pin) > kPinDataWidth) {
                // Cutting would send a key part the host cannot use, and
                // padding cannot make it fit: the request is not sent.
                WriteLog("PIN data of " + TrimLeftText(NumToText(TextLength(pin))) +
                         " characters is longer than 36: request refused");
                return false;
            }
            // Filled with "F" on the left to 36, then split: 20 characters go behind "A056" and 16
            // behind the next separator. A 16-character value thus leaves the first part all "F"
            // and stands whole in the second.
            const Text padded = RepeatChar(kPinDataWidth - TextLength(pin), 'F') + pin;
            piece16 = RightText(padded, 16);
            Text now;
            rest += GetField(count + 3) + kFsText + "A056" + LeftText(padded, 20) + kFsText +
                    piece16 + kFsText + "9" + kFsText + DateWithSlash("~") + CompactTime(now) +
                    kFsText + ProcFetch(SequenceNumber);
            const Text b = ExtraB();
            if (!b.empty()) {
                // A cash back wider than its field refuses the request
                // (`LocalDecision`) rather than go out cut.
                SetCharAt(prefix, 5, '~');
                rest += kFsText + hostrec::RequestAmountText(kRequestCashback, b);
            }
            index = 99;
        }
    }
    if (c.cardParse == 0) {
        if (c.industry == Industry::MailOrder && FindText(GetField(0), "<CMN>") > 0 &&
            (c.entry == 0 || c.entry == 1) &&
            (c.type == TxnKind::Sale || c.type == TxnKind::C7Group)) {
            // A missing value still sends the group, since VerificationField turns empty text into
            // "0" and four blanks.
            const Text value = TagValueOrDefault("CVV", "");
            rest += "A049" + VerificationField(value);
        }
        const Text s417 = TrimLeftText(ProcFetch(AddendumSetupText));
        if (c.industry == Industry::MailOrder && TextLength(s417) == 2 &&
            (c.entry == 0 || c.entry == 1) && c.rer != "Y")
            rest += "A060" + ProcFetch(AddendumSetupText);
    }
    const Text flags = FlagsGroup(c);
    if (c.paymentKind == Payment::Debit) {
        // A debit carries its flags group between the two PIN data parts, not at the end, so the
        // place is found by searching for the second part with its separator.
        const int32_t p = piece16.empty() ? 0 : FindText(rest, kFsText + piece16);
        if (p > 0) rest = LeftText(rest, p - 1) + flags + MidTextFrom(rest, p);
    } else {
        rest += flags;
    }
    c.record = prefix + rest;
    // Where the verification value stands in the framed block (STX, header,
    // record), found by the group itself.
    const int32_t g = FindText(c.record, "A049");
    // With a 10-character header and the group at 60 the sum is 75, stored as "75:4". Counted from
    // zero that is the value's first character, past "A049" and the indicator. Without the group
    // the slot is emptied, so no earlier position remains.
    if (g > 0)
        ProcStore(TrimLeftText(NumToText(1 + TextLength(ProcFetch(MessageHeader)) + g + 4)) + ":4",
                  CVV2Value);
    else
        ProcStore(std::string(), CVV2Value);
    ProcStoreNum(-1, ResultStatus);
    return true;
}

}  // namespace

// The first character says what follows: "1234" gives "11234", and "123" gets a blank to keep five
// characters, "1 123". Four equal letters stand for the cases without a value.
std::string VerificationField(const std::string& raw) {
    const Text v = raw.empty() ? Text() : UpperText(TrimLeftText(TrimRightText(raw)));
    if (v.empty() || v == "BBBB") return "0    ";
    if (v == "IIII") return "2    ";
    if (v == "NNNN") return "9    ";
    if (TextLength(v) == 4) return "1" + v;
    return "1 " + v;
}

// Fills 49 characters by position: the indicator at 4, 19 characters of earlier data at 5 to 23,
// the type at 24, and two 12-digit amounts at 26 and 38. Places not filled stay blank. The later
// steps overwrite the earlier ones, so their order matters.
std::string Group014(const Call& c, std::string& marker, bool& skipFields) {
    Text g = "014" + SpaceText(46);
    Text indicator = "Y";
    if (c.industry == Industry::Hotel && (c.entry == 1 || ProcFetch(SummaryCmP) == "Y"))
        indicator = "P";
    else if (c.rer == "Y" && c.entry == 0)
        indicator = "R";
    hostrec::PlaceAt(g, 4, indicator);
    if (c.entry != 1) {
        const Text type = ProcFetch(SummaryType);
        hostrec::PlaceAt(g, 24, type == "R" ? Text(" ") : hostrec::LeftIn(type, 1));
        hostrec::PlaceAt(g, 26, RepeatChar(24, '0'));
    }
    marker = "A";
    skipFields = false;
    if (c.incremental == 1 || c.reversal != 0) {
        const Text ps = ProcFetch(PS2000Data);
        hostrec::PlaceAt(g, 5, hostrec::LeftIn(MidText(ps, 4, 19), 19));
        if (c.incremental != 0) {
            hostrec::PlaceAt(g, 4, "I");
            marker = "I";
        } else {
            // A reversal repeats the stored letter as its indicator: none becomes a blank, and a
            // character below "A", such as a digit, becomes "A".
            Text first = LeftText(ps, 1);
            if (first.empty())
                first = " ";
            else if (first != " " && first < "A")
                first = "A";
            hostrec::PlaceAt(g, 4, first);
            marker = "R";
            hostrec::PlaceAt(g, 26, hostrec::AmountIn(ProcFetch(StoredSecondValue), 12));
            hostrec::PlaceAt(g, 38, hostrec::AmountIn(ProcFetch(StoredPreviousTotal), 12));
            skipFields = true;
        }
        hostrec::PlaceAt(g, 25, " ");
    }
    return g;
}

bool RequestRefused() { return gRequest.refused; }

// Handles one form field per call; the amount field builds the whole record, taking in what the
// fields before it left in `record`. Text and index always go back to their slots, and -1 in
// ResultStatus marks a field that is not to be sent by itself.
void RequestFieldOp(Call& c) {
    Text text = ProcFetch(FieldText);
    int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    if (index == -1) {
        HeaderCall(c);
    } else if (kind == 3) {
        if (AmountCall(c, index)) {
            text.clear();
        } else {
            // The refused request is emptied and the exchange's local
            // decision (operation `LocalDecision` (43)) then ends the transaction: nothing,
            // not even an empty block, goes to the host.
            gRequest.refused = true;
            c.record.clear();
            text.clear();
            index = 99;
            ProcStoreNum(-1, ResultStatus);
        }
    } else if (kind == 6) {
        text = hostrec::LeftIn(text, 9);
    } else if (kind == 7) {
        text = LeftText(text, 20);
        // Without a postal code nine zeros take its place, the width kind 6 gives its field: "12
        // MAIN ST" becomes "00000000012 MAIN ST".
        if (ProcFetch(AvsZip).empty())
            text = RepeatChar(9, '0') + text;
        else
            ProcStore(std::string(), HostRecordTail);
    } else if (index == -2) {
        // The record ends with the flags group or the last field sent: no
        // separator goes behind it.
        ProcStore(std::string(), HostRecordTail);
    } else if (kind == 8 || kind == 99 || index == 5 || ProcFetch(FieldTableText) == "CVV") {
        // The verification value goes only in the A049 group, whatever kind
        // the form gave its field.
        ProcStoreNum(-1, ResultStatus);
    }
    ProcStore(text, FieldText);
    ProcStoreNum(index, FieldIndex);
}

}  // namespace nvx::mod4
