// Module "H": its entry, the request record field by field with the amount
// block, and the status letter of the message.
#include "hosts/small/eds.h"

#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/keyword/proc35.h"

namespace nvx {
namespace eds {
namespace {

// Builds the outgoing request of module "H" one field per call and answers the module's other
// operations. Proc30 picks the operation from OpCode; the request path goes through RequestField,
// which hands the amount field to AmountBlock, and that joins the purchase, address, verification
// and descriptor groups. Input and output travel through the slot store, so the slots must be
// filled before the call. The reply operations share EdsState, whose reference each request field
// clears.
const std::string kFs(1, '\x1c');
// What the sender puts before the record beyond the header the exchange
// holds: STX, the frame's lead-in ".E00001." and the status letter.
constexpr int32_t kFrameLeadLength = 1 + 8 + 1;

EdsState gState;
void ResetEds() { gState = EdsState(); }

// Gives exactly n places: a short text is filled with blanks on the right, a longer one is cut.
std::string Padded(const std::string& t, int32_t n) { return LeftText(t + SpaceText(n), n); }
std::string Trimmed(const std::string& t) { return TrimLeftText(TrimRightText(t)); }

// Every group ends with its own FS, so the caller adds none. The types that carry neither purchase
// nor address data return two blank fields instead.
std::string PurchaseAndAddress(int32_t type, int32_t industry) {
    if (type == TxnKind::VoidOrForce || type == TxnKind::Completion || type == TxnKind::GAGroup ||
        type == TxnKind::Return)
        return " " + kFs + " " + kFs;
    std::string out;
    if (industry == Industry::MailOrder) {
        // A blank customer field is replaced by the sequence number, so the group still carries a
        // value after its 12-place text.
        const std::string customer = TrimLeftText(GetField(1)).empty() ? ProcFetch(SequenceNumber) : GetField(1);
        out += "11^1" + Padded(GetFieldClean(0), 12) + customer + kFs;
    } else if (industry == Industry::Retail) {
        out += " " + kFs;
    }
    const int32_t zip = ProcFetchNum(AvsPostalField);
    const int32_t street = ProcFetchNum(AvsStreetField);
    // A slot of -1 means the request has no such field. Unless both exist, no address field is
    // written at all, not even a blank one.
    if (zip != -1 && street != -1) {
        if (GetField(zip).empty()) {
            out += " " + kFs;
        } else {
            const std::string second = GetField(street);
            out += "22" + Padded(GetField(zip), 9) + (second.empty() ? " " : second) + kFs;
        }
    }
    return out;
}

// The CVV2 group; value receives the verification value sent ("" none).
std::string CardVerificationGroup(std::string& value) {
    const std::string v = UpperText(Trimmed(TagValueOrDefault("CVV", "")));
    value.clear();
    // The answers without a value are padded to seven characters, the same width as "311" with a
    // four-character value or "311 " with a three-character one.
    if (v.empty() || v == "BBBB") return "310    ";
    if (v == "IIII") return "312    ";
    if (v == "NNNN") return "319    ";
    value = v;
    return v.size() == 4 ? "311" + v : "311 " + v;
}

std::string Descriptor(int32_t industry) {
    const bool swiped = ProcFetchNum(CardParseResult) != 0;
    const std::string addendum = ProcFetch(AddendumSetupText);
    if (!TrimLeftText(addendum).empty() && industry == Industry::MailOrder && !swiped) {
        std::string digits = "06059060010000306";
        // Character 11 of the group counts the "51" before the digits.
        if (RightText(addendum, 1) == "7") SetMidText(digits, 9, 1, "T");
        return digits;
    }
    if (industry == Industry::MailOrder) return "26011066414010106";
    if (industry == Industry::Retail && !swiped) return "26110166414010106";
    return "26110126414010105";
}

// The record is taken only for its length, which the masking position needs; the block returned
// does not contain it.
std::string AmountBlock(const std::string& amount, const std::string& record) {
    const int32_t type = ProcFetchNum(TxnType);
    const int32_t industry = ProcFetchNum(IndustryClass);
    const std::string date = DateWithDash("~");
    std::string now;
    std::string t = amount + kFs + "0" + kFs + ProcFetch(SequenceNumber) + kFs;
    t += "@*NVX07001" + RightText(date, 4) + LeftText(date, 4) + CompactTime(now) + "MBERA#" + kFs;
    t += PurchaseAndAddress(type, industry);
    // Other industries end here, without the verification and descriptor fields.
    if (industry != Industry::Retail && industry != Industry::MailOrder) return t;
    if (ProcFetchNum(CardParseResult) != 0) {
        t += " " + kFs;
    } else if (type == TxnKind::Sale || type == TxnKind::C7Group) {
        std::string value;
        const std::string group = CardVerificationGroup(value);
        // The trace masks the value itself where it stands in the framed
        // message: the lead-in and header, the record so far, the FS before
        // this field, this text and the group's "311" (and its blank).
        const int32_t at = kFrameLeadLength + TextLength(ProcFetch(MessageHeader)) + TextLength(record) + 1 +
                           TextLength(t) + TextLength(group) - TextLength(value) + 1;
        // A value of three characters or fewer is covered by three stars
        // (a shorter one takes the separator behind it along, in the trace
        // only), a longer one by four.
        const int32_t length = TextLength(value);
        // CVV2Value receives a position and length, not the value. With a header of 5, a record of
        // 20, 50 characters in t and the group "311 123", the position is 10+5+20+1+50+7-3+1 = 91,
        // stored as "91:3". Any text added to t before this point moves the position along, but a
        // change to the framing needs kFrameLeadLength adjusted.
        if (length > 0)
            ProcStore(TrimLeftText(NumToText(at)) + (length <= 3 ? ":3" : ":4"), CVV2Value);
        else
            ProcStore(std::string(), CVV2Value);
        t += group + kFs;
    } else {
        t += " " + kFs;
    }
    t += " " + kFs;
    t += "51" + Descriptor(industry) + kFs;
    return t;
}

// Rewrites the current field in FieldText according to its kind. The result text stays empty
// because the field goes back through that slot.
std::string RequestField() {
    std::string text = ProcFetch(FieldText);
    const std::string record = ProcFetch(HostRecord);
    const int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    const int32_t type = ProcFetchNum(TxnType);
    const bool swiped = ProcFetchNum(CardParseResult) != 0;
    if (index == -1 && kind == 0) text = FormatSignedAmount(text, 2);
    if (kind == 1 && ProcFetchNum(Track1Present) != 0)
        for (char& c : text)
            if (c == '^') c = '\x1f';
    // This test must come before the plain kind 2 case: a swiped card's kind 2 field gets the
    // approval code and FS in front and keeps its order.
    if ((kind == 1 && (type == TxnKind::Completion || type == TxnKind::GAGroup)) ||
        (kind == 2 && swiped)) {
        // Without an approval code field in the request, the first six characters of the stored
        // approval text serve.
        const int32_t field = ProcFetchNum(ApprovalCodeField);
        const std::string apv = field != -1 ? GetField(field) : LeftText(ProcFetch(StoredApprovalText), 6);
        ProcStore("*", HostRecordTail);
        text = apv + kFs + text;
    } else if (kind == 3) {
        text = AmountBlock(text, record);
    } else if (kind == 4 || kind == 6 || kind == 7) {
        ProcStoreNum(-1, ResultStatus);
    } else if (kind == 99 && ProcFetch(FieldTableText) == "CVV") {
        // The verification value already travels inside the amount block, so its own table entry
        // gets the same -1 as kinds 4, 6 and 7.
        ProcStoreNum(-1, ResultStatus);
    } else if (kind == 2) {
        // Swaps the two halves for a card that was not swiped: "1227" becomes "2712".
        text = RightText(text, 2) + LeftText(text, 2);
    }
    ProcStore(text, FieldText);
    // Drops the previous answer's reference, so that SimulatedReply cannot show it for a new
    // request.
    State().reference.clear();
    return std::string();
}

std::string StatusLetterOp() {
    int32_t letter = ProcFetchNum(CardParseResult) == 0 ? '@' : 'A';
    const int32_t a = ProcFetchNum(KeepLineOpenFlag);
    const int32_t b = ProcFetchNum(LastOnLineFlag);
    const int32_t s = ProcFetchNum(HostCloseMode);
    // Adding 2 turns '@' into 'B' and 'A' into 'C', so the letter still tells whether the card was
    // swiped. With KeepLineOpenFlag 0, close mode 1 or 2 does this; with it set, any mode but -1
    // does while LastOnLineFlag is 0.
    if ((a == 0 && (s == 1 || s == 2)) || (a != 0 && s != -1 && b == 0)) letter += 2;
    return std::string(1, static_cast<char>(letter));
}

}  // namespace

EdsState& State() { return gState; }

NVX_REGISTER_RESET(ResetEds);

}  // namespace eds

void Proc30() {
    using namespace eds;
    // Runs before OpCode is read and before this module's own work, so what is stored below
    // replaces anything Proc24 leaves in the same slots.
    if (ProcFetchNum(LinkMode) == LinkKind::Tcp) Proc24();
    std::string text;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            text = RequestField();
            break;
        case ModuleOp::ApprovalCheck:
            text = ApprovalWords();
            break;
        case ModuleOp::AnswerText:
            text = ResultTextOp();
            break;
        case ModuleOp::TrainingAnswer:
            text = SimulatedReply();
            break;
        case ModuleOp::FramingChoice:
            text = StatusLetterOp();
            break;
        case ModuleOp::SettlementProgramStart:
            ProcStoreNum(1, CaptureMode);
            break;
        case ModuleOp::ExchangePreparation44:
            ProcStore("0", ResultStatus);
            break;
        default: break;
    }
    // Stored on every call: operations that answer through another slot, and unknown ones, leave
    // an empty result rather than an earlier one.
    ProcStore(text, ResultText);
}

NVX_REGISTER_PROCESSOR('H', Proc30);

}  // namespace nvx
