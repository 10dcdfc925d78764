// Variant G/Z: the frame of every call and the small operations. Merchants
// whose setup names Z are served exactly as G merchants and share the
// definition of letter G. Messages are held in text form between operations
// and packed for the line only by `FramingChoice`.
#include "core/amounts.h"
#include "core/companion_files.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/hex_check.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583/reply_rules.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/variant_g.h"
#include "setup/iso8583_message.h"
#include "setup/setup.h"

namespace nvx {

namespace gz {

namespace {

// Assigning a fresh GState puts back the defaults given in the struct, pending reversals and saved
// replies included, so a field added there needs no line here.
void ResetG() { State().reset(); }
NVX_REGISTER_RESET(ResetG);

inline constexpr const char* kLetter = "G";
constexpr int32_t kMsgTotalsLabelCount = 15;
constexpr int32_t kMsgAmountLabel = 32;
constexpr int32_t kMsgTotalLabel = 30;
constexpr int32_t kMsgCountMask = 444;
constexpr int32_t kMsgAmountMask = 442;
constexpr int32_t kMsgCharTable = 503;
constexpr int32_t kMsgOfflineApproval = 56;
constexpr int32_t kMsgNoAnswer = 104;
// The last cell of a totals row starts at column 41 and is 20 wide, so a row ends at 60. A wider
// amount cell needs this raised too.
constexpr int32_t kRowWidth = 60;

// Builds the answer of an approved Ct or Cr request. Row i pairs the count in field 74 + i with
// the amount in field 86 + i: i = 2 reads 76 and 88, the number and the amount of debits in ISO
// 8583. The two ranges and kLabels must stay in step. Field 97, the net amount, closes the text.
Text TotalsRows(const GCall& c) {
    static constexpr int32_t kLabels[] = {75, 733, 57, 733};
    Text out;
    for (int32_t i = 0; i < 4; ++i) {
        Text row = SpaceText(kRowWidth);
        gh::PutAt(row, 1, 12, MessageText(kLabels[i]) + ":");
        // The count goes through the amount formatter, so two zeros are added where an amount has
        // its minor units: 12 is passed as 1200.
        gh::PutAt(row, 14, 24,
                  MessageText(kMsgTotalsLabelCount) + "=" +
                      MessageWithAmount(c.Field(c.reply, 74 + i) + "00", kMsgCountMask));
        gh::PutAt(
            row, 41, 20,
            MessageText(kMsgAmountLabel) + "=" +
                MessageWithAmount(FormatAmountText2(c.Field(c.reply, 86 + i)), kMsgAmountMask));
        out += TrimRightText(row) + "\r\n";
    }
    out += SpaceText(41) + MessageText(kMsgTotalLabel) + "=" +
           MessageWithAmount(FormatAmountText2(c.Field(c.reply, 97)), kMsgAmountMask) + "\r\n";
    return out;
}

// The reply to a reversal that followed an unanswered request: the host
// accepted the reversal, which is no approval of the transaction.
bool ReversalReply(const GCall& c) {
    // For a void or force an 04xx reply answers the request itself, so it is left out here and may
    // still approve.
    return c.txnType != TxnKind::VoidOrForce && LeftText(c.Field(c.reply, 0), 2) == "04";
}

// The network-management reply that ends an exchange whose message drew no
// answer of its own (a second give-up code, or a reply to another trace):
// its "00" answers the network check, not the request, whose answer is the
// reply kept before it or none (operation 9).
bool EndsUnansweredExchange(const GCall& c) {
    const GState& st = State();
    return c.network && (st.mismatch == -1 || st.secondGiveUp != 0);
}

// Starts from the stored approval flag, which stands when the reply is no ISO message. A message
// is judged afresh and gives -1 or 0, whatever the flag said.
void ApprovalDecision(GCall& c) {
    int32_t decision = c.approvalFlag;
    gh::TellJournalOfReversalAnswer(c.merchant, c.record, c.reply, c.txnType);
    if (gh::IsMessage(c.reply)) {
        const Text code = c.Field(c.reply, 39);
        // Code 10 is a partial approval and counts like 00. A sale whose reply is a 0410 with code
        // 00 still gives 0, because that code accepts the reversal.
        decision = (code == "00" || code == "10") && !ReversalReply(c) && !EndsUnansweredExchange(c)
                       ? -1
                       : 0;
    }
    c.result = NumToText(decision);
}

// The tests run from the most special case to the plain one, and the first that fits decides. Each
// way out also keeps the text in lastAnswerText, which the HostReport operation shows later.
void AnswerText(GCall& c) {
    GState& st = State();
    // A partial approval refused: whatever its reversal drew is not the
    // request's answer.
    if (!st.refusedPartial.empty() && c.approvalFlag == 0) {
        c.result = st.refusedPartial;
        st.lastAnswerText = c.result;
        return;
    }
    if (!gh::IsMessage(c.reply)) {
        c.result = c.reply;
        st.lastAnswerText = c.result;
        return;
    }
    // Without this exit the field 44 or the code text of the reversal's reply would be shown as
    // the answer to the transaction.
    if (ReversalReply(c)) {
        c.result = MessageText(kMsgNoAnswer);
        st.lastAnswerText = c.result;
        return;
    }
    const int32_t field = c.approvalFlag != 0 ? 38 : 44;
    // A network reply with no transaction reply kept has no approval or refusal text to show, so
    // its date (field 13) and time (field 12) are shown instead.
    if (!(c.network && st.savedReply.empty())) {
        c.result = c.Field(c.reply, field);
    } else {
        c.result = MessageText(861) + " - " + MessageText(862) + ": " + c.Field(c.reply, 13) +
                   ", " + MessageText(11) + ": " + c.Field(c.reply, 12);
    }
    if (c.result.empty()) {
        c.result = gh::ReplyCodeText(st.replyCodeTexts, c.Field(c.reply, 39));
        // Six spaces take the place of the approval code. SimulatedReply and the receipt cut the
        // first six characters as the code and would otherwise pick up words.
        if (c.approvalFlag != 0) c.result = SpaceText(6) + c.result;
    }
    if (c.approvalFlag != 0) {
        if (!c.ctCr)
            c.result += " " + c.Field(c.reply, 11);
        else
            c.result = TotalsRows(c);
    }
    st.lastAnswerText = c.result;
}

// Turns the request in the record into its own answer: the type is raised to a response and fields
// 39 and 38 or 44 are filled from the local decision. The other fields stay as sent.
void SimulatedReply(GCall& c) {
    c.result = c.record;
    if (c.result.empty()) return;
    // A message already in text form starts with the 0 or 1 of its type and must not be unpacked a
    // second time.
    if (c.result[0] != '0' && c.result[0] != '1' && c.convert && TextLength(c.record) > 32)
        c.result = gh::Convert(c.merchant, c.result, kIsoFromWire);
    Text type = c.Field(c.result, 0);
    const int32_t n = TextLength(type);
    // Raises the last but one digit of the type, which makes a request type its response type:
    // 0200 becomes 0210.
    if (n >= 2) SetCharAt(type, n - 1, CharCodeAt(type, n - 1) + 1);
    gh::PutType(c.merchant, c.result, type);
    // The qualifier is needed: inside gz the plain name means the function above, not the slot.
    const Text answer = ProcFetch(nvx::AnswerText);
    if (c.approvalFlag == 0) {
        gh::Put(c.merchant, c.result, 44, answer);
        // Not one of the codes ApprovalDecision accepts, so the simulated reply reads as a
        // refusal.
        gh::Put(c.merchant, c.result, 39, "02");
    } else {
        gh::Put(c.merchant, c.result, 39, "00");
        // An offline approval has no host code, so one of the same six characters is made from the
        // sequence number: 001234 gives 901234.
        const Text code = FindText(answer, MessageText(kMsgOfflineApproval)) > 0
                              ? "9" + RightText(c.sequence, 5)
                              : TrimRightText(LeftText(answer, 6));
        gh::Put(c.merchant, c.result, 38, code);
    }
    if (c.convert && TextLength(c.result) > 32 && ProcFetchNum(ProgramChar) == 'C')
        c.result = gh::Convert(c.merchant, c.result, kIsoToWire);
    // The simulated reply is a whole host message: the answer generator
    // puts nothing in front of it.
    ProcStoreNum(kWholeSimulatedReply, ResultStatus);
}

// With online totals the amount must lie below the limit that Initialise stored; an amount equal
// to it already gives -2. Without them only a status starting with V gives 1.
void FloorLimitCheck(GCall& c) {
    if (c.online) {
        const Text limit = ProcFetch(gh::FloorSlot(c.merchant));
        c.result = CompareAmounts(ProcFetch(TxnAmount), limit) < 0 ? "1" : "-2";
    } else {
        c.result = LeftText(ProcFetch(TxnStatus), 1) == "V" ? "1" : "";
    }
}

void ToTextForm(GCall& c) {
    if (!c.convert) return;
    if (TextLength(c.record) > 32) c.record = gh::Convert(c.merchant, c.record, kIsoFromWire);
    // A leading 0 marks a reply already in text form, so running this operation again leaves it
    // alone.
    if (TextLength(c.reply) > 32 && c.reply[0] != '0') {
        c.reply = gh::Convert(c.merchant, iso::ReplyAsReceived(c.reply), kIsoFromWire);
        // IsoHostG writes back the record but not the reply, so the converted reply has to be
        // stored here.
        ProcStore(c.reply, ResponseText);
    }
}

void StatusReplyCheck(GCall& c) {
    // Emptying the slot leaves c.reply as LoadValues read it, so the checks below still see what
    // the host sent.
    if (c.settleState == 2)
        c.result = "3";
    else
        ProcStore(Text(), ResponseText);
    if (c.online) return;
    if (c.settleState == 2) {
        // The host answered the last block: the turnover is delivered.
        TurnoverExportDone();
        ProcStore("OK", ResponseText);
        return;
    }
    // Only a block that opens with two bytes of value 2 carries a status. The third byte tells
    // where it lies, with positions counted from 1. For other replies the slot stays empty, which
    // reports no error.
    if (TextLength(c.reply) < 3 || c.reply[0] != 2 || c.reply[1] != 2) return;
    int32_t position = 0, length = 0;
    switch (CharCodeAt(c.reply, 3)) {
        case 0:
            position = 22;
            length = 1;
            break;
        case 1:
        case 16:
            position = 9;
            length = 2;
            break;
        case 255:
            position = 4;
            length = 1;
            break;
        default:
            return;
    }
    // A status of zero means no error. Two status bytes 01 and 2C, for example, are reported as
    // ERROR: 012C.
    const Text digits = TextToHex(MidText(c.reply, position, length));
    if (HexToNum(digits) != 0) ProcStore("ERROR: " + digits, ResponseText);
}

void Initialise(GCall& c) {
    GState& st = State();
    WriteLog("Module ver. 006");
    const Text table = ProcFetch(FilePrefix) + MessageText(kMsgCharTable);
    const Text translated = TranslateCharset(table, 1);
    // On this failure the result names the table and the rest of the setup is skipped: no floor
    // limit is stored and no reply texts are loaded. An empty result means that all steps ran.
    if (CharCodeAt(translated, 1) == 255) {
        c.result = table;
        return;
    }
    ProcStoreNum(0, ExpiryOrder);
    ProcStoreNum(3, ReceiptLayout);
    Text message;
    Text letter = kLetter;
    IsoMessageField(c.merchant, kIsoRegister, message, letter);
    // The setup holds whole currency units and the zeros add the minor ones: 00050 becomes
    // 0005000. FloorLimitCheck compares the amount with this slot.
    ProcStore(MidText(c.setup2, 21, 5) + "00", gh::FloorSlot(c.merchant));
    // Loaded only while empty, so a repeated call keeps the texts until ResetG clears them.
    if (st.replyCodeTexts.empty()) st.replyCodeTexts = gh::LoadReplyCodeTexts();
    gh::LoadConversionRate();
    if (ProcFetchNum(IndustryClass) == Industry::Restaurant) ProcStoreNum(-1, CAPendingSwitch);
    c.result.clear();
}

void LinkOptions(GCall& c) {
    ProcStoreNum(0, SessionRedialLimit);
    ProcStoreNum(-1, SessionHoldCheck);
    if (!c.online &&
        (c.settleState == 2 || (c.settleState == 1 && (c.settleStep == 2 || c.settleStep == 3))))
        ProcStoreNum(0, SessionKeepOpenTicks);
}

// Puts the kept CX reply back in place of a 0110. It is cleared as it is used, so it can stand in
// for one reply only.
void RestoreCxReply(GCall& c) {
    GState& st = State();
    if (c.code == "CX" && LeftText(c.reply, 4) == "0110" && !st.savedCxReply.empty()) {
        c.reply = st.savedCxReply;
        st.savedCxReply.clear();
        ProcStore(c.reply, ResponseText);
    }
}

}  // namespace

// Built on the first call, so the reset and the other files of the variant can use it without
// depending on the order in which static objects are constructed.
GState& State() {
    static GState s;
    return s;
}

Text GCall::Field(const Text& message, int32_t n) const { return gh::Field(merchant, message, n); }

// Fills the values in order of need: the merchant comes before its setup, network before ctCr and
// ct, and settleState before convert. Moving a line up can make it read a default.
void LoadValues(GCall& c) {
    const GState& st = State();
    c.merchant = ProcFetchNum(MerchantIndex);
    c.body = ProcFetch(MessageBody);
    c.network = LeftText(c.body, 3) == "080";
    c.reverseMarker = ProcFetchNum(ReverseStore);
    c.code = ProcFetch(RequestText);
    // During a network check the request text can still name the clerk's request, so these flags
    // are held off until its own message is under way.
    c.ctCr = !c.network && (c.code == "Ct" || c.code == "Cr");
    c.ct = !c.network && !c.ctCr && c.code == "CT";
    c.setup2 = KeyedText(2, c.merchant);
    gh::UseCurrency(MidText(c.setup2, 28, 3));
    c.online = gh::OnlineTotals(c.setup2);
    c.cardState = ProcFetchNum(CardParseResult);
    c.sequence = ProcFetch(SequenceNumber);
    c.reply = ProcFetch(ResponseText);
    c.approval = TagValueOrDefault("APVApv", Text());
    c.track2 = ProcFetch(Track2Text);
    c.track3 = ProcFetch(TrackExtraText);
    c.extendedAccount = c.track3.empty() ? Text() : MidText(c.track3, 3, 22);
    c.accountClass = c.track3.empty() ? -1 : TextToNum(LeftText(c.extendedAccount, 2));
    c.approvalFlag = ProcFetchNum(AuthOK);
    c.settleState = ProcFetchNum(SettleFlag);
    // The message on the line then belongs to the check or the reversal, not to the settlement, so
    // convert below is worked out as for an ordinary request.
    if (c.network || st.reversalPending != 0) c.settleState = 0;
    c.txnType = ProcFetchNum(TxnType);
    // Makes ReversalReply treat such a request as a void, so an 04xx reply can approve it.
    // IsoReceiptG applies the same rule to the slots it reads itself.
    if (c.code == "CX" && c.txnType == TxnKind::AmountChange) c.txnType = TxnKind::VoidOrForce;
    c.captureDate = FormatSignedAmount(ProcFetch(SettleBatchRef), 4);
    // Without online totals the settlement sends turnover blocks, which are not ISO messages and
    // must pass unconverted.
    c.convert = !((c.op == ModuleOp::SettlementStart || c.settleState != 0) && !c.online);
}

}  // namespace gz

void IsoHostG() {
    using namespace gz;
    GState& st = State();
    GCall c;
    c.op = ProcFetchNum(OpCode);
    // Only the final call of the host exchange's field loop builds.
    if (c.op == ModuleOp::BuildHostMessage && ProcFetchNum(FieldIndex) != -1) return;
    c.settleStep = ProcFetchNum(SettleState);
    c.record = ProcFetch(HostRecord);
    if (c.op == ModuleOp::SettlementStart || c.op == ModuleOp::SettlementRecord ||
        c.op == ModuleOp::SettlementBlockEnd) {
        TurnoverExport(c.op, c.record, c.settleStep, c.result);
    } else {
        // Runs before the values are read, so LoadValues sees what it changes in the state or the
        // slots. Until then c holds only op, settleStep and record.
        if (c.op == ModuleOp::BuildHostMessage) StartOfRequest(c);
        LoadValues(c);
        switch (c.op) {
            case ModuleOp::BuildHostMessage:
                BuildRequest(c);
                break;
            case ModuleOp::ApprovalCheck:
                ApprovalDecision(c);
                break;
            case ModuleOp::AnswerText:
                // The slot of the same name in nvx would make the plain name ambiguous here.
                gz::AnswerText(c);
                break;
            case ModuleOp::TrainingAnswer:
                SimulatedReply(c);
                break;
            case ModuleOp::CardTypeCheck: {
                int32_t recognised = 0;
                ClassifyCard(recognised);
                if (recognised < 0) c.result = "X";
                break;
            }
            case ModuleOp::NextMessageBody:
                AnalyseReply(c);
                break;
            case ModuleOp::CounterLayout:
                ProcStoreNum(4, ResultStatus);
                c.result = "1";
                ProcStoreNum(1, Result5);
                break;
            case ModuleOp::StatusConversion:
                FloorLimitCheck(c);
                break;
            case ModuleOp::ReversalDecision:
                ReversalStep(c);
                break;
            case ModuleOp::HostReport:
                if (!st.lastAnswerText.empty()) ShowStatus(st.lastAnswerText, -1, 0, 0);
                break;
            case ModuleOp::FramingChoice:
                if (c.convert && TextLength(c.record) > 32)
                    c.record = gh::Convert(c.merchant, c.record, kIsoToWire);
                c.result = "-0";
                break;
            case ModuleOp::FollowUpAfterAnswer:
                ToTextForm(c);
                break;
            case ModuleOp::RetryRequest:
                CheckReply(c);
                break;
            case ModuleOp::SettlementStep:
                StatusReplyCheck(c);
                break;
            case ModuleOp::BatchFileLetter:
                Initialise(c);
                break;
            case ModuleOp::LinkParameters:
                LinkOptions(c);
                break;
            case ModuleOp::ModuleReceipt:
                IsoReceiptG(st.mismatch, st.networkState, st.repeatClass);
                c.result = "G";
                // Were it kept, AnswerText would take a later network reply for one that follows a
                // transaction and leave out its date and time.
                st.savedReply.clear();
                break;
            case ModuleOp::SettlementTotals:
                GzTotals(c.online ? -1 : 0);
                break;
            case ModuleOp::PinPadCardEntry:
                ProcStoreNum(-1, PadEntryOption);
                break;
            case ModuleOp::LocalDecision:
                // A message whose trace number the file could not give
                // does not go, and needs no copy for a reversal.
                st.refusedUnsent = gh::RefuseUntakenTrace(c.result);
                // A message without a number is not copied. Either failure sets refusedUnsent, so
                // both count as never sent.
                if (!st.refusedUnsent) st.refusedUnsent = !KeepPendingReversal(c);
                break;
            case ModuleOp::ExchangePreparation:
                // A new request: a partial approval refused before is no
                // longer its answer.
                st.refusedPartial.clear();
                st.refusedUnsent = false;
                st.answeredRequest.clear();
                st.reversingAnswer = false;
                gh::ForgetUntakenTrace();
                ForgetReversalCopies();
                // The marker of the last request's unanswered message is not
                // this one's: it would keep the copy a module's reversal
                // waits for from being looked for.
                ProcStoreNum(0, ReverseStore);
                break;
            case ModuleOp::ExchangePreparation44:
                c.result = "0";
                ProcStore("0", ResultStatus);
                break;
            case ModuleOp::ExchangeStep45:
                DropCopyOfFinishedRequest();
                RestoreCxReply(c);
                break;
            default:
                break;
        }
    }
    // Reached by each operation that gets past the early return, unknown ones too, so an operation
    // that sets no result empties ResultText. Other slots must be stored by the operation itself.
    ProcStore(c.result, ResultText);
    ProcStore(c.record, HostRecord);
    ProcStoreNum(c.settleStep, SettleState);
}

}  // namespace nvx
