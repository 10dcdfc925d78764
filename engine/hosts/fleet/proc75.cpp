// Processor module "u": the module entry with the message variant, the
// approval verdict, the reply texts, the reference-number file and the
// small operations of the exchange and the settings reader.
#include "hosts/fleet/proc75.h"

#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/operation_table.h"
#include "setup/setup.h"

namespace nvx {

namespace proc75 {

namespace {

State gState;
void ResetUlow() { gState.reset(); }
NVX_REGISTER_RESET(ResetUlow);

const std::string kFsText(1, kFs);
constexpr int32_t MsgInvalidAmount = 22;

Call EnterCall() {
    Call c;
    c.op = ProcFetchNum(OpCode);
    c.merchant = ProcFetchNum(MerchantIndex);
    c.payment = ProcFetchNum(PaymentType);
    c.special = ProcFetchNum(IncrementalFlag);
    c.reversal = ProcFetchNum(ReversalFlag);
    c.code = ProcFetch(MessageBody);
    c.request = ProcFetch(RequestText);
    c.industry = ProcFetchNum(IndustryClass);
    c.record = ProcFetch(HostRecord);
    c.cardParse = ProcFetchNum(CardParseResult);
    c.e02 = ProcFetch(SummaryE02);
    c.reply = ProcFetch(ResponseText);
    c.type = ProcFetchNum(TxnType);
    c.padSetting = ProcFetchNum(PinPadSetting);
    c.cardType = ProcFetch(CardTypeCode);
    if (c.special == -1 && c.type == TxnKind::Completion) c.type = TxnKind::C7Group;
    c.purchase = !TrimLeftText(ProcFetch(AddendumSetupText)).empty() &&
                 c.industry == Industry::MailOrder && c.cardParse == 0;
    const std::string setup = SetupTextTableA(c.merchant, 0, 0);
    if (LeftText(setup, 1) != "X")
        c.variant = 0;
    else
        c.variant = FindText(UpperText(ProcFetch(HostPort1)), "TCP2") > 0 ? 2 : 1;
    return c;
}

void ExitCall(const Call& c) { hostrec::AnswerOperation(c.work, c.record); }

// The reply's approval, and the verification value out of the request. The
// verdict is final: the engine's approval words do not judge the reply again.
void ApprovalOp(Call& c) {
    const int32_t verdict = LeftText(c.reply, 1) == "A" ? -1 : 0;
    if (ProcFetchNum(StatusCommand) == 0) {
        std::string list = "CVV";
        const int32_t n = FindTagValue(list);
        if (n >= 0) PutField(GetField(n).empty() ? std::string() : std::string("****"), n);
    }
    ProcStore("~", ApprovalList);
    c.work = NumToText(verdict);
}

void BankMsgOp(Call& c) {
    const std::string& r = c.reply;
    std::string w = r;
    int32_t s = 2;
    if (ProcFetchNum(AuthOK) != 0) {
        if (c.payment == Payment::Check) {
            w = MidText(r, 3, 6);
        } else if (ProcFetchNum(StatusCommand) != 0) {
            w = MidText(r, 32, 12);
        } else if (c.variant == 2) {
            w = MidText(r, 21, 6);
            s = 27;
        } else {
            w = MidText(r, 3, 6) + MidText(r, 15, 8);
            const std::string last = RightText(w, 8);
            if (last == RepeatChar(8, '0') || last == SpaceText(8)) w = LeftText(w, 6);
        }
        const int32_t first = FindText(r, kFsText);
        if (first > 0) {
            const int32_t second = FindTextFrom(first + 1, r, kFsText);
            if (second > 0) ProcStore(MidText(r, first + 1, second - first - 1), Result3);
        }
    } else {
        w = MidText(r, 29, 32);
    }
    if (c.payment == Payment::Credit) {
        const int32_t at = FindText(r, kFsText + "CVVR");
        if (at > 0) w += " CVV" + MidText(r, at + 5, 1);
    }
    c.work = w;
    ProcStoreNum(s, AVSPositionStore);
}

// The simulated reply of training mode and of a local approval is the
// host's whole reply, laid out as the host lays it: the answer generator
// puts nothing in front of it, so the verdict reads the host's "A" at the
// first place and the display text reads the approval code at 3-8. (A
// module text appended to the generated answer began with the answer's
// own first character, and a sale approved under the floor limit came back
// declined.) The code is the generated answer's first six characters; no
// reference number stands in a reply that no host gave.
void ResponseOp(Call& c) {
    const bool approved = ProcFetchNum(AuthOK) != 0;
    const std::string answer = ProcFetch(AnswerText);
    if (c.variant == 2) {
        std::string w = LeftText(c.record, 28);
        if (TextLength(w) < 28) w += SpaceText(28 - TextLength(w));
        const bool authorizing = ProcFetchNum(AuthAnswerSwitch) != 0;
        SetMidText(w, 1, 1, authorizing && approved ? "A" : "B");
        SetMidText(w, 18, 3, "000");
        std::string code = LeftText(answer, 6);
        if (TextLength(code) < 6) code += SpaceText(6 - TextLength(code));
        SetMidText(w, 21, 6, code);
        c.work = w;
        ProcStoreNum(authorizing ? kWholeSimulatedReply : 27, ResultStatus);
    } else if (ProcFetchNum(AuthAnswerSwitch) != 0) {
        std::string code = LeftText(answer, 6);
        if (TextLength(code) < 6) code += SpaceText(6 - TextLength(code));
        c.work = approved ? "A " + code + SpaceText(6) + RepeatChar(8, '0') + SpaceText(6) + answer
                          : "D" + SpaceText(27) + answer;
        ProcStoreNum(kWholeSimulatedReply, ResultStatus);
    }
}

void FourthFieldOp(Call& c) {
    std::string rest = c.reply;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t at = FindText(rest, kFsText);
        if (at == 0) break;
        c.work = LeftText(rest, at - 1);
        rest = MidTextFrom(rest, at + 1);
    }
}

void KeepReferenceOp(Call& c) {
    c.work = MidText(c.reply, 15, 8);
    WriteLastRrn(c.work);
}

void SetupMatchOp(Call& c) {
    if (c.merchant == 5 && ProcFetchNum(InstallCode1) == ProcFetchNum(ProcessorCode) &&
        KeyedText(4, 5) == KeyedText(4, 4))
        c.work = RealToText(67);
    if (ProcFetchNum(PurchaseCardLevel) == -2) ProcStoreNum(-1, PurchaseCardLevel);
}

}  // namespace

State& Kept() { return gState; }

}  // namespace proc75

