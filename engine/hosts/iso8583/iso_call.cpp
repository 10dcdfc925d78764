// The frame every call of the family's modules runs in, and the operations
// its variants answer alike: the approval flag, the simulated reply of
// training mode, the reversal step, the registration of the definition
// letter, the settlement steps and the flags other programs ask for.
#include <algorithm>

#include "batch/settlement.h"
#include "comms/comms.h"
#include "comms/host_journal.h"
#include "core/amounts.h"
#include "core/dates.h"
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
#include "hosts/iso8583/iso_family.h"
#include "setup/iso8583_message.h"
#include "setup/setup.h"

namespace nvx::iso {

namespace {

// Response codes of the reply (field 39): "10" approves part of the amount
// asked.
bool ApprovingCode(const Text& code) { return code == "00" || code == kPartialApprovalCode; }

// The option that decides the "&" framing: the first character of the
// merchant's first network address.
Text FramingOption(const IsoCall& call) {
    return LeftText(SetupTextTableA(call.merchant, 0, 0), 1);
}

bool IsDigits(const Text& t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The refusal of a request the definition cannot build, and of one with a
// value longer than its field can count.
constexpr int32_t kMsgFileError = 146;
constexpr int32_t kMsgErrorInData = 717;

// The field of the last message built whose value did not fit its length
// prefix (0 when every value went in): the message must not go out without
// it, and the operation that lets it go out comes in another call.
struct IsoBuildState {
    int32_t refusedField = 0;
    // The settlement message was held back (its record could not be kept,
    // or its repeat would not carry what was first sent): nothing follows it.
    bool settlementHeld = false;
    void reset() { *this = IsoBuildState(); }
};

IsoBuildState& BuildState() {
    static IsoBuildState s;
    return s;
}

void ResetBuildState() { BuildState().reset(); }
NVX_REGISTER_RESET(ResetBuildState);

// A partial approval refused and reversed: the trace number of the request
// and the text the clerk reads. It outlives the reversal's exchange, whose
// reply is the last one at hand when the answer text is asked for, and
// goes with the next message of another request or the next request's
// preparation.
struct RefusedPartialState {
    Text trace;
    Text text;
    void reset() { *this = RefusedPartialState(); }
};

RefusedPartialState& RefusedPartial() {
    static RefusedPartialState s;
    return s;
}

void ResetRefusedPartial() { RefusedPartial().reset(); }
NVX_REGISTER_RESET(ResetRefusedPartial);

// The answer of a sequence file that could not keep the number the host
// gave: the request's next message is refused with it, and nothing follows
// the message that never went.
struct UnkeptSequenceState {
    Text why;
    bool refused = false;
    void reset() { *this = UnkeptSequenceState(); }
};

UnkeptSequenceState& UnkeptSequence() {
    static UnkeptSequenceState s;
    return s;
}

void ResetUnkeptSequence() { UnkeptSequence().reset(); }
NVX_REGISTER_RESET(ResetUnkeptSequence);

}  // namespace

Text IsoCall::Field(const Text& message, int32_t n) const {
    Text m = message;
    Text v;
    IsoMessageField(merchant, n, m, v);
    return v;
}

void IsoCall::Put(Text& message, int32_t n, const Text& value) const {
    if (value.empty()) return;
    Text v = value;
    IsoMessageField(merchant, -n, message, v);
    // The codec refuses (and logs) a value its length prefix cannot count;
    // the message is then not to be sent short of it.
    const int32_t k = IsoDefinedFormat(merchant, n);
    int32_t& refused = BuildState().refusedField;
    if (refused == 0 && k < 0 &&
        IsoRoundTripCount(k, value) > IsoVariableCapacity(k, n, letter.empty() ? '\0' : letter[0]))
        refused = n;
}

void BeginBuild() {
    BuildState().refusedField = 0;
    BuildState().settlementHeld = false;
}

bool MessageWasRefused() { return BuildState().refusedField != 0 || BuildState().settlementHeld; }

bool StartRequestMessage(IsoCall& call) {
    if (ProcFetchNum(FieldIndex) != -1) {
        ProcStoreNum(-1, ResultStatus);
        return false;
    }
    ProcStore(Text(), HeaderTail);
    ProcStore(Text(), MessageHeader);
    call.record.clear();
    BeginBuild();
    return true;
}

void RequestDateTime(const IsoCall& call, Text& date, Text& time) {
    Text day = "~";
    Text clock;
    if (call.settling() && call.requestCode != "ST") {
        day = ProcFetch(TxnDate);
        clock = ProcFetch(TxnTime);
    }
    date = RightText(DateWithSlash(day), 4);
    time = CompactTime(clock);
}

void FinishRequestMessage(IsoCall& call, const Text& typeEntry) {
    call.PutType(call.record, typeEntry);
    ProcStore(Text(), MessageHeader);
    ProcStoreNum(-1, ResultStatus);
    ProcStoreNum(99, FieldIndex);
}

Text RequestAmount(const IsoCall& c) {
    const Text second = ProcFetch(TxnAmount2);
    Text amount;
    if (c.requestCode == "CT" || (c.txnType == TxnKind::VoidOrForce && AmountSign(second) != 0))
        amount = second;
    else
        amount = AddNumText(ProcFetch(TxnAmount), ProcFetch(CashbackAmount));
    return amount.empty() ? "0" : amount;
}

void IsoCall::PutType(Text& message, const Text& entry) const {
    Text v = entry;
    IsoMessageField(merchant, -1, message, v);
}

Text IsoCall::Convert(const Text& message, int32_t code) const {
    Text m = message;
    Text v;
    IsoMessageField(merchant, code, m, v);
    return v;
}

bool CarriesTransactionValues(const IsoCall& call) {
    return !call.networkMgmt && !call.totalsInquiry && !call.settling();
}

bool FirstMessageCarried(const IsoCall& call, CarriedFields& fields) {
    fields.clear();
    if (!CarriesTransactionValues(call)) return false;
    return carried::Split(journal::CarriedByFirstMessage(), fields);
}

void TellCarried(const IsoCall& call, const CarriedFields& fields) {
    if (CarriesTransactionValues(call)) journal::MessageCarries(carried::Join(fields));
}

IsoCall EnterCall(Variant variant) {
    IsoCall c;
    c.variant = variant;
    c.processor = ProcFetchNum(ProcessorCode);
    c.op = ProcFetchNum(OpCode);
    c.cardParse = ProcFetchNum(CardParseResult);
    c.response = ProcFetch(ResponseText);
    c.requestCode = ProcFetch(RequestText);
    c.txnType = ProcFetchNum(TxnType);
    c.merchant = ProcFetchNum(MerchantIndex);
    c.seqNumber = ProcFetch(SequenceNumber);
    c.authOK = ProcFetchNum(AuthOK);
    c.cardType = ProcFetch(CardTypeCode);
    c.track2 = ProcFetch(Track2Text);
    c.record = ProcFetch(HostRecord);
    c.body = ProcFetch(MessageBody);
    c.settleFlag = ProcFetchNum(SettleFlag);
    c.batchNumber = FormatSignedAmount(ProcFetch(SettleBatchRef), 4);
    c.settleState = ProcFetch(SettleState);
    c.settleProcessor = ProcFetchNum(SettleProcessorCode);
    c.hostSetup = KeyedText(2, c.merchant);
    c.terminalSetup = KeyedText(4, c.merchant);
    c.letter = RightText(c.hostSetup, 1);
    // The approval code the request gives is read only while a request
    // message is built; the approval check, which a pass over a batch asks
    // of every record, builds none and goes without it. With the slot trace
    // on it is read always, so that the trace shows the same reads.
    if (c.op != ModuleOp::ApprovalCheck || SlotTraceOn())
        c.givenApproval = TagValueOrDefault("APVApv", Text());
    c.networkMgmt = LeftText(c.body, 3) == "080";
    c.totalsInquiry = c.requestCode == "Ct";
    c.saleCT = !c.totalsInquiry && !c.networkMgmt && c.requestCode == "CT";
    c.keepFinancial =
        MidText(c.hostSetup, TextLength(c.hostSetup) - 1, 1) == "Y" && TextLength(c.hostSetup) >= 2;
    c.letterI = variant == Variant::LetterI ||
                (variant == Variant::Default && c.processor == '@' && c.letter == "I");
    return c;
}

void ExitCall(const IsoCall& call) {
    ProcStore(call.result, ResultText);
    ProcStore(call.record, HostRecord);
    ProcStore(call.settleState, SettleState);
}

Text MessageType(const Text& entry) { return RightText(entry, 4); }

Text SentMessage(const IsoCall& call) {
    Text t = call.record;
    if (call.variant == Variant::Default && call.processor == '&') {
        // The inverse of `FramingChoice`'s frame, taken only as far as the
        // record carries it: a record that was never framed stays whole.
        const Text option = FramingOption(call);
        const bool di = call.cardType == "DI";
        Text inner = t;
        if (!di && !inner.empty() && inner[0] == kStx) inner.erase(0, 1);
        const bool lengthFirst = option == "^" && call.cardType == "PL";
        Text checked = inner;
        if (!(option == "^" && di) && !inner.empty()) {
            checked = LeftText(inner, TextLength(inner) - 1);
            if (TextLrc(checked) != CharCodeAt(inner, TextLength(inner))) return t;
        }
        if (lengthFirst && IsDigits(LeftText(checked, 4))) checked = MidTextFrom(checked, 5);
        return checked;
    }
    if (call.variant == Variant::Default && call.processor == '@') {
        // The send program's frame: STX, the message, ETX and the check of
        // the message and ETX.
        const int32_t n = TextLength(t);
        if (n >= 3 && t[0] == kStx && t[static_cast<size_t>(n - 2)] == kEtx &&
            TextLrc(MidText(t, 2, n - 2)) == CharCodeAt(t, n))
            return MidText(t, 2, n - 3);
    }
    return t;
}

bool ReplyAnswersMessage(const IsoCall& call, const Text& sent, const Text& reply) {
    // A message no longer at hand (the exchange empties the record when it
    // ends) has no type to compare; its type entry would read as zeros.
    if (!sent.empty() &&
        !TypeAnswersType(MessageType(call.Field(sent, 0)), MessageType(call.Field(reply, 0))))
        return false;
    for (int32_t f : {11, 41, 42}) {
        const Text mine = call.Field(sent, f);
        if (!mine.empty() && mine != call.Field(reply, f)) return false;
    }
    return true;
}

bool ReplyAnswersRequest(const IsoCall& call, const Text& sent, const Text& reply) {
    return ReplyAnswersMessage(call, sent, reply) &&
           AmountAnswersAmount(call.Field(sent, 4), call.Field(reply, 4));
}

bool IsPartialApproval(const IsoCall& call, const Text& sent, const Text& reply) {
    return ApprovesPartOfAmount(MessageType(call.Field(sent, 0)),
                                call.txnType == TxnKind::VoidOrForce, call.Field(reply, 39),
                                call.Field(sent, 4), call.Field(reply, 4)) &&
           ReplyAnswersMessage(call, sent, reply);
}

Text PartialRefusalText(const IsoCall& call, const Text& reply) {
    return PartialRefusalText(call.Field(reply, 4));
}

bool RefusePartialApproval(IsoCall& call, const Text& sent) {
    if (!IsPartialApproval(call, sent, call.response)) return false;
    // Booking the smaller amount would leave every caller to learn that the
    // sale stands for less than it asked; the clerk asks the customer
    // instead, and the host holds nothing meanwhile.
    RefusedPartialState& refused = RefusedPartial();
    refused.trace = call.Field(sent, 11);
    refused.text = PartialRefusalText(call, call.response);
    WriteLog("ISO8583" + call.letter + " trace " + refused.trace + ": partial approval of " +
             call.Field(call.response, 4) + " for " + call.Field(sent, 4) +
             " refused and reversed");
    ProcStore(Text(), ResponseText);
    call.result = kReversalBody;
    return true;
}

bool IsFollowUpReversal(const IsoCall& call, const Text& sent) {
    return call.txnType != TxnKind::VoidOrForce &&
           MidText(MessageType(call.Field(sent, 0)), 2, 1) == "4";
}

Text RepeatOrReversal(const Text& type) {
    // A type that is not four digits (a definition that cannot build one)
    // has no repeat and no reversal: the chain is given up, never begun
    // anew from a type made of nothing.
    if (!IsMessageType(type)) return Text();
    if (RightText(type, 1) != "1") return LeftText(type, 3) + "100";
    // A settlement is never reversed: the host may have counted the batch,
    // and only the repeat (the same trace number) asks it again without
    // settling twice. Once the repeat goes unanswered too, the letter keeps
    // its record of the sent settlement and its next settlement asks again.
    if (MidText(type, 2, 1) == "5") return Text();
    // A reversal that was already repeated is given up, whichever
    // version of the standard its type belongs to (0401, 1401).
    if (MidText(type, 2, 2) == "40") return Text();
    return kReversalBody;
}

Text SentWorkingForm(const IsoCall& call) {
    Text sent = SentMessage(call);
    // Letter I's record is packed once it has gone out; its working form
    // begins with the digits of its type.
    if (call.letterI && !sent.empty() && sent[0] != '0' && sent[0] != '1')
        sent = call.Convert(sent, 997);
    return sent;
}

bool DefinitionBuildsMessage(const IsoCall& call, const Text& sent) {
    const int32_t bitmap = IsoDefinedFormat(call.merchant, 0);
    if (IsoDefinedFormat(call.merchant, -1) == 0 || (bitmap != 8 && bitmap != 16)) return false;
    // The "@" host's totals inquiry carries a text in place of a type.
    if (call.at() && call.totalsInquiry) return true;
    return IsMessageType(MessageType(call.Field(sent, 0)));
}

namespace {

bool IsSettlementType(const Text& type) {
    return IsMessageType(type) && MidText(type, 2, 1) == "5";
}

// The totals of a settlement message as its record keeps them: fields 63
// and 97, one printable line.
Text RecordedTotals(const IsoCall& call, const Text& sent) {
    Text t = call.Field(sent, 63) + "|" + call.Field(sent, 97);
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    return t;
}

// Before a settlement message leaves, its record is on the disk; when an
// earlier message of the same batch is on record with no answer, or with an
// approval whose close-out never happened, the message goes as the repeat
// of that one (same trace number), which a host answers as it answered the
// first and never counts as a second settlement; a repeat whose totals are
// not the first one's would be answered for records it does not carry. False
// when the record cannot be read or written, or the repeat's totals differ:
// the message must not leave then.
bool GuardSettlement(IsoCall& call, const Text& sent) {
    const Text entry = call.Field(sent, 0);
    const Text type = MessageType(entry);
    if (!call.settling() || !IsSettlementType(type)) return true;
    const std::string stem = SettlementStemPath(call.merchant);
    if (stem.empty()) return true;
    PendingSettlement was;
    const PendingRead read = ReadPendingSettlement(stem, was);
    if (read == PendingRead::Damaged) {
        // Whether the host has this batch is not known: nothing goes, and
        // the run is not tried again.
        RefuseSettlementFile(PendingSettlementPath(stem) + " cannot be read");
        return false;
    }
    if (read == PendingRead::Found && was.batch == call.batchNumber &&
        was.state != PendingSettlement::Declined) {
        Text repeated = sent;
        call.PutType(repeated, LeftText(entry, TextLength(entry) - 1) + "1");
        call.Put(repeated, 11, was.trace);
        call.record = repeated;
        WriteLog("Settlement of batch " + was.batch + " repeated with trace " + was.trace +
                 ": it was sent before and never closed out");
        if (RecordedTotals(call, sent) != was.totals) {
            WriteLog("Settlement of batch " + was.batch +
                     " not repeated: its totals differ from those first sent (" + was.totals + ")");
            // What the host settled, if it got the first, is not known: the
            // merchant asks it, as for any settlement sent and unanswered.
            RefuseSettlementSentBefore();
            return false;
        }
        SettlementMoment(1);
        return true;
    }
    PendingSettlement now;
    now.batch = call.batchNumber;
    now.trace = call.Field(sent, 11);
    now.type = type;
    now.totals = RecordedTotals(call, sent);
    now.splitLength = SettlementSplitLength(stem);
    if (std::string why; !WritePendingSettlement(stem, now, why)) {
        // Never sent without its record; and a second run would only meet
        // the same disk.
        RefuseSettlementFile(why);
        return false;
    }
    SettlementMoment(1);
    return true;
}

// The host's answer to a settlement message goes on record before anything
// is done with it.
void RecordSettlementAnswer(const IsoCall& call, const Text& sent, bool approved) {
    if (!call.settling() || !IsSettlementType(MessageType(call.Field(sent, 0)))) return;
    const std::string stem = SettlementStemPath(call.merchant);
    PendingSettlement was;
    if (stem.empty() || ReadPendingSettlement(stem, was) != PendingRead::Found) return;
    if (was.batch != call.batchNumber || was.trace != call.Field(sent, 11)) return;
    const char state = approved ? PendingSettlement::Approved : PendingSettlement::Declined;
    if (was.state == state) return;
    was.state = state;
    if (WritePendingSettlement(stem, was)) SettlementMoment(2);
}

}  // namespace

void RefuseForUnkeptSequence(const Text& why) { UnkeptSequence().why = why; }

bool RefusedForUnkeptSequence() { return UnkeptSequence().refused; }

void LocalAnswerOp(IsoCall& call) {
    if (UnkeptSequenceState& unkept = UnkeptSequence(); !unkept.why.empty()) {
        call.result = "0" + unkept.why;
        unkept.why.clear();
        unkept.refused = true;
        return;
    }
    // Only the reversal of a refused partial approval (and its repeat) goes
    // out while the refusal stands; any other message belongs to another
    // request.
    if (RefusedPartialState& refused = RefusedPartial(); !refused.trace.empty()) {
        const Text leaving = SentWorkingForm(call);
        if (!IsFollowUpReversal(call, leaving) || call.Field(leaving, 11) != refused.trace)
            refused.reset();
    }
    if (const int32_t f = BuildState().refusedField; f != 0) {
        WriteLog("ISO8583" + call.letter + " field" + NumToText(f) +
                 " does not fit its length prefix: request refused");
        call.result = "0" + MessageText(kMsgErrorInData);
        return;
    }
    const Text sent = SentWorkingForm(call);
    if (!DefinitionBuildsMessage(call, sent)) {
        // Nothing that could be sent is sent: the request is refused here,
        // and the follow-ups find no type to repeat or reverse.
        WriteLog("ISO8583" + call.letter +
                 " definition builds no message type and bitmap for merchant" +
                 NumToText(call.merchant) + ": request refused");
        call.result = "0" + MessageText(kMsgFileError);
        return;
    }
    if (!GuardSettlement(call, sent)) {
        BuildState().settlementHeld = true;
        WriteLog("Settlement of batch " + call.batchNumber + " not sent");
        call.result = "0" + MessageText(kMsgFileError);
    }
}

namespace {

// What the host's answer to a reversal of a transaction (or its repeat)
// says of it, told the journal by its response code (ReversalVerdictOfCode)
// when the reply answers the reversal, for the amount reversed to take it
// back; a reply to another message leaves the reversal standing.
void JudgeReversalAnswer(const IsoCall& call, const Text& sent) {
    if (!IsFollowUpReversal(call, sent)) return;
    journal::ReversalAnswer answer = journal::ReversalAnswer::NotTaken;
    switch (ReversalVerdictOfCode(call.Field(call.response, 39))) {
        case ReversalVerdict::TakenBack:
            if (ReplyAnswersRequest(call, sent, call.response))
                answer = journal::ReversalAnswer::Taken;
            break;
        case ReversalVerdict::OriginalUnknown:
            if (ReplyAnswersMessage(call, sent, call.response))
                answer = journal::ReversalAnswer::OriginalUnknown;
            break;
        case ReversalVerdict::Standing:
            break;
    }
    journal::ReversalAnswered(answer);
}

}  // namespace

void ApprovalFlagOp(IsoCall& call) {
    int32_t flag = call.authOK;
    if (TextLength(call.response) >= 20) {
        const Text sent = SentMessage(call);
        JudgeReversalAnswer(call, sent);
        // A reply counts only as the answer to the message that was sent,
        // and the reply to a reversal never approves the lost transaction.
        // A missing response code, or one that holds a NUL, declines.
        flag = ApprovingCode(call.Field(call.response, 39)) ? -1 : 0;
        if (!ReplyAnswersRequest(call, sent, call.response) || IsFollowUpReversal(call, sent) ||
            IsReversalReply(call, call.response))
            flag = 0;
        else
            RecordSettlementAnswer(call, sent, flag != 0);
        // The response code is the host's verdict: no text of a message
        // (a refusal's "APPROVED" or "AUTH NO" in its text field, an "OK"
        // anywhere in the bytes) approves what the code refused.
        ProcStore("~", ApprovalList);
    }
    call.result = NumToText(flag);
}

bool IsReversalReply(const IsoCall& call, const Text& reply) {
    return call.txnType != TxnKind::VoidOrForce &&
           MidText(MessageType(call.Field(reply, 0)), 2, 1) == "4";
}

bool AnswerTextOfNonAnswer(IsoCall& call) {
    // A partial approval refused: what the reversal after it drew, or what
    // became of it, is not the request's answer.
    if (const RefusedPartialState& refused = RefusedPartial();
        !refused.trace.empty() && refused.trace == ProcFetch(TraceNumber)) {
        call.result = refused.text;
        return true;
    }
    // An exchange that ended with no reply left (every one answered another
    // message and was dropped) has no answer to show but the non-answer.
    if (call.response.empty() && call.authOK == 0) {
        call.result = MessageText(104);
        return true;
    }
    if (TextLength(call.response) < 20) return false;
    const Text sent = SentMessage(call);
    if (IsPartialApproval(call, sent, call.response)) {
        call.result = PartialRefusalText(call, call.response);
        return true;
    }
    // The reply to a reversal is never the transaction's answer, even when
    // the message it answered is no longer at hand.
    if (!IsReversalReply(call, call.response) && ReplyAnswersRequest(call, sent, call.response) &&
        !IsFollowUpReversal(call, sent))
        return false;
    // The transaction got no answer of its own: what the host said to
    // another message, or to the reversal, is not shown as its answer.
    call.result = MessageText(104);
    return true;
}

namespace {

void SimulateReply(IsoCall& call) {
    Text copy = SentMessage(call);
    if (call.letterI && !copy.empty() && copy[0] != '0' && copy[0] != '1')
        copy = call.Convert(copy, 997);
    Text entry = call.Field(copy, 0);
    const int32_t n = TextLength(entry);
    if (n >= 2) SetCharAt(entry, n - 1, CharCodeAt(entry, n - 1) + 1);
    call.PutType(copy, entry);
    const Text answer = ProcFetch(AnswerText);
    if (call.authOK == 0) {
        call.Put(copy, 44, answer);
        // The answer of a decline is read from field 63, which otherwise
        // would still hold what the request carried there.
        call.Put(copy, 63, answer);
        call.Put(copy, 39, "02");
    } else {
        Text code;
        if (FindText(answer, MessageText(56)) > 0)
            code = "9" + RightText(call.seqNumber, 5);
        else
            code = TrimRightText(LeftText(answer, 6));
        call.Put(copy, 38, code);
        call.Put(copy, 39, "00");
    }
    if (call.letterI && ProcFetchNum(ProgramChar) == 'C') copy = call.Convert(copy, 998);
    call.result = copy;
    ProcStoreNum(kWholeSimulatedReply, ResultStatus);
}

}  // namespace

void SimulatedReplyOp(IsoCall& call) {
    // The reply made here is no message that goes out: what it cannot hold
    // refuses nothing.
    const int32_t refused = BuildState().refusedField;
    SimulateReply(call);
    BuildState().refusedField = refused;
}

void ReversalStepOp(IsoCall& call) {
    if (call.Field(call.response, 39) == "06" || ProcFetchNum(ReverseStore) != 0 ||
        (call.txnType != TxnKind::VoidOrForce && call.body == kReversalBody))
        call.result = "~";
}

void RegisterLetterOp(IsoCall& call) {
    Text message;
    Text letter = call.letter;
    IsoMessageField(call.merchant, kIsoRegister, message, letter);
    if (call.variant == Variant::Mnov) call.result = call.letter;
}

void SettlementStepOp(IsoCall& call) {
    const bool familySettles = call.settleProcessor == '^' || call.settleProcessor == '&';
    switch (call.op) {
        case ModuleOp::SettlementStart:
            call.record = "X";
            ProcStoreNum(-1, SettleRecordNo);
            ProcStoreNum(1, SettleBlockSize);
            break;
        case ModuleOp::SettlementRecord:
            call.record = "X";
            break;
        case ModuleOp::SettlementBlockEnd:
            call.result = "1";
            if (ProcFetchNum(SettleTextEmpty) != 0) {
                call.record = ProcFetch(SettleHeader);
                call.settleState = "0";
            } else if (ProcFetchNum(SettleRecordNo) < 0) {
                call.settleState = "0";
            }
            break;
        case ModuleOp::SettlementStep:
            if (!familySettles) break;
            if (call.settleFlag == 2)
                call.result = "3";
            else
                ProcStore(Text(), ResponseText);
            break;
        case ModuleOp::StatusConversion:
            if (familySettles && LeftText(ProcFetch(TxnStatus), 1) == "V") call.result = "1";
            break;
        default:
            break;
    }
}

void LinkOptionsOp(IsoCall& call, bool rawBlocks) {
    if (rawBlocks) ProcStoreNum(-1, SessionHoldCheck);
    const int32_t state = TextToNum(call.settleState);
    if (call.settleFlag == 2 || (call.settleFlag == 1 && (state == 2 || state == 3)))
        ProcStoreNum(0, SessionKeepOpenTicks);
}

void PadEntryOp(IsoCall&) { ProcStoreNum(-1, PadEntryOption); }

void PreparationOp(IsoCall& call) {
    BeginBuild();
    RefusedPartial().reset();
    UnkeptSequence().reset();
    call.result = "0";
    ProcStore("0", ResultStatus);
}

}  // namespace nvx::iso
