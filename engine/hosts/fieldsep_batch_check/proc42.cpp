// The entry of processor module "T" and its authorization road: the
// preparation answers, the request build field by field (or as one fixed
// record), the framing hints, the keys that pair a reply with its request,
// the approval test, the answer text and the training answer.
#include "hosts/fieldsep_batch_check/proc42.h"

#include "core/amounts.h"
#include "core/comms_trace.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"

namespace nvx {

namespace proc42 {
namespace {

const std::string kFs(1, '\x1c');

// The texts of a fixed reply's result digits, and of the other answers.
constexpr int32_t kMsgResult7 = 6;
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kMsgOk = 682;
constexpr int32_t kMsgDeclined = 685;
constexpr int32_t kMsgResult5 = 688;
constexpr int32_t kMsgInsufficientFunds = 694;
constexpr int32_t kMsgInvalidAccount = 696;

// The request's amount: in the field record, and at 32-37 of the fixed
// record that replaces it.
constexpr hostrec::AmountField kRequestAmount{"T", "request field record", "amount", 8};
constexpr hostrec::AmountField kFixedAmount{"T", "request fixed record", "amount (32-37)", 6};

// The reply's answer-code position that the AVS letter is read from.
constexpr int32_t kAvsPosition = 25;

// ResultStatus of the training answer: the answer is the whole simulated reply.
constexpr int32_t kWholeReply = -1;

// Device type whose status replies carry the approval code further in.
constexpr int32_t kStatusDeviceType = 4;

std::string Fetch(int slot) { return ProcFetch(slot); }
int32_t Num(int slot) { return ProcFetchNum(slot); }
int32_t Merchant() { return Num(MerchantIndex); }
std::string CardType() { return Fetch(CardTypeCode); }

// The merchant's first host-link setup text; "N" in front selects the
// fixed record.
bool FixedRecordMerchant() { return LeftText(SetupTextTableA(Merchant(), 0, 0), 1) == "N"; }

std::string LastFour(int slot) { return RightText(Fetch(slot), 4); }

std::string PadRight(const std::string& t, int32_t n) {
    std::string out = LeftText(t, n);
    out.resize(static_cast<size_t>(n), ' ');
    return out;
}

// Sets the character `from the end` positions before the end (1 = last).
void SetFromEnd(std::string& t, int32_t fromEnd, char c) {
    if (static_cast<int32_t>(t.size()) >= fromEnd) t[t.size() - static_cast<size_t>(fromEnd)] = c;
}

// The block of the two identification fields: "A" and 60 blanks, the first
// field's text from position 18 and the second's from 53, cut at the end.
std::string IdentificationBlock() {
    std::string block = "A" + std::string(60, ' ');
    OverwriteAt(block, 18, Fetch(AvsStreet));
    OverwriteAt(block, 53, Fetch(AvsZip));
    return block;
}

// The 68-character positional record that replaces the field record.
std::string FixedRecord(const std::string& amount) {
    const std::string account = GetField(Num(AccountField));
    RememberAccountForMasking(account);
    // A short expiry keeps its place in the record: the year and month go
    // to fixed positions whatever was entered.
    const std::string expiry = PadRight(GetField(Num(ExpiryField)), 4);
    const std::string merchantName = KeyedText(5, Merchant());
    std::string terminal = "    ";
    OverwriteAt(terminal, 1, LeftText(GetFieldClean(0), 4));
    return " 000005" + ZeroPadText(account, 24) + amount + "00000000" +
           PadRight(LastFour(SequenceNumber), 4) + ZeroPadText(merchantName, 11) +
           RightText(expiry, 2) + LeftText(expiry, 2) + terminal;
}

void OpeningCall() {
    hostrec::StartRequestWidths();
    if (Num(FixedRecordMode) == 0) {
        const std::string setup = Fetch(MerchantIdText);
        const int32_t pos = IdPiecePosition(Merchant(), CardType(), setup);
        if (pos > 0) ProcStore(Fetch(MessageHeader) + MidText(setup, pos, 10), MessageHeader);
    }
    if (Merchant() > 1 || Num(CardParseResult) == -1)
        ProcStoreNum(0, AvsRequested);
    else if (Num(AvsRequested) != 0)
        ProcStoreNum(0, CardParseResult);
    ProcStoreNum(-1, ResultStatus);
}

void AmountField(TCall& c, std::string& fieldText, int32_t& fieldIndex) {
    const bool fixed = Num(FixedRecordMode) != 0;
    const bool swiped = Num(CardParseResult) != 0;
    // An amount wider than its field in the field record or the fixed
    // record refuses the request (`LocalDecision`) rather than go out cut.
    fieldText = hostrec::RequestAmountText(fixed ? kFixedAmount : kRequestAmount, Fetch(TxnAmount));
    if (fixed) {
        fieldText = FixedRecord(fieldText);
        fieldIndex = Num(FieldCount);
        c.record.clear();
    }
    const std::string setup = Fetch(MerchantIdText);
    if (fixed || (Num(AvsRequested) == 0 && Merchant() <= 1)) {
        fieldText += Fetch(HostRecordTail) + MidText(setup, 21, 18);
        if (MidText(setup, 38, 1) != "9") SetFromEnd(fieldText, 4, swiped ? '2' : '1');
    }
    if (!fixed && Num(AvsRequested) == 0) {
        std::string tag = "PR8";
        const int32_t tagged = FindTagValue(tag);
        if (tagged > fieldIndex && CardType() == "BE")
            fieldIndex = tagged - 1;
        else
            fieldIndex = 99;
    }
    if (fixed && swiped) {
        fieldText += "T";
        fieldText += Num(Track1Present) != 0 ? "1" + Fetch(Track1Text) : "2" + Fetch(Track2Text);
    }
    const int32_t second = Num(Amount2Field);
    if (second != -1 && second == fieldIndex + 1) ++fieldIndex;
}

void ClosingCall(TCall& c, std::string& fieldText) {
    // The record ends with the last field or the purchase data: the
    // exchange's separator before the closing call's empty text would end
    // it with FS.
    ProcStoreNum(-1, ResultStatus);
    if (CardType() != "BE" || Num(TxnType) != TxnKind::Return) return;
    const std::string merchantCode = PadRight(TagValueOrDefault("cma", "111111"), 6);
    const std::string date = DateDigits(TagValueOrDefault("Cmd", "2222222222"));
    c.record += kFs + kFs + merchantCode + kFs + date;
    fieldText.clear();
}

}  // namespace

int32_t IdPiecePosition(int32_t merchant, const std::string& cardType, const std::string& setup) {
    if (merchant == 2 || merchant > 6) return 1;
    if (merchant == 3) return 11;
    if (merchant == 4)
        return (cardType == "JC" || cardType == "JA") && TextLength(setup) >= 60 ? 49 : 39;
    return 0;
}

bool IsFixedReply(const std::string& reply) {
    return LeftText(reply, 3) == "405" && TextLength(reply) > 59;
}

void OverwriteAt(std::string& v, int32_t pos, const std::string& t) {
    if (pos < 1) return;
    for (size_t i = 0; i < t.size(); ++i) {
        const size_t at = static_cast<size_t>(pos) - 1 + i;
        if (at >= v.size()) break;
        v[at] = t[i];
    }
}

void PreparationFlags(TCall&) {
    ProcStoreNum(0, ResultStatus);
    if (!FixedRecordMerchant()) return;
    ProcStoreNum(1, FixedRecordMode);
    if (Num(HostCloseMode) >= 2 && Num(SettleFlag) == 0 && Num(KeepLineOpenFlag) != 0)
        ProcStoreNum(1, CaptureJoinFlag);
}

void CardAnswer(TCall& c) { c.result = CardType() == "BE" ? "1" : "0"; }

void RequestField(TCall& c) {
    std::string fieldText = Fetch(FieldText);
    int32_t fieldIndex = Num(FieldIndex);
    if (fieldIndex == -1) {
        OpeningCall();
    } else if (fieldIndex == -2) {
        ClosingCall(c, fieldText);
    } else {
        switch (Num(FieldKind)) {
            case 2:
                if (CardType() == "BE") ProcStoreNum(-1, ResultStatus);
                break;
            case 3:
                AmountField(c, fieldText, fieldIndex);
                break;
            case 6:
                fieldText = IdentificationBlock();
                break;
            case 7:
                // Its text travels inside the kind-6 block.
                ProcStoreNum(-1, ResultStatus);
                break;
            default:
                break;
        }
    }
    ProcStore(fieldText, FieldText);
    ProcStoreNum(fieldIndex, FieldIndex);
}

void LinkSettings(TCall&) {
    const int32_t settle = Num(SettleFlag);
    if (settle != 0 && settle != 2) ProcStoreNum(0, SessionAckStyle);
}

void MessagePrefix(TCall& c) {
    if (Num(SettleFlag) != 0) {
        c.result = "-2";
    } else if (Num(AvsRequested) != 0 && Merchant() < 2) {
        c.result = "A";
        std::string header = Fetch(MessageHeader);
        OverwriteAt(header, 1, "V");
        OverwriteAt(header, 12, "0");
        ProcStore(header, MessageHeader);
    } else if (Num(FixedRecordMode) != 0) {
        c.result = "-1";
    } else {
        c.result = Num(CardParseResult) == 0 ? "@" : "A";
    }
}

void RequestKey(TCall& c) { c.result = MidText(c.record, 8, 24) + LastFour(SequenceNumber); }

void ReplyKey(TCall& c) {
    const std::string reply = Fetch(ResponseText);
    c.result = MidText(reply, 11, 24) + MidText(reply, 48, 4);
}

void ApprovalDecision(TCall& c) {
    const std::string reply = Fetch(ResponseText);
    bool approved;
    if (IsFixedReply(reply)) {
        approved = MidText(reply, 4, 1) == "0";
    } else {
        const bool status = Num(StatusCommand) != 0 && Num(SerDevType) == kStatusDeviceType;
        const std::string code = status ? MidText(reply, 14, 2) : LeftText(reply, 2);
        // Only the host's three approval words approve: a piece of one of
        // them ("A", "P ", " Z") is no approval.
        approved = code == "AP" || code == "ZC" || code == "OK";
    }
    c.result = approved ? "-1" : " 0";
    // The host's approval words at their places are its only approvals: an
    // authorization's refusal holding one of the engine's words ("AUTH NO
    // 654321") stays a refusal.
    if (Num(StatusCommand) == 0) ProcStore("~", ApprovalList);
}

void ShownAnswer(TCall& c) {
    const std::string reply = Fetch(ResponseText);
    const bool fixed = IsFixedReply(reply);
    if (Num(AuthOK) != 0) {
        if (Num(StatusCommand) != 0) {
            c.result = MessageText(kMsgOk);
        } else {
            const int32_t len = TextLength(reply);
            const int32_t p = fixed ? 5 : len > 9 ? 10 : len > 6 ? 3 : 1;
            c.result = PadRight(MidText(reply, p, 6), 6);
        }
    } else if (fixed) {
        switch (CharCodeAt(reply, 4)) {
            case '4':
                c.result = MessageText(kMsgInvalidAccount);
                break;
            case '5':
                c.result = MessageText(kMsgResult5);
                break;
            case '6':
                c.result = MessageText(kMsgInsufficientFunds);
                break;
            case '7':
                c.result = MessageText(kMsgResult7);
                break;
            default:
                c.result = MessageText(kMsgDeclined);
                break;
        }
    } else {
        c.result = reply;
    }
    WriteLog("Response:" + reply);
    WriteLog("To Gui:" + c.result);
    ProcStoreNum(kAvsPosition, AVSPositionStore);
}

void TrainingAnswer(TCall& c) {
    if (Num(AuthAnswerSwitch) == 0) return;
    if (Num(AuthOK) != 0) {
        if (FixedRecordMerchant()) {
            c.result = "4050" + Fetch(nvx::AnswerText) + std::string(80, ' ');
            OverwriteAt(c.result, 11, FormatSignedAmount(GetField(Num(AccountField)), 24));
            OverwriteAt(c.result, 48, LastFour(SequenceNumber));
        } else {
            c.result = MessageText(kMsgApproved) + " " + Fetch(nvx::AnswerText);
        }
        // The answer already carries its approval code where the reply
        // operations read it: it is the whole simulated reply.
        ProcStoreNum(kWholeReply, ResultStatus);
    }
    ProcStoreNum(kAvsPosition, AVSPositionStore);
}

}  // namespace proc42

void Proc42() {
    proc42::TCall c;
    c.op = ProcFetchNum(OpCode);
    c.result = ProcFetch(ResultText);
    c.record = ProcFetch(HostRecord);
    switch (c.op) {
        case ModuleOp::BuildHostMessage:
            proc42::RequestField(c);
            break;
        case ModuleOp::ApprovalCheck:
            proc42::ApprovalDecision(c);
            break;
        case ModuleOp::AnswerText:
            proc42::ShownAnswer(c);
            break;
        case ModuleOp::TrainingAnswer:
            proc42::TrainingAnswer(c);
            break;
        case ModuleOp::SettlementStart:
            proc42::SettleHeaderRecord(c);
            break;
        case ModuleOp::SettlementRecord:
            proc42::SettleDetail(c);
            break;
        case ModuleOp::SettlementBlockEnd:
            proc42::SettleClose(c);
            break;
        case ModuleOp::FramingChoice:
            proc42::MessagePrefix(c);
            break;
        case ModuleOp::LocalDecision:
            // A request whose amount does not fit its record goes nowhere.
            c.result = hostrec::WideRequestRefusal();
            break;
        case ModuleOp::ExchangeStep25:
            proc42::RequestKey(c);
            break;
        case ModuleOp::ExchangeStep26:
            proc42::ReplyKey(c);
            break;
        case ModuleOp::SettlementStep:
            proc42::SettleRetry(c);
            break;
        case ModuleOp::ResponseHandling:
            proc42::CardAnswer(c);
            break;
        case ModuleOp::LinkParameters:
            proc42::LinkSettings(c);
            break;
        case ModuleOp::SettlementTotals:
            proc42::BatchCounts(c);
            break;
        case ModuleOp::ExchangePreparation44:
            proc42::PreparationFlags(c);
            break;
        default:
            return;
    }
    ProcStore(c.result, ResultText);
    ProcStore(c.record, HostRecord);
}

NVX_REGISTER_PROCESSOR('T', Proc42);

}  // namespace nvx