std::string ReadLastRrn() {
    std::string name = proc75::kRrnFile;
    int32_t missing = 0;
    CheckFileExists(name, missing);
    if (missing != 0) return "00000000";
    int32_t file = 0;
    int32_t failed = 0;
    OpenFileRetry(proc75::kRrnFile, OpenRead, file, failed);
    if (failed != 0) {
        WriteLog(std::string("Unable to open file ") + proc75::kRrnFile);
        return "00000000";
    }
    std::string value;
    int32_t mode = 0;
    ReadFromFileNo(file, value, mode);
    CloseFileNo(file);
    if (value.empty()) {
        WriteLog(std::string("Last RRN absent from file ") + proc75::kRrnFile);
        return "00000000";
    }
    return value;
}

void WriteLastRrn(const std::string& rrn) {
    int32_t file = 0;
    int32_t failed = 0;
    OpenFileRetry(proc75::kRrnFile, OpenWrite, file, failed);
    if (failed != 0) {
        WriteLog(std::string("Unable to open file ") + proc75::kRrnFile);
        return;
    }
    PrintToFile(file, rrn, -1);
    CloseFileNo(file);
}

void Proc75() {
    using namespace proc75;
    Call c = EnterCall();
    hostrec::RunOperationStep<Call>(
        c.op, c,
        {
            {ModuleOp::BuildHostMessage, RequestFieldOp},
            {ModuleOp::ApprovalCheck, ApprovalOp},
            {ModuleOp::AnswerText, BankMsgOp},
            {ModuleOp::TrainingAnswer, ResponseOp},
            {ModuleOp::SettlementStart, SettleHeaderOp},
            {ModuleOp::CardTypeCheck, CardClassOp},
            {ModuleOp::EntryMethod, FleetPromptOp},
            {ModuleOp::SettlementRecord, SettleDetailOp},
            {ModuleOp::SettlementBlockEnd, SettleTrailerOp},
            {ModuleOp::AfterHostExchange, FourthFieldOp},
            {ModuleOp::FramingChoice,
             [](Call& call) {
                 call.work = call.variant == 2 ? "-0"
                                               : (ProcFetchNum(SettleFlag) != 0 ? "-2" : "-1");
             }},
            {ModuleOp::FollowUpAfterAnswer, KeepReferenceOp},
            {ModuleOp::ExchangePreparation, IndustryAddendumOp},
            {ModuleOp::SettlementProgramStart, SettleEntryOp},
            {ModuleOp::SettlementStep, SettleReplyOp},
            {ModuleOp::ResponseHandling,
             [](Call& call) {
                 call.work = LeftText(KeyedText(4, call.merchant), 1) == "L" ? "1" : "0";
             }},
            {ModuleOp::BatchFileLetter, SetupMatchOp},
            {ModuleOp::LinkParameters,
             [](Call& call) {
                 if (call.variant == 1) ProcStoreNum(3, SessionWakeMode);
                 if (call.variant == 2) ProcStoreNum(0, SessionReusedLineWait);
             }},
            {ModuleOp::LocalDecision,
             [](Call& call) {
                 if (call.variant == 2)
                     ProcStoreNum(LinkRequest::SendAsIsWithParameters, LinkExitCode);
                 // A request whose amount does not fit its record is refused
                 // here and never goes out.
                 if (const std::string refusal = hostrec::WideRequestRefusal(MsgInvalidAmount);
                     !refusal.empty())
                     call.work = refusal;
             }},
        });
    // Every call answers, an operation the host does not know included.
    ExitCall(c);
}

NVX_REGISTER_PROCESSOR('u', Proc75);

}  // namespace nvx
