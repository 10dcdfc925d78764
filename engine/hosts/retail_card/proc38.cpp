// The entry of processor module "P" and its request road: the fixed-width
// record built field by field, the message put together and framed by the
// module itself, the send controls and the sequence-number handling.
#include "hosts/retail_card/proc38.h"

#include "comms/comms.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/operation_table.h"
#include "hosts/shared/record_fields.h"
#include "setup/setup.h"

namespace nvx {
namespace retailp {
namespace {

// Builds and frames the requests of processor code "P" and routes the module's other operations.
// RequestField runs once per field and grows the record or shapes the field's text, and at the
// amount it may also move the field index on. Message then puts setup header, flags and host code
// in front, and Framed adds the control characters and the check. RequestState lives between
// operations: it holds a settlement block until the rerun, and the sequence number from the
// exchange's preparation until its response is handled.
constexpr int32_t kCardAreaWidth = 37;
// Account, "=" and expiry are filled with "M" up to this length before the
// card area's last positions.
constexpr int32_t kFilledAccountLength = 32;
constexpr int32_t kAmountWidth = 7;
constexpr int32_t kTaxWidth = 6;
constexpr int32_t kCustomerCodeWidth = 25;
constexpr int32_t kHeaderWidth = 23;
constexpr int32_t kFieldTableRows = 21;
constexpr int32_t kWidthColumn = 1;
constexpr int32_t kTypeColumn = 4;
constexpr int32_t kSetupHeaderSection = 2;
constexpr int32_t kSetupSection3 = 3;
constexpr int32_t kSetupSection4 = 4;
constexpr int32_t kSlotPurchaseCard = 41;

struct RequestState {
    std::string savedRecord;  // the record kept for the program's rerun ("r")
    // Taken in the exchange's preparation and put back after a void or force, because AmountStep
    // stores another number in the slot meanwhile.
    std::string savedSequence;
};

RequestState& State() {
    static RequestState state;
    return state;
}
// Also drops a settlement block that is still held for its rerun.
void ResetRequestState() { State() = RequestState(); }
NVX_REGISTER_RESET(ResetRequestState);

// A row outside the table gives empty text, so AmountStep can ask for the row after the current
// one without checking for the end.
std::string FieldLabel(int32_t row) {
    std::string t;
    if (row < 0 || row >= kFieldTableRows) return t;
    return TextGrid(t, row, 0);
}

int32_t FieldColumn(int32_t row, int32_t column) {
    if (row < 0 || row >= kFieldTableRows) return 0;
    return NumGrid(0, row, column);
}

// Fills from the left: "123" in a width of 5 becomes "00123". A longer text loses its leading
// characters, so "123456" becomes "23456".
std::string ZeroFilled(const std::string& t, int32_t width) {
    if (width <= 0) return std::string();
    return RightText(std::string(static_cast<size_t>(width), '0') + t, width);
}

// The amount field: the module appends the card area's end, the amount and
// the purchase-card data itself; the field is not sent as it stands.
void AmountStep(std::string& record, int32_t& index) {
    ProcStoreNum(-1, ResultStatus);
    if (Fetch(CardName) == "SEARS") {
        record = "888" + record;
        // Three of the filler characters make room for the prefix, so the
        // card area stays 37 characters long.
        const int32_t at = FindText(record, std::string(10, 'M'));
        if (at > 0) record = LeftText(record, at) + MidTextFrom(record, at + 4);
    }
    // On a dial link the card area is brought up to 37 characters, so that the "C" stands at
    // position 38 and the amount after it.
    if (Num(LinkMode) == LinkKind::Dial) {
        if (TextLength(record) < kCardAreaWidth) record += SpaceText(kCardAreaWidth - TextLength(record));
        record += "C";
    }
    record += SignedAmount(Fetch(TxnAmount), kAmountWidth);
    std::string check;
    // A void or force takes its number from the earlier reply, six characters from position 6. The
    // purchase-card data, 6 places of tax and 25 of customer code, belongs to the other branch, so
    // a void goes without it.
    if (Num(TxnType) == TxnKind::VoidOrForce) {
        const std::string reply = Fetch(ResponseText);
        if (TextLength(reply) > 19) check = MidText(reply, 6, 6);
    } else if (Num(PurchaseCardLevel) != 0 && Num(kSlotPurchaseCard) != 0) {
        record += SignedAmount(NormalizeAmount(Fetch(SummaryTax)), kTaxWidth) +
                  hostrec::LeftIn(TagValueOrDefault("CMW", ""), kCustomerCodeWidth);
    }
    // A SEQ field right behind the amount is used up here: the index moves onto it, and a filled
    // value replaces the number found above.
    if (FieldLabel(index + 1) == "SEQ") {
        ++index;
        const std::string seq = GetField(index);
        if (!seq.empty()) check = seq;
    }
    if (!check.empty()) ProcStore(check, SequenceNumber);
    // For merchant indexes below 5 the index is set to just before the approval code field,
    // passing over the fields between. RequestField writes the new index back to the slot.
    const int32_t approval = Num(ApprovalCodeField);
    if (Num(MerchantIndex) < 5 && approval != -1) index = approval - 1;
}

// Shapes the fields without a branch of their own in RequestField. Those that meet neither link
// condition below keep their text unchanged.
void OtherField(std::string& text, int32_t index, const std::string& label) {
    const int32_t link = Num(LinkMode);
    if (label == "BAT") {
        // The batch number is cut to its last two characters: "123" becomes "23", and a single
        // digit is answered with "-1".
        text = RightText(TrimRightText(text), 2);
        if (TextLength(text) < 2) text = "-1";
        return;
    }
    if (!(link == LinkKind::Tcp ||
          (link == LinkKind::Dial && index > Num(AmountField) && index > Num(AccountField))))
        return;
    // On a dial link, with an amount field and a merchant index below 7, a field other than the
    // approval code is marked as not going out as it stands.
    if (link == LinkKind::Dial && Num(AmountField) != -1 && index != Num(ApprovalCodeField) &&
        Num(MerchantIndex) < 7)
        ProcStoreNum(-1, ResultStatus);
    const int32_t width = FieldColumn(index, kWidthColumn);
    if (Num(FieldKind) == 8) {
        // The extra amount's own text is not taken: it goes out as an
        // amount of zeros one place narrower than the field.
        text = SignedAmount(std::string(), width - 1);
        return;
    }
    // Chooses between leading zeros and left alignment. CKN gets zeros on both kinds of link;
    // other fields get them on dial, when their type column is 0. A CRP that is empty or "00000"
    // is left-aligned even then.
    const bool zeros =
        (label != "CRP" || !(text.empty() || text == "00000")) &&
        (label == "CKN" || (link != LinkKind::Tcp && FieldColumn(index, kTypeColumn) == 0));
    text = zeros ? ZeroFilled(text, width) : hostrec::LeftIn(text, width);
}

// Index -1 is the header and sends nothing here, -2 adds a fixed piece for "Cd", and the rest go
// by kind. The text and the index are stored back at the end in all cases, because AmountStep may
// have changed the index.
void RequestField(std::string& record) {
    std::string text = Fetch(FieldText);
    int32_t index = Num(FieldIndex);
    ProcStore(std::string(), HostRecordTail);
    const std::string hostCode = Fetch(MessageBody);
    const int32_t kind = Num(FieldKind);
    if (index == -1) {
        ProcStoreNum(-1, ResultStatus);
    } else if (index == -2) {
        if (Fetch(RequestText) == "Cd") record += std::string(16, 'F') + "12";
    } else if (kind == 1) {
        if (Num(CardParseResult) != 0 && hostCode == "62")
            text = hostrec::LeftIn(text, kCardAreaWidth) + "C";
    } else if (kind == 2) {
        // The halves change places, "1225" becoming "2512". The fill is measured against the
        // record alone: with a 16-character account it is 16, and together with the "=" and the
        // four expiry digits that makes the card area's 37.
        text = RightText(text, 2) + LeftText(text, 2);
        ProcStore("=", HostRecordTail);
        const int32_t fill = kFilledAccountLength - TextLength(record);
        if (fill > 0) text += std::string(static_cast<size_t>(fill), 'M');
        if (hostCode == "62") text += "C";
    } else if (kind == 3) {
        AmountStep(record, index);
    } else if (kind == 6 || kind == 7) {
        ProcStoreNum(-1, ResultStatus);
    } else {
        OtherField(text, index, Fetch(FieldTableText));
    }
    ProcStore(text, FieldText);
    ProcStoreNum(index, FieldIndex);
}

// The length test keeps a short code such as "4", or an empty one, from being found inside "44".
bool IsOneOf(const std::string& code, const std::string& list) {
    return TextLength(code) == 2 && FindText(list, code) > 0;
}

// Finishes the request. A settlement block passes through twice: the first round puts it aside and
// asks for a rerun, and the rerun takes it out and frames it. Both results go out through the
// reference parameters; Proc38 does not use the returned text.
std::string Message(std::string& record, std::string& result) {
    RequestState& st = State();
    const int32_t settle = Num(SettleFlag);
    const bool restaurant = Num(IndustryClass) == Industry::Restaurant;
    // The rerun has to be recognised first. Tested later, the block still held would lead to the
    // "~" answer and would not go out.
    if (Num(ProgramOption) == 'r') {
        record = st.savedRecord;
        // Emptied as soon as it is taken, because a held record makes later blocks answer "~".
        st.savedRecord.clear();
    } else if (Num(LinkExitCode) != LinkRequest::Resend && settle == 2) {
        if (!st.savedRecord.empty()) {
            // The round that the block waits behind builds a message of its
            // own: it is not sent, or it would take the block's place and
            // ask for yet another round, without end. The block goes out
            // once, on the rerun.
            result = "~";
            return record;
        }
        // The block goes out on the program's next round, as a rerun.
        st.savedRecord = record;
        result = "~A Cr";
        return record;
    }
    const int32_t merchant = Num(MerchantIndex);
    const std::string section2 = KeyedText(kSetupHeaderSection, merchant);
    std::string header = hostrec::LeftIn(KeyedText(kSetupSection4, merchant), kHeaderWidth);
    // Positions 16-23 of the 23-character header are replaced by eight characters from the second
    // setup section.
    SetMidText(header, 16, 8, MidText(section2, 5, 8));
    std::string now;
    const std::string time = CompactTime(now);
    const std::string date = DateDigits("~");
    const std::string request = Fetch(RequestText);
    const std::string hostCode = Fetch(MessageBody);
    std::string prefix;
    if (settle != 0 && restaurant) {
        std::string status = "2";
        if (settle == -1) {
            status = "1";
            // The eight characters set in above move to the front and the first 15 follow, so the
            // header keeps its 23 characters.
            header = RightText(header, 8) + LeftText(header, 15);
        } else {
            header.clear();
            // A record of just two characters gets status "3" in place of "2"; these rounds go
            // without the header.
            if (TextLength(record) == 2) status = "3";
        }
        prefix = "TDCCY00" + status + " " + header;
    } else {
        std::string body;
        if (Num(LinkExitCode) == LinkRequest::Resend) {
            // The record is a message already framed. Four framing characters, four of setup, "Z01
            // ", four flags and the two-character host code fill positions 1-18, so the old prefix
            // starts at 19. Its 39 characters end at 57 and the body follows at 58; the front part
            // is built anew below.
            prefix = MidText(record, 19, 39);
            body = " " + MidText(record, 58, 45);
        } else {
            prefix = Fetch(SequenceNumber) + date + LeftText(time, 4) + header;
            body = record;
            if (request == "C5") body += std::string(merchant > 6 ? "V" : " ") + "1";
        }
        body += "1001";
        // The four listed host codes go without the closing separator.
        if (!IsOneOf(hostCode, "44 62 94 96")) body += std::string(1, kFs);
        record = body;
        // Two letter and digit pairs, and the first case that fits changes them. A settlement
        // gives "N1N1", purchase-card data "N0P0", G1 to G5 "N0N9". C5 gives "N0N8" up to merchant
        // index 6 and "N0N4" above, but stays at "N0N0" for host code 30.
        std::string flags = "N0N0";
        const std::string second = MidText(request, 2, 1);
        if (settle != 0) {
            flags[1] = '1';
            flags[3] = '1';
        } else if (Num(PurchaseCardLevel) != 0 && Num(kSlotPurchaseCard) != 0) {
            flags[2] = 'P';
            flags[3] = '0';
        } else if (request == "C5") {
            if (hostCode != "30") flags[3] = merchant <= 6 ? '8' : '4';
        } else if (LeftText(request, 1) == "G" && second >= "1" && second <= "5" && TextLength(request) == 2) {
            flags[3] = '9';
        } else if (request == "C1" || request == "C3" || request == "C6") {
            if (merchant > 6 && TextLength(KeyedText(kSetupSection3, merchant)) > 22) flags[3] = '2';
        }
        prefix = LeftText(section2, 4) + "Z01 " + flags + hostCode + prefix;
        const int32_t line = Num(OfflineMode);
        const int32_t option = Num(OptionLetter);
        // Position 8 is the blank of "Z01 ", which turns into "Z01M". An option of 0 does this
        // when OfflineMode is set; options 1 and 2 do it either way.
        if ((line != 0 && option != -1 && option != 3) || (line == 0 && (option == 1 || option == 2)))
            SetMidText(prefix, 8, 1, "M");
    }
    if (Num(CardParseResult) != 0) {
        // Only the account, "=" and the expiry of the card data go out.
        std::string area = LeftText(record, kCardAreaWidth);
        // Everything up to four characters past the "=" is kept, and the area is filled up to 37
        // again so that the amount behind it does not move. With "=" at 17, 21 characters stay.
        const int32_t eq = FindText(area, "=");
        area = hostrec::LeftIn(LeftText(area, eq + 4), kCardAreaWidth);
        record = area + MidTextFrom(record, kCardAreaWidth + 1);
    }
    record = Framed(prefix + record, settle != 0 && restaurant);
    result = "-0";
    return record;
}

}  // namespace

// The test for the width matters to OtherField, which passes the column's width less one: a row
// outside the table has width 0 and arrives here as -1.
std::string SignedAmount(const std::string& t, int32_t width) {
    if (width <= 0) return std::string();
    return FormatSignedAmount(t, width);
}

// The check covers everything after the lead character through the end mark. Outside a restaurant
// settlement two zero characters and a start mark come before the text, and Message counts on
// those four leading characters when it takes a resent record apart.
std::string Framed(const std::string& text, bool restaurantSettlement) {
    const std::string inner = restaurantSettlement ? text
                                                   : std::string(1, '\0') + std::string(1, '\0') +
                                                         std::string(1, kStx) + text;
    const std::string checked = inner + std::string(1, kEtx);
    const char lead = restaurantSettlement ? kStx : kSoh;
    return std::string(1, lead) + checked + std::string(1, static_cast<char>(TextLrc(checked)));
}

}  // namespace retailp

void Proc38() {
    using namespace retailp;
    using hostrec::RecordOperation;
    // Each entry ties an operation to a function that reads or changes the shared record and sets
    // the result where there is one to give.
    hostrec::RunRecordOperation(
        {
            {ModuleOp::BuildHostMessage, [](RecordOperation& o) { RequestField(o.record); }},
            {ModuleOp::ApprovalCheck, [](RecordOperation& o) { o.result = ApprovalFlag(); }},
            {ModuleOp::AnswerText, [](RecordOperation& o) { o.result = ClerkText(); }},
            {ModuleOp::TrainingAnswer,
             [](RecordOperation& o) { o.result = hostrec::WholeTrainingReply(TrainingReply()); }},
            {ModuleOp::SettlementStart,
             [](RecordOperation& o) { o.result = SettlementHeader(o.record); }},
            {ModuleOp::NextMessageBody,
             [](RecordOperation& o) { o.result = CollectParts(o.record); }},
            {ModuleOp::SettlementRecord, [](RecordOperation& o) { SettlementDetail(o.record); }},
            {ModuleOp::SettlementBlockEnd, [](RecordOperation& o) { SettlementClose(o.record); }},
            {ModuleOp::ReversalDecision, [](RecordOperation& o) { o.result = ReversalDecision(); }},
            {ModuleOp::HostReport, [](RecordOperation&) { Proc38Report(); }},
            {ModuleOp::FramingChoice, [](RecordOperation& o) { Message(o.record, o.result); }},
            {ModuleOp::ResentMessageAnswer, [](RecordOperation& o) { o.result = RetryDecision(); }},
            {ModuleOp::SettlementStep, [](RecordOperation&) { SettlementOutcome(); }},
            {ModuleOp::ResponseHandling,
             [](RecordOperation& o) {
                 // The exchange of a void or force ran under the number AmountStep took from the
                 // earlier reply, so the transaction's own number is put back here, if one was
                 // kept.
                 if (!State().savedSequence.empty() &&
                     ProcFetchNum(TxnType) == TxnKind::VoidOrForce)
                     ProcStore(State().savedSequence, SequenceNumber);
                 o.result = ProcFetchNum(IndustryClass) == Industry::Restaurant ? "0" : "1";
             }},
            {ModuleOp::LinkParameters,
             [](RecordOperation&) {
                 ProcStoreNum(0, SessionAckOnSyn);
                 ProcStoreNum(-1, SessionStxIsNewAnswer);
                 ProcStoreNum(1, SessionParityStrip);
             }},
            {ModuleOp::ExchangePreparation44,
             [](RecordOperation&) {
                 if (ProcFetch(SeqFileName) == "G") ProcStore("C", SeqFileName);
                 // Has to be read before AmountStep puts another number in the slot, or the wrong
                 // one would be put back.
                 State().savedSequence = ProcFetch(SequenceNumber);
             }},
        },
        hostrec::OtherOperations::Answered);
}

NVX_REGISTER_PROCESSOR('P', Proc38);

}  // namespace nvx
