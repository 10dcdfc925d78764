// Processor module "a": the entry, the router, the host's approval verdict
// and display text, the training reply and the small operations.
#include "hosts/uk/proc55.h"

#include "batch/batch.h"
#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/operation_table.h"
#include "hosts/shared/typed_header.h"
#include "hosts/uk/labelled_settle.h"
#include "hosts/uk/uk_receipt.h"
#include "hosts/uk/uk_settle_file.h"
#include "setup/iso8583_message.h"
#include "setup/setup.h"

namespace nvx {
namespace uk {

namespace {

// The text search functions take a string, so the separator is kept as a text of one character.
const std::string kFsText(1, kFs);

// Reads the slots once, so the steps work on this copy. A step that changes a slot during the call
// does not change the copy; only c.out and c.record are handed back at the end of Proc61x.
Call EnterCall() {
    Call c;
    c.op = ProcFetchNum(OpCode);
    c.header = ProcFetch(MessageHeader);
    c.sequence = ProcFetch(SequenceNumber);
    c.body = ProcFetch(MessageBody);
    c.setup = KeyedText(2, ProcFetchNum(MerchantIndex));
    c.acquirer = MidText(c.setup, 61, 3);
    c.acquirerClass = AcquirerClassOf(c.acquirer);
    c.record = ProcFetch(HostRecord);
    c.parse = ProcFetchNum(CardParseResult);
    c.bin = ProcFetch(BinRecord);
    c.reply = ProcFetch(ResponseText);
    c.cashback = GetFieldAmount(ProcFetchNum(ExtraAmountField));
    c.industry = ProcFetchNum(IndustryClass);
    c.type = ProcFetchNum(TxnType);
    c.request = ProcFetch(RequestText);
    return c;
}

// The host's verdict is the response code at 16-17. Anything else there,
// a reply too short to hold one included, is no approval; nor is a reply
// whose sequence number (10-13, echoed from the request's header) is not
// this transaction's: it answers another sale. The number is the
// transaction's own, not the last header's, so a stored reply is judged
// again alike when the batch is walked.
void ApprovalOp(Call& c) {
    const std::string code = MidText(c.reply, 16, 2);
    const bool ours = MidText(c.reply, 10, 4) == RightText(c.sequence, 4);
    // The length is tested first, so a cut-off reply cannot approve. Code "00" approves for every
    // acquirer, "08" and "11" only for class 1.
    const bool approved =
        TextLength(c.reply) >= 17 && ours &&
        (code == "00" || (c.acquirerClass == 1 && (code == "08" || code == "11")));
    c.out = approved ? "-1" : "0";
    ProcStore("~", ApprovalList);
    // The offline mark ends with the verdict. Until then SimulatedReplyOp uses it to choose the
    // prefix of a class 1 code.
    ModuleState().offline = false;
}

// The position of the n-th FS of a text (0 when it has fewer).
int32_t NthFs(const std::string& t, int32_t n) {
    // Each search starts one place after the last hit; from the hit itself it would find the same
    // separator again.
    int32_t p = 0;
    for (int32_t i = 0; i < n; ++i) {
        p = FindTextFrom(p + 1, t, kFsText);
        if (p == 0) return 0;
    }
    return p;
}

// Picks the text by counting separators. An approved reply shows what stands from place 19 to the
// first FS, a declined one the part after the second FS; a reply without any FS is shown whole.
void DisplayTextOp(Call& c) {
    const std::string& r = c.reply;
    const int32_t p = NthFs(r, 1);
    if (p == 0) {
        c.out = r;
        return;
    }
    if (ProcFetchNum(AuthOK) != 0) {
        // An FS at place 19 itself means there is no text there, so the part between the second
        // and third FS is used instead. An FS before 19 gives an empty text.
        if (p != 19) {
            c.out = p > 19 ? MidText(r, 19, p - 19) : std::string();
            return;
        }
        const int32_t second = NthFs(r, 2);
        const int32_t third = second == 0 ? 0 : FindTextFrom(second + 1, r, kFsText);
        if (second == 0 || third == 0) {
            c.out.clear();
            return;
        }
        std::string t = MidText(r, second + 1, third - second - 1);
        // The label has ten characters, so the code itself begins at the eleventh.
        if (LeftText(t, 10) == "AUTH CODE:") t = MidTextFrom(t, 11);
        c.out = t;
        return;
    }
    const int32_t second = NthFs(r, 2);
    if (second == 0) {
        c.out = r;
        return;
    }
    const int32_t third = FindTextFrom(second + 1, r, kFsText);
    if (third == 0) {
        c.out = MidTextFrom(r, second + 1);
        return;
    }
    c.out = MidText(r, second + 1, third - second - 1);
    const int32_t fourth = FindTextFrom(third + 1, r, kFsText);
    const std::string part3 = fourth == 0 ? std::string() : MidText(r, third + 1, fourth - third - 1);
    // The further part is added only when a fourth FS closes it and it has more than two
    // characters. The training decline, for example, shows its result text followed by " - TESTING
    // DECLINE".
    if (fourth != 0 && TextLength(part3) > 2) c.out += " - " + part3;
}

// The reply the host would give, for training and demonstration.
void SimulatedReplyOp(Call& c) {
    State& st = ModuleState();
    std::string result = ProcFetch(AnswerText);
    std::string extra = kFsText;
    std::string code = "110";
    int32_t refusal = 0;
    // Errors noted by earlier steps come before any reply. One is answered per call, in this
    // order, and its mark is cleared so that it does not refuse the next transaction too.
    if (st.cashbackAmex) {
        refusal = MsgCashbackOnAmex;
        st.cashbackAmex = false;
    } else if (st.issueError) {
        refusal = MsgIssueNumber;
        st.issueError = false;
    } else if (st.startDateError != 0) {
        // Error 1 gives message 877 and error 2 gives 878.
        refusal = MsgStartDateBase + st.startDateError;
        st.startDateError = 0;
    }
    // Stored before the first return, so it holds for a refusal text as well as for a full reply.
    ProcStoreNum(kWholeSimulatedReply, ResultStatus);
    if (refusal != 0) {
        c.out = MessageText(refusal);
        return;
    }
    const int32_t authOk = ProcFetchNum(AuthOK);
    if (authOk != 0) {
        if (c.request == "Ct") {
            code = "00000";
            extra = " TOTALS: 001 0001.00";
        } else {
            const int32_t n = ProcFetchNum(AmountField);
            // Without an amount field no code is worked out; the last five characters of the
            // answer text take its place.
            if (n < 1) {
                code = RightText(ProcFetch(AnswerText), 5);
            } else {
                const std::string amount = GetFieldAmount(n);
                extra = kFsText + amount;
                // The first source that applies wins: the request's approval code field, the code
                // kept from the local decision, the stored approval of a completion, the code kept
                // for a "CO" request, and last a code made from the amount and the sequence
                // number.
                const int32_t codeField = ProcFetchNum(ApprovalCodeField);
                if (codeField != -1) {
                    code = GetField(codeField);
                } else if (!st.suppliedCode.empty()) {
                    code = st.suppliedCode;
                } else if (c.type == TxnKind::Completion &&
                           !ProcFetch(StoredApprovalText).empty()) {
                    code = ProcFetch(StoredApprovalText);
                } else if (c.request == "CO") {
                    code = st.completionCode;
                    // The kept code serves one reply only; left in place, it would turn up in a
                    // later "CO" request.
                    st.completionCode.clear();
                } else {
                    code = ZeroPadText(AddNumText(amount, c.sequence), 4) + " ";
                    int32_t mode = 0;
                    CheckDigitOK(code, mode);
                }
                // The text must be built before the next line puts the response code in front, or
                // the prefix would show as part of the approval code.
                result = "AUTH CODE:" + code;
                // The prefix fills places 16-18 of the reply: "00" is what ApprovalOp tests at
                // 16-17, and the approval code then starts at 19, where DisplayTextOp looks for
                // it.
                code = (c.acquirerClass == 1 && !st.offline ? "00x" : "000") + code;
            }
        }
    }
    const std::string amount = ProcFetch(TxnAmount);
    // An empty amount gets a blank, because back() must not be called on an empty string.
    const char last = amount.empty() ? ' ' : amount.back();
    // With an operating mode set and no approval, the amount's last digit chooses a test decline:
    // 10.03 is declined here, while 10.05 goes on to the reply below.
    if (ProcFetchNum(OperatingMode) != 0 && authOk == 0 &&
        (last == '1' || last == '3' || last == '7' || last == '9')) {
        // Header characters 2-13 keep their places in the reply, so the sequence number stands at
        // 10-13, where ApprovalOp compares it. The code "300" fills 16-18, and the first FS falls
        // on 19.
        c.out = "0" + MidText(c.header, 2, 12) + "12300" + kFsText + amount + kFsText + result +
                kFsText + "TESTING DECLINE" + kFsText;
        return;
    }
    c.out = "0" + MidText(c.header, 2, 12) + "12" + code + extra + kFsText + result + kFsText + kFsText;
}

}  // namespace

// Holds what one operation leaves for a later one, as Call lasts for a single call only. The local
// static is built on first use.
State& ModuleState() {
    static State s;
    return s;
}

namespace {
// Puts every field back to its starting value, so no error mark or kept code outlasts an engine
// reset.
void ResetUk() { ModuleState().reset(); }
NVX_REGISTER_RESET(ResetUk);
}  // namespace

// Class 1 is the default for any code not named here, an empty one included. The class decides
// which codes approve and which settlement file is written.
int32_t AcquirerClassOf(const std::string& acquirer) {
    if (acquirer == "BMS" || acquirer == "LLD" || acquirer == "LLC") return 0;
    if (acquirer == "AMX") return 2;
    if (acquirer == "DNR") return 3;
    return 1;
}

std::string CardCode(const Call& c) { return MidText(c.bin, 81, 2); }

}  // namespace uk

// Reads the slots, sends a settlement operation to its file writer, looks up any other operation
// in the table, and writes the answer back at the end.
void Proc61x() {
    using namespace uk;
    Call c = EnterCall();
    WriteLog("Proc61x" + NumToText(c.op));
    // The settlement is written to a file, never sent; the writer answers
    // through the slots itself.
    if (c.op == ModuleOp::SettlementStart || c.op == ModuleOp::SettlementRecord ||
        c.op == ModuleOp::SettlementBlockEnd) {
        // Class 1 has its own file format; classes 0, 2 and 3 share the labelled file, which tells
        // its card groups apart itself.
        if (c.acquirerClass == 1)
            UkSettleFile();
        else
            LabelledSettleFile();
        return;
    }
    constexpr auto replyAsIs = [](Call& call) { call.out = call.reply; };
    hostrec::RunOperationStep<Call>(
        c.op, c,
        {
            {ModuleOp::BuildHostMessage, RequestFieldOp},
            {ModuleOp::ApprovalCheck, ApprovalOp},
            {ModuleOp::AnswerText, DisplayTextOp},
            {ModuleOp::TrainingAnswer, SimulatedReplyOp},
            {ModuleOp::ModuleReceipt,
             [](Call& call) {
                 UkReceipt();
                 call.out = "X";
             }},
            {ModuleOp::CardTypeCheck, CardTypeOp},
            {ModuleOp::NextMessageBody,
             [](Call& call) {
                 // A "CO" request takes its date and time from fields 21 and 22, which replace the
                 // values in the slots.
                 if (call.request == "CO") {
                     ProcStore(GetField(21), TxnDate);
                     ProcStore(GetField(22), TxnTime);
                 }
             }},
            {ModuleOp::EntryMethod, PointOfSaleOp},
            // A resend tells the host it is one: its own message type and
            // the attempt digit.
            {ModuleOp::ReversalDecision,
             [](Call& call) {
                 // The count of resends is kept in the module state because each attempt comes in
                 // as a new call.
                 hostrec::ResendRequest(call.reply, call.header, call.record, call.out,
                                        ModuleState().resends);
             }},
            {ModuleOp::AfterHostExchange, replyAsIs},
            {ModuleOp::ExchangeStep26, replyAsIs},
            {ModuleOp::HostReport,
             [](Call&) { ShowStatus(ProcFetch(StoredApprovalText), 0, 0, 0); }},
            {ModuleOp::FramingChoice, [](Call& call) { call.out = "-1"; }},
            {ModuleOp::BatchFileLetter,
             [](Call& call) {
                 WriteLog("Module VER: 006");
                 SetCurrencySymbol(MidText(call.setup, 27, 3));
             }},
            {ModuleOp::LinkParameters,
             [](Call&) {
                 ProcStoreNum(0, SessionReusedLineWait);
                 // The check is switched off only when the line is to be kept open and the
                 // last-on-line flag is 0; otherwise its slot keeps its value.
                 if (ProcFetchNum(KeepLineOpenFlag) != 0 && ProcFetchNum(LastOnLineFlag) == 0)
                     ProcStoreNum(0, SessionCheckAfterAck);
             }},
            {ModuleOp::LocalDecision, LocalDecisionOp},
            {ModuleOp::ExchangePreparation44, PreCheckOp},
        });
    // Reached by all but the settlement operations, which return above; a second answer here would
    // overwrite the one their writer gave.
    hostrec::AnswerOperation(c.out, c.record);
}

void Proc55() { Proc61x(); }

// Binds the module to the processor code "a"; Proc55 only passes the call on to Proc61x.
NVX_REGISTER_PROCESSOR('a', Proc55);

}  // namespace nvx
