// Processor module "b": the selector, the credit side's router, the request
// header's type and the fields, the host's verdict and display text, the
// imitated reply and the settlement block framing.
#include "hosts/pl/proc56.h"

#include "batch/batch.h"
#include "comms/comms.h"
#include "core/amounts.h"
#include "core/dates.h"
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
#include "hosts/fleet/proc39.h"
#include "hosts/pl/pl_settlement.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/operation_table.h"
#include "hosts/shared/typed_header.h"
#include "setup/setup.h"

namespace nvx {
namespace pl {

namespace {

// Answers the engine's operations for credit transactions of processor code "b". Proc56 chooses by
// payment type; Proc56Credit reads the slots into one Call, lets the operation code pick a
// handler, and hands the Call's out and record back at the end. What must outlast one operation
// lives in ModuleState: the card check leaves the service code there, the pre-check the floor
// decision, and the local decision the approval source that the imitated reply uses up. The three
// settlement record operations go to the shared picker instead of a handler.
const std::string kFsText(1, kFs);
const std::string kUsText(1, kUs);

// Loads the slots once per operation, so handlers work on copies: a handler that changes anything
// but out and record has to store it itself. A track that ConvertTrack rewrote is stored back at
// once, while the matching account stays in the Call.
Call EnterCall() {
    Call c;
    c.op = ProcFetchNum(OpCode);
    c.header = ProcFetch(MessageHeader);
    c.sequence = ProcFetch(SequenceNumber);
    c.body = ProcFetch(MessageBody);
    c.request = ProcFetch(RequestText);
    c.setup = KeyedText(2, ProcFetchNum(MerchantIndex));
    c.record = ProcFetch(HostRecord);
    c.parse = ProcFetchNum(CardParseResult);
    c.bin = ProcFetch(BinRecord);
    c.settle = ProcFetchNum(SettleFlag);
    c.account = ProcFetch(CardRouting);
    c.track = ProcFetch(Track2Text);
    const std::string before = c.track;
    ConvertTrack(c.track, c.account);
    if (c.track != before) ProcStore(c.track, Track2Text);
    return c;
}

using hostrec::Recode;
using hostrec::Recoded;

// Message types as hexadecimal pairs, the type read first and its replacement second. The second
// table starts from results of the first, so kKeyed has to be applied before kNotPresent: 0x10
// becomes 0x20 and then 0x09, and 0x58 becomes 0x61 and then 0x47.
constexpr Recode kKeyed[] = {{0x10, 0x20}, {0x58, 0x61}, {0x03, 0x04},
                             {0x30, 0x31}, {0x01, 0x02}, {0x70, 0x72}};
constexpr Recode kNotPresent[] = {{0x20, 0x09}, {0x61, 0x47}};
// Settles the message type and writes it into both the body slot and the header. A new header
// means a new request, so the resend count starts again from zero here; the reversal operation
// works on that count.
void HeaderCall(Call& c) {
    ModuleState().resends = 0;
    // The "&H" prefix has the body read as hexadecimal, which is how the two tables are written: a
    // body of "10" is looked up as 0x10, not as ten.
    int32_t type = TextToNum("&H" + c.body);
    if (c.parse == 0) {
        type = Recoded(kKeyed, type);
        // The second recoding needs a filled CmP tag equal to the configured yes letter. The test
        // for an empty tag keeps a missing tag from matching an empty letter.
        const std::string cmp = TagValueOrDefault("CmP", "");
        if (!cmp.empty() && cmp == ProcFetch(YesLetter)) type = Recoded(kNotPresent, type);
    }
    const std::string digits = hostrec::TypeDigits(type);
    ProcStore(digits, MessageBody);
    c.header = hostrec::TypedHeader(c.header, c.sequence, c.setup, digits);
    ProcStore(c.header, MessageHeader);
    ProcStoreNum(-1, ResultStatus);
}

// Shapes one field at a time. Index -1 stands for the header, -2 leaves the text as it is, and the
// other indexes go by the field's kind. A ResultStatus of -1 marks a field that does not go out as
// it stands.
void RequestFieldOp(Call& c) {
    std::string f = ProcFetch(FieldText);
    const int32_t index = ProcFetchNum(FieldIndex);
    // The fields follow one another without the exchange's separator: each
    // brings its own.
    ProcStore(std::string(), HostRecordTail);
    if (index == -1) {
        HeaderCall(c);
    } else if (index != -2) {
        switch (ProcFetchNum(FieldKind)) {
            case 1:
                if (c.parse != 0) {
                    const std::string t = ";" + c.track + "?";
                    // The check character is worked out over the track with its ";" and "?" in
                    // place, so both have to be added first.
                    f = t + std::string(1, static_cast<char>(TextLrc(t)));
                } else {
                    f = kUsText + f + kUsText;
                }
                break;
            case 2:
                // A read card carries its expiry in the track, so the separate field is dropped.
                // For a keyed card the two halves change places: "1225" goes out as "2512".
                if (c.parse != 0)
                    ProcStoreNum(-1, ResultStatus);
                else
                    f = MidText(f, 3, 2) + LeftText(f, 2);
                break;
            case 3:
                f += kFsText;
                break;
            case 8:
                // A zero amount is left out altogether; another one is preceded by two separators.
                if (AmountSign(f) == 0)
                    ProcStoreNum(-1, ResultStatus);
                else
                    f = kFsText + kFsText + f;
                break;
            default:
                break;
        }
    }
    ProcStore(f, FieldText);
}

// "00" approves a transaction, "GB" a settlement. A transaction's reply
// echoes the request's header, its sequence number at 10-13: a reply that
// carries another one answers another request and approves nothing. The
// number is the transaction's own, so a stored reply is judged again alike
// when the batch is walked.
void ApprovalOp(Call& c) {
    const std::string reply = ProcFetch(ResponseText);
    // A reply that ends before position 17 cannot match a two-character status, so it counts as a
    // refusal.
    const std::string status = MidText(reply, 16, 2);
    const bool ours = MidText(reply, 10, 4) == RightText(c.sequence, 4);
    const bool approved = c.request == "ST" ? status == "GB" : (status == "00" && ours);
    c.out = approved ? "-1" : "0";
    // The host's status is its verdict: a refusal whose reason holds one of
    // the engine's approval words ("01", "APPROVED 654321"; "51", "OK")
    // stays a refusal. The answer made up in training mode is read as
    // before.
    if (c.request != "ST" && ProcFetchNum(OperatingMode) == 0) ProcStore("~", ApprovalList);
}

// Gives the position of the next separator after from, or 0 when there is none. A from of 0 gives
// 0 again, so calls can be chained and a missing separator shows up in the later results.
int32_t FsAfter(const std::string& t, int32_t from) {
    return from == 0 ? 0 : FindTextFrom(from + 1, t, kFsText);
}

// Picks the text for the clerk out of the reply. A settlement answer has fixed positions:
// "5AGB00012ACCEPTED" is shown as "GB 00012 ACCEPTED".
void DisplayTextOp(Call& c) {
    const std::string r = ProcFetch(ResponseText);
    if (c.settle != 0 || LeftText(r, 2) == "5A") {
        c.out = MidText(r, 3, 2) + " " + MidText(r, 5, 5) + " " + MidText(r, 10, 15);
        return;
    }
    const std::string s = MidText(r, 16, 2);
    // Without a separator the reply has no parts to cut out, so it is shown whole.
    const int32_t p = FindText(r, kFsText);
    if (p == 0) {
        c.out = r;
        return;
    }
    if (ProcFetchNum(AuthOK) != 0) {
        // The text runs from position 19 up to the first separator. With the separator at 25 that
        // is six characters; at 19 or before there is nothing to show.
        c.out = p > 19 ? MidText(r, 19, p - 19) : std::string();
        return;
    }
    // For these three statuses, a card whose service code rules out local approval gets the
    // engine's own message in place of the host's text.
    if (!ServiceCodeAcceptable(ModuleState().serviceCode) && (s == "02" || s == "06" || s == "10")) {
        c.out = MessageText(MsgCardRestricted);
        return;
    }
    // A refusal's text lies between the second and third separators, and a part between the third
    // and fourth is added after a colon, as in "DENIED: CALL". If the second is missing, the third
    // comes out as 0 too, and the whole reply is shown.
    const int32_t second = FsAfter(r, p);
    const int32_t third = FsAfter(r, second);
    if (second == 0 || third == 0) {
        c.out = r;
        return;
    }
    c.out = MidText(r, second + 1, third - second - 1);
    const int32_t fourth = FsAfter(r, third);
    const std::string part3 = fourth == 0 ? std::string() : MidText(r, third + 1, fourth - third - 1);
    if (fourth != 0 && !part3.empty()) c.out += ": " + part3;
}

// Builds a reply in the layout ApprovalOp, DisplayTextOp and the receipt read: 13 header
// characters and "12", the status at 16-17, one character at 18, the approval text from 19, then
// parts divided by separators. The early returns answer with a bare message and skip both the
// clearing at the end and the counter.
void ImitatedReplyOp(Call& c) {
    State& st = ModuleState();
    std::string r = ProcFetch(AnswerText);
    std::string a;
    std::string t = kFsText;
    // Whatever it says, the imitated reply is read as the host's whole reply.
    ProcStoreNum(kWholeSimulatedReply, ResultStatus);
    if (c.settle != 0) {
        // The batch reference is filled with zeros to five places, so "12" becomes "00012" and
        // "ACCEPTED" starts at position 10, where DisplayTextOp looks for it.
        c.out = "5AGB" + RightText("00000" + ProcFetch(SettleBatchRef), 5) + "ACCEPTED";
    } else {
        const std::string apv = TagValueOrDefault("APV", "");
        if (c.request == "C5" && !apv.empty())
            st.approvalSource = ServiceCodeAcceptable(st.serviceCode) ? apv : "online";
        if (st.floorDecision == -1) {
            c.out = MessageText(MsgAboveLocalLimit);
            return;
        }
        if (ProcFetchNum(AuthOK) != 0) {
            const int32_t n = ProcFetchNum(AmountField);
            // Without an amount field the approval code is the last five characters of the answer
            // text.
            if (n < 1) {
                a = RightText(r, 5);
                r = "AUTH CODE:" + a;
            } else {
                a = GetFieldAmount(n);
                t = kFsText + a;
                if (!st.approvalSource.empty() && st.approvalSource != "online") {
                    // A supplied code has to be as long as the digit at position 126 of the card
                    // range record says. A wrong one is dropped as well as refused, so that the
                    // next reply does not pick it up.
                    if (TextLength(st.approvalSource) != TextToNum(MidText(c.bin, 126, 1))) {
                        c.out = MessageText(MsgBadApprovalCode);
                        st.approvalSource.clear();
                        return;
                    }
                    a = st.approvalSource;
                    r = MessageText(MsgLocalApproval) + st.approvalSource;
                } else if (st.approvalSource.empty() && (c.request == "C2" || c.request == "CR")) {
                    // These two requests must come from the card LastAccountOp recorded last, both
                    // accounts being brought to 19 places for the comparison. After a mismatch the
                    // "0" matches no such account, so the test keeps failing until another account
                    // is recorded.
                    if (FormatSignedAmount(c.account, 19) != st.lastAccount) {
                        st.lastAccount = "0";
                        c.out = MessageText(MsgOtherCard);
                        return;
                    }
                    r += a;
                } else if (st.approvalSource.empty()) {
                    // The code is made from the amount plus the sequence number, filled to four
                    // places, with a blank as the fifth. CheckDigitOK works on that text, so the
                    // call has to come before the code goes into r.
                    a = ZeroPadText(AddNumText(a, c.sequence), 4) + " ";
                    int32_t mode = 0;
                    CheckDigitOK(a, mode);
                    r = "AUTH CODE:" + a;
                }
            }
        }
        // hostDecision is used up here: it chooses the character at position 18 and is then
        // cleared, so it does not colour the next reply.
        const std::string m = st.hostDecision != 0 ? "0" : "x";
        st.hostDecision = 0;
        const std::string d = LeftText(DateWithSlash("~"), 4);
        const std::string head = LeftText(ProcFetch(MessageHeader), 13) + "12";
        // "02" at 16-17 keeps ApprovalOp from approving a reply that has to go online, while "00"
        // approves it.
        if (st.approvalSource == "online")
            c.out = head + "02" + m + kFsText + MessageText(MsgOnline) + kFsText + kFsText + kFsText +
                    kFsText + d + kFsText;
        else
            c.out = head + "00" + m + a + t + kFsText + r + kFsText + kFsText + kFsText + d + kFsText;
        st.approvalSource.clear();
    }
    if (ProcFetchNum(OperatingMode) == 0) {
        // Text positions count from 1 and the merchant index from 0, hence the added one.
        std::string counter = "B" + MidText(ProcFetch(MerchantLetters), ProcFetchNum(MerchantIndex) + 1, 1);
        std::string second;
        // A local approval the counter cannot count is none: the reply is
        // the counter's answer, which approves nothing.
        if (!SeqNumberFile(counter, second, -1)) c.out = ProcFetch(FileErrorText);
    }
}

// Outside a settlement the answer is "-1" and the record stays as it is. In a settlement the
// record is wrapped here and the answer is "-0".
void BlockFramingOp(Call& c) {
    State& st = ModuleState();
    if (c.settle == 0) {
        c.out = "-1";
        return;
    }
    const std::string number = FormatSignedNum(st.block, 3);
    // The check character covers the block number through the end mark. The leading 0x01 stays
    // outside, so it is put on afterwards.
    const std::string covered = number + "\x02" + c.record + "\x03";
    c.record = "\x01" + covered + std::string(1, static_cast<char>(TextLrc(covered)));
    ++st.block;
    c.out = "-0";
}

// Clears the wait on a reused line for settlement flags 1 and 2. Otherwise it depends on the line
// flags and the close mode, and there a LastOnLineFlag of zero also clears the check after the
// acknowledgement.
void SettleControlOp(Call& c) {
    const int32_t a = ProcFetchNum(KeepLineOpenFlag);
    const int32_t b = ProcFetchNum(LastOnLineFlag);
    const int32_t s = ProcFetchNum(HostCloseMode);
    if (c.settle == 1 || c.settle == 2) {
        ProcStoreNum(0, SessionReusedLineWait);
    } else if ((a == 0 && (s == 1 || s == 2)) || (a != 0 && s != -1 && b == 0)) {
        ProcStoreNum(0, SessionReusedLineWait);
        if (b == 0) ProcStoreNum(0, SessionCheckAfterAck);
    }
}

}  // namespace

// One instance serves this module's handlers and the card checks. It is created on first use, so
// nothing depends on the order in which static objects are set up.
State& ModuleState() {
    static State s;
    return s;
}

namespace {
void ResetPl() { ModuleState().reset(); }
NVX_REGISTER_RESET(ResetPl);
}  // namespace

}  // namespace pl

void Proc56Credit() {
    using namespace pl;
    Call c = EnterCall();
    // The settlement's records are picked, and handed back, by the picker
    // itself.
    if (c.op == ModuleOp::SettlementStart || c.op == ModuleOp::SettlementRecord ||
        c.op == ModuleOp::SettlementBlockEnd) {
        // Block numbers start from zero with each settlement, and BlockFramingOp counts them up.
        if (c.op == ModuleOp::SettlementStart) ModuleState().block = 0;
        SettleRecordPicker();
        return;
    }
    constexpr auto replyAsIs = [](Call& call) { call.out = ProcFetch(ResponseText); };
    // Handlers that set no out leave it empty, and the record goes back as it was read unless a
    // handler changed it.
    hostrec::RunOperationStep<Call>(
        c.op, c,
        {
            {ModuleOp::BuildHostMessage, RequestFieldOp},
            {ModuleOp::ApprovalCheck, ApprovalOp},
            {ModuleOp::AnswerText, DisplayTextOp},
            {ModuleOp::TrainingAnswer, ImitatedReplyOp},
            {ModuleOp::ModuleReceipt,
             [](Call& call) {
                 PolishReceipt();
                 call.out = "X";
             }},
            {ModuleOp::TransactionChecks, [](Call& call) { call.out = call.account; }},
            {ModuleOp::CardTypeCheck, CardCheckOp},
            {ModuleOp::NextMessageBody, LastAccountOp},
            {ModuleOp::StatusConversion,
             [](Call& call) {
                 if (LeftText(ProcFetch(TxnStatus), 1) == "V") call.out = "1";
             }},
            {ModuleOp::ReversalDecision,
             [](Call& call) {
                 // The count passed in last was zeroed when the request's header was built, so
                 // resends are counted per request.
                 hostrec::ResendRequest(ProcFetch(ResponseText), call.header, call.record, call.out,
                                        ModuleState().resends);
             }},
            {ModuleOp::AfterHostExchange, replyAsIs},
            {ModuleOp::ExchangeStep26, replyAsIs},
            {ModuleOp::FramingChoice, BlockFramingOp},
            {ModuleOp::LinkParameters, SettleControlOp},
            {ModuleOp::SettlementTotals,
             [](Call&) {
                 if (ProcFetchNum(BatchTotalCount) != 0 && ProcFetchNum(TotalsCount) == 0)
                     ProcStore("-1", TotalsCount);
             }},
            {ModuleOp::LocalDecision,
             [](Call& call) {
                 LocalDecisionOp(call);
                 WriteLog("ProcResponse: " + call.out);
             }},
            {ModuleOp::ExchangePreparation44, PreCheckOp},
        });
    hostrec::AnswerOperation(c.out, c.record);
}

// Check transactions go to the fleet host module as for code "Q"; credit to
// the Polish host; anything else leaves the results empty.
void Proc56() {
    const int32_t kind = ProcFetchNum(PaymentType);
    if (kind == Payment::Check)
        Proc39();
    else if (kind == Payment::Credit)
        Proc56Credit();
}

NVX_REGISTER_PROCESSOR('b', Proc56);

}  // namespace nvx
