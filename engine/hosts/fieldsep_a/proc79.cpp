// Processor module "y": the module entry, the authorization request built
// field by field inside the host exchange, the routing characters of the
// header, the approval verdict, the reply parsing and the training reply.
#include "hosts/fieldsep_a/proc79.h"

#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/operation_table.h"
#include "setup/setup.h"

namespace nvx {
namespace proc79 {

namespace {

State gState;
void ResetProc79() { gState.reset(); }
NVX_REGISTER_RESET(ResetProc79);

const std::string kFsText(1, kFs);
const std::string kRsText(1, kRs);

Text Trimmed(const Text& t) { return TrimLeftText(TrimRightText(t)); }

// The text padded with blanks or cut to n characters.
Text Fixed(const Text& t, int32_t n) {
    Text out = LeftText(t, n);
    return out + SpaceText(n - TextLength(out));
}

Call EnterCall() {
    Call c;
    c.op = ProcFetchNum(OpCode);
    c.linkMode = ProcFetchNum(LinkMode);
    c.link2 = c.linkMode == LinkKind::Debit;
    c.industry = ProcFetchNum(IndustryClass);
    c.cardParse = ProcFetchNum(CardParseResult);
    c.header = ProcFetch(MessageHeader);
    c.idFlag = ProcFetchNum(AvsRequested);
    c.setup = ProcFetch(MerchantIdText);
    c.merchant = ProcFetchNum(MerchantIndex);
    c.reply = ProcFetch(ResponseText);
    c.record = ProcFetch(HostRecord);
    c.amount = ProcFetch(TxnAmount);
    c.type = ProcFetchNum(TxnType);
    c.sequence = ProcFetch(SequenceNumber);
    c.lastReply = ProcFetch(LastResponseText);
    c.settleFlag = ProcFetchNum(SettleFlag);
    return c;
}

void ExitCall(const Call& c) {
    ProcStore(c.header, MessageHeader);
    ProcStore(c.result, ResultText);
    ProcStore(c.record, HostRecord);
}

// The opening call: the message header around the transaction code.
void HeaderCall(Call& c) {
    Text code = c.result;
    const std::string kept = ProcFetch(KeepLineOpenFlag);
    if (c.link2 && (TextToNum(kept) == 0 || ProcFetchNum(LastOnLineFlag) != 0)) {
        ProcStoreNum(-1, KeepLineOpenFlag);
        ProcStoreNum(0, LastOnLineFlag);
    }
    gState.lineKept = kept;
    if (c.cardParse != 0) {
        // Swiped cards travel under the neighbouring transaction code and
        // without the identification fields.
        if (TextLength(code) >= 2) SetCharAt(code, 2, CharCodeAt(code, 2) - 1);
        c.idFlag = 0;
        ProcStoreNum(0, AvsRequested);
    }
    Text header = HeaderAround(c, code + "0");
    if (c.industry != Industry::Restaurant) SetEntryLetter(header, c, false);
    c.header = header;
    ProcStoreNum(-1, ResultStatus);
}

// The expiry call: expiry, "=" and the card-verification block.
void ExpiryCall(Call& c) {
    if ((c.merchant == 0 || c.merchant == 1) && c.cardParse == 0 &&
        (c.type == TxnKind::Sale || c.type == TxnKind::C7Group || c.type == TxnKind::Return)) {
        const Text value = UpperText(Trimmed(TagValueOrDefault("CVV", "")));
        Text block;
        if (value.empty() || value == "BBBB")
            block = "0    ";
        else if (value == "IIII")
            block = "2    ";
        else if (value == "NNNN")
            block = "9    ";
        else if (TextLength(value) == 4)
            block = "1" + value;
        else
            block = "1" + value + " ";
        c.result += "=" + block;
        const int32_t p =
            TextLength(c.record) + TextLength(ProcFetch(MessageHeader)) + TextLength(c.result) - 1;
        ProcStore(TrimLeftText(NumToText(p)) + ":4", CVV2Value);
    }
    ProcStore("=", HostRecordTail);
}

// The amount call: the amount and every field after it; ends the field loop.
void AmountCall(Call& c, int32_t& fieldIndex) {
    Text indicator;
    Text signAmount = c.amount;
    if (!c.link2) {
        indicator = IndicatorText(c, false);
    } else {
        Text extra;
        if (ProcFetch(RequestText) == "D3") {
            extra = ProcFetch(TraceNumber);
        } else if (ProcFetchNum(ExtraAmountField) != -1) {
            extra = ProcFetch(CashbackAmount);
            signAmount = AddNumText(c.amount, extra);
            c.result = FormatAmountText2(signAmount);
        }
        Text code = "9";
        const int32_t fs = FindText(c.lastReply, kFsText);
        if (LeftText(c.lastReply, 2) == "AA" && fs > 0) code = MidText(c.lastReply, fs + 1, 1);
        indicator = "0" + FormatSignedAmount(extra, 11) + code;
        const int32_t count = ProcFetchNum(FieldCount);
        c.result = GetField(count + 3) + kFsText + GetField(count + 4) + kFsText + c.result;
    }
    Text reference = "000";
    const Text& last = c.lastReply;
    if (FindText(last, kFsText + "GB") == 0 && TextLength(last) > 27 &&
        FindText(LeftText(last, 26), kFsText) == 0)
        reference = MidText(last, 24, 3);
    c.result += kFsText + reference + kFsText + indicator + kFsText + c.sequence;
    const int32_t approvalField = ProcFetchNum(ApprovalCodeField);
    if (approvalField != -1) {
        c.result += kFsText + GetField(approvalField);
    } else if (c.type == TxnKind::VoidOrForce) {
        c.result += kFsText + GetField(ProcFetchNum(FieldCount));
    } else if (c.type == TxnKind::Completion) {
        c.result += kFsText + ProcFetch(StoredApprovalText);
    } else {
        int32_t digit = 0;
        Text texts;
        if (c.idFlag != 0) {
            const Text first = ProcFetch(AvsStreet);
            digit = (AmountSign(signAmount) != 0 ? 1 : 2) + (first.empty() ? 2 : 0);
            texts = first + kFsText + ProcFetch(AvsZip);
        }
        c.result += kRsText + TrimLeftText(NumToText(digit)) + texts;
    }
    c.result += kRsText;
    c.result += OrderTextPart(c);
    fieldIndex = 99;
}

}  // namespace

State& Kept() { return gState; }

bool Call::flagY() const { return MidText(setup, 13, 1) == "Y"; }

std::string SetupAddendum() { return TrimLeftText(ProcFetch(AddendumSetupText)); }
bool SetupAddendumGiven() { return !TrimRightText(SetupAddendum()).empty(); }

std::string HeaderAround(const Call& c, const std::string& type) {
    Text header = "  " + LeftText(c.setup, 6) + type + SpaceText(8) + c.header;
    SetMidText(header, 12, 8, MidText(c.setup, 7, 8));
    return header;
}

void SetEntryLetter(std::string& header, const Call& c, bool settlement) {
    int32_t letter = 'G';
    if (SetupAddendumGiven() && c.cardParse == 0 && c.industry == Industry::MailOrder)
        letter = 'I';
    else if ((!settlement && c.idFlag != 0) || c.industry == Industry::MailOrder)
        letter = 'M';
    SetCharAt(header, 17, letter);
}

std::string IndicatorText(const Call& c, bool forSettlement) {
    Text indicator = RepeatChar(12, '0');
    if (c.industry == Industry::Retail) return indicator;
    SetCharAt(indicator, 1, '*');
    if (SetupAddendumGiven() && c.cardParse == 0)
        SetMidText(indicator, 2, 1, RightText(SetupAddendum(), 1));
    else if (forSettlement)
        SetCharAt(indicator, 1, '1');
    else
        SetCharAt(indicator, 2, '1');
    return indicator;
}

std::string OrderTextPart(const Call& c) {
    if (c.cardParse != 0 || c.industry != Industry::MailOrder) return std::string();
    return "004" + Fixed(ProcFetch(SummaryE02), 17);
}

void RequestFieldOp(Call& c) {
    c.result = ProcFetch(FieldText);
    int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    if (index == -1) {
        // A new request is being built: a reversal that never drew its
        // answer belongs to the transaction before, whose outcome is
        // settled; it must not judge or replace this one's reply.
        Kept().reversal = 0;
        Kept().savedReply.clear();
        HeaderCall(c);
    } else if (index == -2)
        ProcStore(std::string(), HostRecordTail);  // no stray FS behind the last field
    else if (kind == 2)
        ExpiryCall(c);
    else if (kind == 3)
        AmountCall(c, index);
    ProcStore(c.result, FieldText);
    ProcStoreNum(index, FieldIndex);
}

void RoutingCharsOp(Call& c) {
    c.result = "-1";
    // A reversal's header is built with a routing pair of its own ("EC");
    // the authorization's pair written over it would send the host a
    // reversal it could not tell from a sale.
    if (c.settleFlag == 0 && Kept().reversal == 1) return;
    Text pair = "*A";
    if (c.settleFlag != 0)
        pair = c.flagY() ? "*M" : "@E";
    else if (c.link2)
        pair = "&A";
    else if (ProcFetchNum(KeepLineOpenFlag) != 0)
        pair = "#A";
    SetMidText(c.header, 1, 2, pair);
}

// The host's approval carries, behind its date and time (positions 24-26),
// the last three digits of the sequence number of the request it answers,
// as the simulated reply does. An approval with other digits there answers
// another request: taking it would book this sale on another's approval.
static bool IsUpperLetter(int32_t code) { return code >= 'A' && code <= 'Z'; }
static bool IsDigitCode(int32_t code) { return code >= '0' && code <= '9'; }

static bool AnswersThisRequest(const Call& c) {
    return TextLength(c.sequence) >= 3 && MidText(c.reply, 24, 3) == RightText(c.sequence, 3);
}

void ApprovalOp(Call& c) {
    const int32_t status = ProcFetchNum(StatusCommand);
    if (status == 0) {
        // The verification value is not kept with the request once the
        // host has answered.
        Text list = "CVV";
        const int32_t n = FindTagValue(list);
        if (n >= 0) PutField(GetField(n).empty() ? std::string() : std::string("****"), n);
    }
    int32_t outcome = 0;
    if (status != 0) {
        if (FindText(c.reply, kFsText + "GB") > 0)
            outcome = -1;
        else
            ProcStoreNum(MsgHostOk, ResultStatus);
    } else {
        // Only the host's "AA" answer to this request approves, whatever the
        // request code: a code that sorts after "S" ("Cd", "CV", "CX") asks
        // the host as any other does, and its refusal stays a refusal. The
        // verdict is final: the engine's approval words may neither approve
        // another request's answer nor a refusal ("DD") whose text holds
        // one ("APPROVED", "AUTH NO"). A reply without the host's status
        // (two letters and a digit: the engine's own answer to a sale
        // approved at the counter or in training mode) and, on link mode 2,
        // the host's plain word to a debit's follow-up ("OK") are judged by
        // the engine's words.
        const bool thisApproval = LeftText(c.reply, 2) == "AA" && AnswersThisRequest(c);
        if (thisApproval) outcome = -1;
        const bool hostStatus = TextLength(c.reply) >= 3 && IsUpperLetter(CharCodeAt(c.reply, 1)) &&
                                IsUpperLetter(CharCodeAt(c.reply, 2)) && IsDigitCode(CharCodeAt(c.reply, 3));
        if ((hostStatus && !c.link2) || (LeftText(c.reply, 2) == "AA" && !thisApproval))
            ProcStore("~", ApprovalList);
    }
    c.result = NumToText(outcome);
}

namespace {

// The character before the first FS of the reply is the address check's
// answer; without FS the answer stands at position 27.
void StoreAddressPosition(const Text& reply, const char* who) {
    WriteLog(std::string("RecS$ in ") + who + " is :" + reply);
    const int32_t p = FindText(reply, kFsText);
    if (p > 0) {
        WriteLog("Storing " + NumToText(p - 1) + "in AVSPositionStore - if block");
        ProcStoreNum(p - 1, AVSPositionStore);
    } else {
        WriteLog("Storing 27 in AVSPositionStore - else block");
        ProcStoreNum(27, AVSPositionStore);
    }
}

}  // namespace

void BankMsgOp(Call& c) {
    const Text& r = c.reply;
    const int32_t status = ProcFetchNum(StatusCommand);
    if (status == 0 && c.link2) {
        c.result = TextLength(r) > 45 ? MidText(r, 28, 16) : r;
    } else {
        const int32_t n = status != 0 ? 15 : 2;
        Text work = r;
        for (int32_t i = 0; i <= n; ++i) {
            const int32_t p = FindText(work, kFsText);
            if (p == 0) continue;
            if (i < n) {
                work = MidTextFrom(work, p + 1);
            } else {
                ProcStore(MidText(work, p + 1, 20), Result3);
                work = LeftText(work, p - 1);
            }
        }
        c.result = work;
        if (ProcFetchNum(AuthOK) != 0 && status == 0 &&
            CharCodeAt(ProcFetch(RequestText), 2) <= 'T')
            c.result = MidText(r, 6, 6);
        StoreAddressPosition(r, "BankMsgOp");
    }
    WriteLog("Response:" + r);
    if (c.linkMode == LinkKind::Dial) {
        int32_t at = 0;
        for (int32_t k = 0; k < 4; ++k) {
            at = FindTextFrom(at + 1, r, kFsText);
            if (at == 0) break;
        }
        if (at > 0) c.result += " CVV" + MidText(r, at + 1, 1);
    }
    WriteLog("To Gui:" + c.result);
    gState.replyLinkMode = c.linkMode;
}

void ResponseOp(Call& c) {
    if (ProcFetchNum(AuthAnswerSwitch) == 0) return;
    if (ProcFetchNum(AuthOK) != 0) {
        const Text code = ProcFetch(AnswerText);
        // The simulated code takes the eight places before the host's date,
        // so that the approval code stands at 6-11 and the date and time at
        // 12-23 as in the host's own reply, where the answer and the
        // settlement detail read them.
        Text codePlaces = LeftText(code, 8);
        codePlaces = RepeatChar(8 - TextLength(codePlaces), '0') + codePlaces;
        Text now;
        c.result = "AA1" + codePlaces + DateDigits("~") + CompactTime(now) +
                   RightText(c.sequence, 3) + "0" + kFsText +
                   LeftText(MessageText(MsgApprovedWord), 6) + kFsText + code + kFsText +
                   "abcdefghijklmnopqrst";
        // A whole host message: the answer generator puts nothing around it.
        ProcStoreNum(kWholeSimulatedReply, ResultStatus);
    }
    StoreAddressPosition(c.reply, "ResponseOp");
}

}  // namespace proc79

void Proc79() {
    using namespace proc79;
    Call c = EnterCall();
    const bool known = hostrec::RunOperationStep<Call>(
        c.op, c,
        {
            {ModuleOp::BuildHostMessage, RequestFieldOp},
            {ModuleOp::ApprovalCheck, ApprovalOp},
            {ModuleOp::AnswerText, BankMsgOp},
            {ModuleOp::TrainingAnswer, ResponseOp},
            {ModuleOp::SettlementStart, SettleHeaderOp},
            {ModuleOp::SettlementRecord, SettleDetailOp},
            {ModuleOp::SettlementBlockEnd, SettleCloseOp},
            {ModuleOp::ReversalDecision, ReversalOp},
            {ModuleOp::FramingChoice, RoutingCharsOp},
            {ModuleOp::SettlementStep, SettleReplyOp},
            {ModuleOp::ResponseHandling,
             [](Call& call) { call.result = call.flagY() ? "1" : "0"; }},
            {ModuleOp::BatchFileLetter, SetupLetterOp},
            {ModuleOp::SettlementTotals, CountCorrectionOp},
        });
    // An operation the host does not know changes nothing.
    if (known) ExitCall(c);
}

NVX_REGISTER_PROCESSOR('y', Proc79);

}  // namespace nvx
