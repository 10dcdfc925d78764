// The entry of processor module "7" and all its operations: the request
// fields, the approval test and answer text, the training answer, the
// prefix character, the merchant and preparation answers, and the check
// batch of settlement.
#include "hosts/fixed_check/proc13.h"

#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fixed_check/approval_word.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/operation_table.h"
#include "setup/setup.h"

namespace nvx {
namespace host7 {
namespace {

const std::string kFs(1, '\x1c');

// A detail piece is three amounts of 8, so four pieces joined by FS take 99 characters and a fifth
// would pass this size.
constexpr int32_t kSettleBlockSize = 100;
constexpr int32_t kAmountWidthInAnswer = 10;
constexpr int32_t kMsgAmountTooHigh = 730;
constexpr int32_t kCountWidth = 4;
constexpr int32_t kCountLimit = 9999;
// The slots that hold the two halves of the other classes' working record.
constexpr int32_t kOtherClassHead = 153;
constexpr int32_t kOtherClassTail = 154;

// Kept between calls because LinkThreePrefix sets the prefix only for the tags it knows; for
// another tag the one from an earlier field stays in force.
struct ModuleState {
    // The prefix of the fields of link mode 3, as last set.
    std::string prefix;
};

ModuleState& State() {
    static ModuleState state;
    return state;
}
void ResetState() { State() = ModuleState(); }
NVX_REGISTER_RESET(ResetState);

std::string Fetch(int slot) { return ProcFetch(slot); }
int32_t Num(int slot) { return ProcFetchNum(slot); }
// The food and bar industries, whose merchants send the check batch.
bool FoodAndBar() { return Num(IndustryClass) == Industry::Restaurant; }

// Builds the amount's text and moves fieldIndex over the neighbours it takes in. With the amount
// at 3, the approval code at 4 and the second amount at 5, the index ends at 5, and RequestField
// stores that.
std::string AmountFieldText(int32_t& fieldIndex) {
    const std::string amount = FormatAmountText2(Fetch(TxnAmount));
    std::string code = Fetch(MessageBody);
    // An approval code directly behind the amount takes the place of MessageBody and is used up
    // here.
    if (Num(ApprovalCodeField) == fieldIndex + 1) {
        ++fieldIndex;
        code = GetField(fieldIndex);
    }
    std::string text;
    if (FoodAndBar()) {
        text = amount + kFs + code + kFs + RightText(Fetch(SequenceNumber), 3);
    } else {
        const std::string request = Fetch(RequestText);
        // Outside food and bar the code goes before the amount, except that requests "C4" and "C6"
        // carry the amount alone.
        text = (request == "C4" || request == "C6") ? amount : code + kFs + amount;
    }
    // Tested after the approval code step, so a second amount behind the code is passed over too.
    // Its value does not enter the text.
    const int32_t second = Num(Amount2Field);
    if (second != -1 && second == fieldIndex + 1) ++fieldIndex;
    return text;
}

std::string LinkThreePrefix(const std::string& text) {
    std::string& prefix = State().prefix;
    const std::string tag = Fetch(FieldTableText);
    if (tag == "DLn") {
        prefix = "D";
    } else if (tag == "STe") {
        prefix = "S";
    } else if (tag == "ABA") {
        prefix = "T";
    } else if (tag == "CHm") {
        // FindText counts from 1, so a "t" in the first place is found as well.
        prefix = FindText(text, "t") > 0 ? "R1" : "A";
    } else if (tag == "CKn") {
        prefix = "C";
    } else if (tag == "AMT") {
        // The prefix of the amount depends on another field: a CKT value that is missing or "C"
        // gives "V", any other value "J".
        const std::string type = TagValueOrDefault("CKT", "");
        prefix = (type.empty() || type == "C") ? "V" : "J";
    }
    return prefix;
}

// Handles one call of the exchange's field walk. Index -1 only sets ResultStatus, -2 adds the
// closing sequence digits and flag, and other indexes are fields, of which kind 3 is rewritten as
// the amount. Text and index come from slots and go back to them at the end.
void RequestField(std::string& record) {
    std::string text = Fetch(FieldText);
    int32_t fieldIndex = Num(FieldIndex);
    const int32_t linkMode = Num(LinkMode);
    const int32_t kind = Num(FieldKind);
    if (fieldIndex == -1) {
        ProcStoreNum(-1, ResultStatus);
    } else if (fieldIndex == -2) {
        if (linkMode != LinkKind::Tcp) {
            const std::string flag = Num(IndustryClass) == Industry::MailOrder ? "Y" : " ";
            // With sequence number "001234", a mail-order merchant's record gains FS and "234Y";
            // any other class gets a blank in place of the "Y".
            record += kFs + RightText(Fetch(SequenceNumber), 3) + flag;
            text = flag;
        }
    } else if (kind == 3) {
        text = AmountFieldText(fieldIndex);
    } else if (kind == 6 || kind == 7) {
        ProcStoreNum(-1, ResultStatus);
    }
    if (linkMode == LinkKind::Tcp && fieldIndex >= 0) {
        // CKT is not passed on as a field of its own on this link; LinkThreePrefix reads it to
        // choose the prefix of the amount.
        if (text.empty() || Fetch(FieldTableText) == "CKT") {
            ProcStoreNum(-1, ResultStatus);
        } else {
            // The field is read again from the store, so text prepared above serves only for the
            // empty test and the search for "t".
            text = LinkThreePrefix(text) + GetField(fieldIndex);
        }
    } else if (linkMode == LinkKind::Tcp && text.empty()) {
        ProcStoreNum(-1, ResultStatus);
    }
    ProcStore(text, FieldText);
    ProcStoreNum(fieldIndex, FieldIndex);
}

std::string ApprovalVerdict() {
    // The host's own marks decide; a plain-text answer approves only on an
    // approval word standing as a word of its own.
    ProcStore("~", ApprovalList);
    if (Num(LinkMode) == LinkKind::Tcp) return " 0";
    const std::string reply = Fetch(ResponseText);
    // A status command is approved by a leading "000" alone; neither "#" nor an approval word
    // counts for it.
    bool approved = Num(StatusCommand) != 0 ? LeftText(reply, 3) == "000" : LeftText(reply, 1) == "#";
    // The reply is raised to upper case because the word test compares case as given.
    if (!approved && Num(StatusCommand) == 0)
        approved = fixedcheck::HasExactApprovalWord(UpperText(reply), fixedcheck::ApprovalWordTexts());
    return approved ? "-1" : " 0";
}

// Picks the clerk's text by fixed places. An approved "#" reply gives the six characters behind
// the mark and eleven more, from place 23 for food and bar, else the last eleven. In a
// 33-character reply such as TrainingAnswer builds, both are the same places.
std::string ReplyText() {
    const std::string r = Fetch(ResponseText);
    if (Num(LinkMode) == LinkKind::Tcp) return r;
    if (Num(StatusCommand) != 0 && FoodAndBar()) return LeftText(r, 19);
    if (Num(AuthOK) == 0) return r;
    if (LeftText(r, 1) != "#") return LeftText(r, 6);
    return MidText(r, 2, 6) + (FoodAndBar() ? MidText(r, 23, 11) : RightText(r, 11));
}

std::string TrainingAnswer() {
    if (Num(StatusCommand) != 0 || Num(LinkMode) == LinkKind::Tcp) return std::string();
    const std::string a = Fetch(AnswerText);
    const std::string amount = GetField(Num(AmountField));
    // With an answer text of at least eleven characters and an amount of up to ten, the places are
    // "#" 1, code 2 to 7, amount 8 to 17, "SALE " 18 to 22 and the tail 23 to 33. The max keeps
    // the count of blanks from going negative.
    std::string t = "#" + LeftText(a, 6) + SpaceText(std::max(0, kAmountWidthInAnswer - TextLength(amount))) +
                    amount + "SALE " + RightText(a, 11);
    const std::string request = Fetch(RequestText);
    // "RETN" is as long as "SALE", so the blank at place 22 and the tail stay where ReplyText
    // reads them.
    if (request == "C3" || request == "CR") SetMidText(t, 18, 4, "RETN");
    return t;
}

// Adds 1 for a nonzero card parse result and 2 for a line kept open, so each class has four
// distinct codes: 8 to 11 for food and bar, 29 to 32 for the others. A food and bar settlement
// gets the text "-1" instead of a character.
std::string PrefixCharacter() {
    const bool b = Num(KeepLineOpenFlag) != 0 && Num(HostCloseMode) != -1;
    if (Num(LinkMode) == LinkKind::Tcp) return b ? "F" : "D";
    int32_t code = 29;
    if (FoodAndBar()) {
        if (Num(SettleFlag) != 0) return "-1";
        code = 8;
    }
    if (Num(CardParseResult) != 0) code += 1;
    if (b) code += 2;
    return std::string(1, static_cast<char>(code));
}

// Refuses the settlement before anything goes out: an amount of the totals
// does not fit its field.
void RefuseSettlement() {
    ProcStoreNum(0, SettleGoOn);
    ProcStore(MessageText(kMsgAmountTooHigh), ResponseText);
}

// Food and bar gets a record of 38 places: batch digit, "0", count 3 to 6, net 7 to 14, returns'
// part 15 to 22, batch total 23 to 30, date 31 to 38. It is also kept in SettleHeader, from which
// Wrapping repeats it in the trailer.
void TotalsRecord(std::string& record, std::string& result) {
    if (!FoodAndBar()) {
        record = Fetch(kOtherClassHead) + kFs + Fetch(kOtherClassTail);
        return;
    }
    // The count takes four places, so that the merchant record's date gets
    // its "/" at its 3rd and 6th places.
    const int32_t count = Num(TotalsCount);
    const std::string a = BatchAmount(AbsNumText(Fetch(TotalsSubAmount)));
    const std::string b = BatchAmount(Fetch(TotalsNetAmount));
    const std::string c = BatchAmount(Fetch(BatchTotalAmount));
    // Checked before anything is stored: an empty amount would shift all places behind it, and a
    // refusal leaves record, result and SettleHeader as they were.
    if (a.empty() || b.empty() || c.empty() || count < 0 || count > kCountLimit) {
        RefuseSettlement();
        return;
    }
    // Blanks are added before the cut to 8, so a short merchant record still fills the date's
    // places.
    std::string t = RightText(Fetch(SettleBatchRef), 1) + "0" + FormatSignedNum(count, kCountWidth) + b + a + c +
                    LeftText(MidText(Fetch(MerchantRecordText), 23, 8) + SpaceText(8), 8);
    SetMidText(t, 33, 1, "/");
    SetMidText(t, 36, 1, "/");
    ProcStore(t, SettleHeader);
    record = t;
    result = t;
    ProcStoreNum(kSettleBlockSize, SettleBlockSize);
}

void DetailPiece(std::string& record) {
    std::string piece;
    for (int slot : {static_cast<int>(TxnAmount), static_cast<int>(TxnAmount2), static_cast<int>(StoredSecondValue)}) {
        const std::string amount = BatchAmount(Fetch(slot));
        // An amount wider than its field is never cut: the settlement is
        // refused, and its blank place keeps the record's layout.
        if (amount.empty()) ProcStoreNum(0, SettleGoOn);
        piece += amount.empty() ? SpaceText(kBatchAmountWidth) : amount;
    }
    // Pieces are chained in one record, with FS only between them and none before the first.
    if (!record.empty()) record += kFs;
    record += piece;
}

void Wrapping(std::string& record) {
    if (!FoodAndBar()) {
        // The other classes' record goes out without a "*C" head, and state 0 marks its answer as
        // the one that ends the batch.
        ProcStoreNum(0, SettleState);
        return;
    }
    ProcStore("CC", MessageBody);
    ProcStore(std::string(), MessageHeader);
    std::string kind = "DTL";
    // The empty settle text is tested first: it makes the block the trailer, whose content is
    // replaced by the totals TotalsRecord kept.
    if (Num(SettleTextEmpty) != 0) {
        kind = "TLR";
        record = Fetch(SettleHeader);
        ProcStoreNum(2, SettleFlag);
    } else if (Num(SettleRecordNo) == -1) {
        kind = "HDR";
        // Moves the number off -1, so that the next block becomes "DTL" and not a second "HDR".
        ProcStoreNum(0, SettleRecordNo);
    }
    record = "*C" + kind + MidTextFrom(KeyedText(4, Num(SettleEntry)), 4) + "2" + record;
}

}  // namespace

std::string BatchAmount(const std::string& hundredths) {
    const std::string text = FormatAmountText2(hundredths);
    std::string digits = TrimLeftText(TrimRightText(text));
    // The sign was taken off digits above, so it is counted here: eight characters fit a positive
    // amount, but a negative one may have only seven. Callers take the empty result as a refusal.
    if (LeftText(digits, 1) == "-") digits = MidTextFrom(digits, 2);
    // The sign takes the first place: a negative amount has one place less.
    const int32_t room = AmountSign(hundredths) < 0 ? kBatchAmountWidth - 1 : kBatchAmountWidth;
    if (TextLength(digits) > room) return std::string();
    return FormatSignedAmount(text, kBatchAmountWidth);
}

}  // namespace host7

void Proc13() {
    using namespace host7;
    using hostrec::RecordOperation;
    // The handlers share data through the slots, and the prefix through State(). SettlementStart
    // must run before the blocks are wrapped, since the trailer reads the SettleHeader it stores.
    hostrec::RunRecordOperation(
        {
            {ModuleOp::BuildHostMessage, [](RecordOperation& o) { RequestField(o.record); }},
            {ModuleOp::ApprovalCheck, [](RecordOperation& o) { o.result = ApprovalVerdict(); }},
            {ModuleOp::AnswerText, [](RecordOperation& o) { o.result = ReplyText(); }},
            // The host's whole reply: the approval test reads its "#".
            {ModuleOp::TrainingAnswer,
             [](RecordOperation& o) { o.result = hostrec::WholeTrainingReply(TrainingAnswer()); }},
            {ModuleOp::SettlementStart,
             [](RecordOperation& o) { TotalsRecord(o.record, o.result); }},
            {ModuleOp::CounterLayout,
             [](RecordOperation& o) {
                 // This link answers in result; the others leave result alone and set Result5,
                 // with Result3 blanked for food and bar.
                 if (ProcFetchNum(LinkMode) == LinkKind::Tcp) {
                     o.result = "20";
                 } else {
                     ProcStoreNum(1, Result5);
                     if (ProcFetchNum(IndustryClass) == Industry::Restaurant)
                         ProcStore(SpaceText(8), Result3);
                 }
             }},
            {ModuleOp::SettlementRecord, [](RecordOperation& o) { DetailPiece(o.record); }},
            {ModuleOp::SettlementBlockEnd, [](RecordOperation& o) { Wrapping(o.record); }},
            {ModuleOp::FramingChoice, [](RecordOperation& o) { o.result = PrefixCharacter(); }},
            {ModuleOp::ResponseHandling,
             [](RecordOperation& o) {
                 o.result = ProcFetchNum(IndustryClass) == Industry::Restaurant ? "0" : "1";
             }},
        },
        hostrec::OtherOperations::Untouched);
}

NVX_REGISTER_PROCESSOR('7', Proc13);

}  // namespace nvx
