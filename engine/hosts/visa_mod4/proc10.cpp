// Module 4: the entry (checks go to the plain-text operations), the reply
// operations (approval test, display text, training reply, purchase-card
// status, reversal decision, resend, reply check, amount check) and the
// one-line operations.
#include "hosts/visa_mod4/proc10.h"

#include "comms/host_journal.h"
#include "core/amounts.h"
#include "core/clock_services.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/record_fields.h"
#include "hosts/visa/visa.h"

namespace nvx {
namespace mod4 {

namespace {

// Replies are read by one-based positions: in "0", FS, "AP123456", FS the status digit is at 1,
// "AP" at 3 and the approval code from 5.
const std::string kFsText(1, kFs);
// The tries of the debit's reversal in one request.
constexpr int32_t kMostReversalsPerRequest = 3;

// Handlers work on this copy: a slot stored later in the same call does not change `c`, so code
// that needs both must set both. Only `record` and `result` are written back, at the end of
// Proc10.
Call EnterCall() {
    Call c;
    c.op = ProcFetchNum(OpCode);
    c.paymentKind = ProcFetchNum(PaymentType);
    c.level = ProcFetchNum(PurchaseCardLevel);
    c.industry = ProcFetchNum(IndustryClass);
    c.entry = ProcFetchNum(MerchantIndex);
    c.incremental = ProcFetchNum(IncrementalFlag);
    c.reversal = ProcFetchNum(ReversalFlag);
    c.cardParse = ProcFetchNum(CardParseResult);
    c.type = ProcFetchNum(TxnType);
    c.reply = ProcFetch(ResponseText);
    c.txnCode = ProcFetch(RequestText);
    c.hostCode = ProcFetch(MessageBody);
    c.record = ProcFetch(HostRecord);
    c.option = ProcFetch(MerchantIdText);
    c.rer = TrimLeftText(TrimRightText(TagValueOrDefault("RER", "")));
    c.taxFlag = ProcFetchNum(CAPendingSwitch) == 1;
    return c;
}

// Answers -1 or 0 as text. With StatusCommand set, "AP" is not looked for: the reply needs "OK"
// and more than 11 characters behind it, leading blanks not counted.
void ApprovalOp(Call& c) {
    const Text& r = c.reply;
    int32_t flag = 0;
    if (ProcFetchNum(StatusCommand) != 0) {
        if (MidText(r, 3, 2) == "OK" && TextLength(TrimLeftText(MidTextFrom(r, 5))) > 11) flag = -1;
    } else if (c.txnCode == "C6" && MidText(r, 2, 1) == kFsText && TextLength(r) < 5) {
        flag = -1;
    } else if (MidText(r, 3, 2) == "AP") {
        flag = -1;
        // The verification value is overwritten before the length test below, so it is gone even
        // if that test turns the reply down. An empty field stays empty.
        Text tag = "CVV";
        const int32_t field = FindTagValue(tag);
        if (field >= 0 && !GetField(field).empty()) PutField("****", field);
    }
    const int32_t fs = FindText(r, kFsText);
    // The text up to the next separator needs four characters, "AP" or "OK" included: "AP12" keeps
    // the flag, "AP1" sets it back to 0. A reply without a separator skips this test.
    if (flag != 0 && fs > 0) {
        Text code = TrimLeftText(MidTextFrom(r, fs + 1));
        const int32_t next = FindText(code, kFsText);
        if (next > 0) code = LeftText(code, next - 1);
        code = TrimRightText(code);
        if (TextLength(code) < 4) flag = 0;
    }
    ProcStore("~", ApprovalList);
    c.result = NumToText(flag);
}

void DisplayOp(Call& c) {
    const Text& r = c.reply;
    WriteLog("Response:" + r);
    const int32_t status = ProcFetchNum(StatusCommand);
    Text text = r;
    if (ProcFetchNum(AuthOK) != 0 && status == 0) {
        if (TextLength(r) > 5) {
            // A code shorter than six brings a separator into these characters; it is cut there
            // and refilled to six. "1234", FS, "A" has p = 5, which leaves four characters and two
            // blanks.
            text = MidText(r, 5, 6);
            const int32_t p = FindText(text, kFsText);
            if (p > 0) text = LeftText(text, p - 1) + SpaceText(7 - p);
            // Result3 gets the letter at position 1 and the 19 characters from position 4.
            // Group014 expects the same places in PS2000Data.
            const int32_t a014 = FindText(r, kFsText + "A014");
            if (a014 > 0)
                ProcStore(MidText(r, a014 + 5, 1) + "  " + MidText(r, a014 + 6, 19), Result3);
            const int32_t a049 = FindText(r, kFsText + "A049");
            if (a049 > 0) text += " CVV" + MidText(r, a049 + 5, 1);
        }
    } else {
        // A refusal loses its status digit, then all from the next separator on: "0", FS,
        // "DECLINED", FS, "A014" shows "DECLINED". With StatusCommand set the second cut is left
        // out.
        if (MidText(text, 2, 1) == kFsText) text = MidTextFrom(text, 3);
        const int32_t p = FindText(text, kFsText);
        if (status == 0 && p > 0) text = LeftText(text, p - 1);
    }
    WriteLog("ReceivedResponse$ =" + r);
    // At most two characters follow the separator here, so whatever text was chosen above gives
    // way to "FAILED".
    if (MidText(r, 2, 1) == kFsText && TextLength(r) < 5) {
        ProcStoreNum(3, AVSPositionStore);
        text = "FAILED";
    } else if (MidText(r, 7, 1) == kFsText) {
        ProcStoreNum(13, AVSPositionStore);
    } else {
        ProcStoreNum(17, AVSPositionStore);
    }
    WriteLog("To Gui:" + text);
    c.result = text;
}

// Builds a reply in the host's layout, such as "1", FS, "AP123456", FS, "0314", so that the other
// reply operations can read it by the same positions.
void TrainingOp(Call& c) {
    Text text = ProcFetch(AnswerText);
    const int32_t ok = ProcFetchNum(AuthOK);
    Text status = "0";
    if (ok != 0) {
        status = "1";
        if (ProcFetchNum(AuthAnswerSwitch) != 0)
            text = "AP" + LeftText(text, 6);
        else
            text = "OK " + text;
        // Behind "OK " the ones carry even an empty text past ApprovalOp's StatusCommand test:
        // eight ones, the separator and four digits make 13 characters, and more than 11 are
        // needed.
        if (ProcFetchNum(SettleFlag) != 0) text += RepeatChar(8, '1');
    }
    c.result = status + kFsText + text + kFsText +
               (ProcFetchNum(DebugMode) == 11 ? Text("1234") : LeftText(DateDigits("~"), 4));
    // AuthOK must be exactly -1 here, not just nonzero. PurchaseStatusOp looks for this letter
    // behind "A048"; for entry 0 with a level and no tax, "R" gives -3.
    if (ok == -1 && (c.type == TxnKind::Sale || c.type == TxnKind::C7Group))
        c.result += kFsText + "A048R";
    ProcStoreNum(15, AVSPositionStore);
}

void PurchaseStatusOp(Call& c) {
    // FindTagValue replaces the name in `tags` with the tag's value, so the tax is read from the
    // same variable. An absent tag (-1) ends the operation, a present but empty one does not.
    Text tags = "CMxCMX";
    const int32_t found = FindTagValue(tags);
    const Text tax = TrimLeftText(tags);
    if (!c.taxFlag || ProcFetchNum(AuthorizeOKStore) != -1 || found == -1 ||
        (c.type != TxnKind::Sale && c.type != TxnKind::C7Group) || c.industry == Industry::Hotel ||
        c.industry == Industry::AutoRental || (c.entry != 0 && c.entry != 1))
        return;
    const int32_t purchase = ProcFetchNum(PurchaseCardFlag);
    if (c.entry == 0) {
        const int32_t p = FindText(c.reply, "A048");
        if (p == 0) return;
        const Text f = MidText(c.reply, p + 4, 1);
        // At level 0 without a tax, every letter but "N" gives -2. "N" matches neither branch
        // there and leaves the flag as it was.
        if ((c.industry == Industry::Retail || c.industry == Industry::MailOrder) && c.level == 0 &&
            tax.empty() && f != "N") {
            ProcStoreNum(-2, AnswerKindFlag);
        } else if (c.level != 0 && (purchase == 0 || tax.empty())) {
            // A purchase card whose tax was given leaves the flag as it is,
            // whatever letter the host sent.
            if (f == "S" || f == "T")
                ProcStoreNum(-1, AnswerKindFlag);
            else if ((f == "B" || f == "R") && tax.empty())
                ProcStoreNum(f == "B" ? -2 : -3, AnswerKindFlag);
            else if (f == "N")
                ProcStoreNum(0, AnswerKindFlag);
        }
    } else if (purchase == 0) {
        // Entry 1 is decided without the reply: no purchase card gives 0, and a purchase card
        // lacking its tax gives -2 below.
        ProcStoreNum(0, AnswerKindFlag);
    } else if (tax.empty() &&
               (((c.industry == Industry::Retail || c.industry == Industry::MailOrder) &&
                 c.level == 0) ||
                c.level != 0)) {
        ProcStoreNum(-2, AnswerKindFlag);
    }
}

// Decides whether a "D1" debit is to be reversed; an empty `result` means it is not. One cause is
// enough: an LRC error, ReverseStore set, or an "AP" in the reply while AuthorizeOKStore is 0. The
// inputs are logged before the test, so the log explains either outcome.
void ReversalOp(Call& c) {
    const int32_t reverse = ProcFetchNum(ReverseStore);
    const int32_t authorized = ProcFetchNum(AuthorizeOKStore);
    const int32_t lrc = ProcFetchNum(LrcChkStore);
    const bool acceptedAp = authorized == 0 && FindText(c.reply, kFsText + "AP") > 0;
    WriteLog("ReverseStore : " + NumToText(reverse));
    WriteLog("AuthorizeOKStore : " + NumToText(authorized));
    WriteLog("ReceivedResponse$ : " + c.reply);
    WriteLog("2 AND 3 = " + NumToText(acceptedAp ? -1 : 0));
    WriteLog("LrcChkStore : " + NumToText(lrc));
    if ((FindText(c.reply, "LRC ERROR") > 0 || lrc == -1 || reverse != 0 || acceptedAp) &&
        c.txnCode == "D1") {
        WriteLog("St$ = " + c.result);
        // Only the first digit of the host code changes: "11" becomes "71", and "13", the debit
        // with cash back, becomes "73".
        c.result = "7" + MidTextFrom(c.hostCode, 2);
        WriteLog("St$ = " + c.result);
        ProcStoreNum(0, LrcChkStore);
        // The debit's record stands until the host accepts this reversal,
        // which goes ahead of the next request.
        journal::OwnReversalOfMessage();
    }
}

// Where no case below applies, ResultStatus keeps the value it came with. The date stamp at the
// end is independent of that check and runs for each completion whose reply holds "AP".
void AmountCheckOp(Call& c) {
    const bool amountless = AmountSign(ProcFetch(TxnAmount)) == 0 ||
                            (c.industry != Industry::MailOrder && c.industry != Industry::Cruise &&
                             c.industry != Industry::Hotel && c.industry != Industry::AutoRental);
    if (amountless) {
        if (c.type == TxnKind::Completion) {
            const Text all = ProcFetch(TxnStatus);
            Text parts[3];
            int32_t at = 1;
            for (int32_t i = 0; i < 3; ++i) {
                // `at` moves past the end after the last part, so missing parts come out empty:
                // "10.00~12.50" gives "10.00", "12.50" and "". The second part is the one compared
                // below.
                const int32_t t = FindTextFrom(at, all, "~");
                parts[i] = t > 0 ? MidText(all, at, t - at) : MidTextFrom(all, at);
                at = t > 0 ? t + 1 : TextLength(all) + 1;
            }
            WriteLog("Amnts |" + parts[0] + "|" + parts[1] + "|" + parts[2]);
            const int32_t field = ProcFetchNum(AmountField);
            if (field != -1 && TextToNum(parts[1]) == TextToNum(GetFieldAmount(field)))
                ProcStoreNum(0, ResultStatus);
        } else {
            ProcStoreNum(0, ResultStatus);
        }
    }
    if (c.type == TxnKind::Completion && FindText(c.reply, "AP") > 0) {
        Text r = c.reply;
        const Text today = DateDigits("~");
        // Positions 12 to 15 hold the four date digits behind a six-character approval code.
        // TxnDate comes from the same `today`, so the two cannot disagree around midnight.
        hostrec::PlaceAt(r, 12, LeftText(today, 4), 4);
        ProcStore(r, ResponseText);
        ProcStore(ExpandYear(today), TxnDate);
        ProcStore(TimeText(), TxnTime);
    }
}

}  // namespace

// An operation added here must also be listed in Proc10, whose default case returns before this
// function is reached.
void ReplyOp(Call& c) {
    switch (c.op) {
        case ModuleOp::ApprovalCheck:
            ApprovalOp(c);
            break;
        case ModuleOp::AnswerText:
            DisplayOp(c);
            break;
        case ModuleOp::TrainingAnswer:
            TrainingOp(c);
            break;
        case ModuleOp::NextMessageBody:
            PurchaseStatusOp(c);
            break;
        case ModuleOp::ReversalDecision:
            ReversalOp(c);
            break;
        case ModuleOp::ExchangePreparation44:
            AmountCheckOp(c);
            break;
        default:
            break;
    }
}

}  // namespace mod4

// Each operation listed in the switch ends in the two stores at the bottom, so one that sets no
// `result` empties ResultText. Checks leave before any of this.
void Proc10() {
    using namespace mod4;
    if (ProcFetchNum(PaymentType) == Payment::Check) {
        ApprovedTextOps();
        return;
    }
    Call c = EnterCall();
    switch (c.op) {
        case ModuleOp::BuildHostMessage:
            RequestFieldOp(c);
            break;
        case ModuleOp::ApprovalCheck:
        case ModuleOp::AnswerText:
        case ModuleOp::TrainingAnswer:
        case ModuleOp::NextMessageBody:
        case ModuleOp::ReversalDecision:
        case ModuleOp::ExchangePreparation44:
            ReplyOp(c);
            break;
        case ModuleOp::SettlementStart:
        case ModuleOp::SettlementRecord:
        case ModuleOp::SettlementBlockEnd:
            BatchOp(c);
            break;
        case ModuleOp::ExchangePreparation:
            IndustryRecordOp(c);
            break;
        case ModuleOp::StatusConversion:
            if (LeftText(c.reply, 1) == "0" &&
                (c.txnCode == "C1" || c.txnCode == "C3" || c.txnCode == "CA" || c.txnCode == "CT"))
                c.result = "-1";
            break;
        case ModuleOp::BatchOperation:
            c.result = NumToText(349);
            break;
        case ModuleOp::FramingChoice:
            // The record is rebuilt around its first separator, at p: all up to it is dropped, the
            // characters at p + 10 and p + 11 give way to the host code, and the last two are cut.
            // With 60 characters and p = 10, 11 to 19 stay, then come the code and 22 to 58.
            if (ProcFetchNum(LinkExitCode) == LinkRequest::Resend) {
                const int32_t p = FindText(c.record, kFsText);
                if (p > 0)
                    c.record = MidText(c.record, p + 1, 9) + c.hostCode +
                               MidText(c.record, p + 12, TextLength(c.record) - p - 13);
            }
            c.result = "-1";
            break;
        case ModuleOp::ResentMessageAnswer: {
            // The host's word on the reversal sent again: only its "AP"
            // takes the debit back; anything else sends it again, a few
            // times in one request: a host that refuses it over and over
            // would hold the clerk's request for ever. Past them the debit
            // waiting behind it is refused, and the reversal goes again
            // ahead of the next one.
            const bool accepted = (LeftText(c.reply, 1) == "0" || LeftText(c.reply, 1) == "1") &&
                                  MidText(c.reply, 2, 3) == kFsText + "AP";
            journal::ReversalAnswered(accepted ? journal::ReversalAnswer::Taken
                                               : journal::ReversalAnswer::NotTaken);
            // A ResendState of 3 still gives "~" and 4 gives "X"; a nonzero EscTimeoutClass gives
            // "X" at once. Acceptance leaves `result` empty.
            if (!accepted)
                c.result = ProcFetchNum(EscTimeoutClass) != 0 ||
                                   ProcFetchNum(ResendState) > kMostReversalsPerRequest
                               ? "X"
                               : "~";
            break;
        }
        case ModuleOp::SettlementStep:
            if (ProcFetchNum(SettleFlag) != 2 && MidText(c.reply, 3, 2) == "OK")
                ProcStore(std::string(), ResponseText);
            break;
        case ModuleOp::BatchFileLetter:
            if (c.entry == 5 && ProcFetchNum(InstallCode1) == ProcFetchNum(ProcessorCode) &&
                KeyedText(4, 4) == KeyedText(4, 5))
                c.result = NumToText(67);
            break;
        case ModuleOp::LinkParameters:
            if (ProcFetchNum(SettleFlag) != 0 && (c.taxFlag || c.level != 0)) c.result = "N";
            ProcStoreNum(-1, SessionEotEndsAnswer);
            ProcStoreNum(4, SessionNakLimit);
            ProcStoreNum(330, SessionKeepOpenTicks);
            break;
        case ModuleOp::LocalDecision:
            // A request that operation `BuildHostMessage` (1) refused is answered here, before
            // the link is opened: "0" declines it with the invalid-request
            // text.
            // An amount too wide for its place goes nowhere either: "0" and
            // "AMOUNT TOO HIGH"; nor one the capture format's records could
            // not carry.
            c.result = RequestRefused() ? std::string("0") : hostrec::WideRequestRefusal();
            // Asked only when nothing above refused, so the first refusal found is the one
            // answered. An empty result refuses nothing.
            if (c.result.empty()) c.result = UnsettleableCaptureRefusal(c);
            break;
        case ModuleOp::PinPadCardEntry: {
            const int32_t v =
                c.paymentKind == Payment::Debit && (c.txnCode == "D5" || c.txnCode == "DF") ? -1
                                                                                            : 0;
            // Both slots are written in either case, so a -1 from an earlier debit does not
            // linger.
            ProcStoreNum(v, 121);
            ProcStoreNum(v, 122);
            break;
        }
        default:
            return;  // an operation the module does not know changes nothing
    }
    ProcStore(c.record, HostRecord);
    ProcStore(c.result, ResultText);
}

NVX_REGISTER_PROCESSOR('4', Proc10);

}  // namespace nvx
