// The entry of processor module "t" and its authorization road: the record
// head every message starts with, the authorization request built at the
// exchange's opening call by walking the request fields, the approval
// verdict, the clerk's answer text, the training answer and the small
// operations the exchange and the send program ask for.
#include "hosts/fieldsep_batch_check/proc74.h"

#include <string>

#include "comms/comms.h"
#include "core/amounts.h"
#include "core/clock_services.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"

namespace nvx {
namespace proc74 {
namespace {

const std::string kFs(1, '\x1c');
const std::string kUs(1, '\x1f');

// The amount group's field "14".
constexpr hostrec::AmountField kRequestAmount{"t", "request amount group", "amount (field 14)", 8};

// Rows of the entry form's field table.
constexpr int32_t kFieldTableRows = 21;
// Answer texts of ModuleOp::AnswerText.
constexpr int32_t kMsgStatusOk = 682;
constexpr int32_t kMsgRefusedOther = 685;
constexpr int32_t kMsgRefusedClass5 = 688;
constexpr int32_t kMsgRefusedClass6 = 694;
constexpr int32_t kMsgRefusedClass4 = 696;
constexpr int32_t kMsgRefusedClass7 = 6;
// The engine's trace masks this many characters at the position kept in
// CVV2Value.
constexpr int32_t kMaskedValueWidth = 4;
constexpr int32_t kApprovalCodeWidth = 6;
constexpr int32_t kAddressWidth = 35;
// The exchange goes on after this field number, finds none and closes.
constexpr int32_t kPastLastField = 99;
// The AVS result's place in every answer text the clerk sees.
constexpr int32_t kAvsPosition = 25;
// Setup value slots the module tests: prefix position 6; position 9, which
// also arms NextMessageBody's card flag check; the B0 number.
constexpr int32_t kSlotPrefixSix = 258;
constexpr int32_t kSlotPrefixNine = 410;
constexpr int32_t kSlotRecurringNumber = 417;
constexpr int32_t kSlotTrainingAnswer = 38;
constexpr int32_t kSlotCardFlag = 41;
constexpr int32_t kSlotNoFollowUp = 109;

std::string Fetch(int32_t slot) { return ProcFetch(slot); }
int32_t Num(int32_t slot) { return ProcFetchNum(slot); }
std::string Trim(const std::string& t) { return TrimLeftText(TrimRightText(t)); }
bool FirstMerchants(const TCall& c) { return c.merchant == 0 || c.merchant == 1; }
bool Swiped(const TCall& c) { return c.cardParse != 0; }

std::string FieldTableLabel(int32_t row) {
    std::string t;
    if (row < 0 || row >= kFieldTableRows) return t;
    return TextGrid(t, row, 0);
}

// Position q of field 27 in the merchant's setup item, 0 for none.
int32_t Field27Position(const TCall& c) {
    const std::string card = Fetch(CardTypeCode);
    if (c.merchant == 2 || c.merchant > 6) return 6;
    if (c.merchant == 3) return 16;
    if (c.merchant == 4) {
        if (card == "CB") return 44;
        if (card == "DC") return 54;
        if (card == "JC" || card == "JA") return 68;
    }
    return 0;
}

std::string VerificationField(const std::string& v) {
    std::string sent;
    if (v == "IIII") {
        sent = "2" + SpaceText(4);
    } else if (v == "NNNN") {
        sent = "9" + SpaceText(4);
    } else if (v == "BBBB") {
        sent = "0" + SpaceText(4);
    } else if (v.size() == 4) {
        sent = "1" + v;
    } else {
        sent = "1 " + v;
    }
    return kFs + "B3" + sent;
}

// The amount group: its own ids, from field 12 to B0.
std::string AmountGroup(const TCall& c, const std::string& record) {
    const std::string setup = Fetch(MerchantIdText);
    // An amount wider than its field refuses the request (`LocalDecision`)
    // rather than go out cut.
    std::string g = "12" + MidText(setup, 36, 4) + kFs + "14" +
                    hostrec::RequestAmountText(kRequestAmount, Fetch(TxnAmount));
    g += kFs + "16" + EntryCode(c);
    std::string date;
    Text time;
    if (c.type == TxnKind::Completion) {
        date = Fetch(TxnDate);
        time = Fetch(TxnTime);
    } else {
        date = TodayDate();
        time = TimeText();
    }
    g += kFs + "17" + DateDigits(date) + kFs + "18" + CompactTime(time);
    if (Num(LinkMode) == LinkKind::Tcp) return g + kFs + "19XX";
    if (const int32_t q = Field27Position(c)) g += kFs + "27" + MidText(setup, q, 10);
    const std::string zip = Fetch(AvsZip);
    if (!zip.empty()) g += kFs + "34" + zip;
    const std::string street = Fetch(AvsStreet);
    if (!street.empty()) g += kFs + "35" + LeftText(street + SpaceText(kAddressWidth), kAddressWidth);
    if (Swiped(c)) return g;
    if (FirstMerchants(c)) {
        // The place of the value's last four characters in the framed
        // message: STX, the header with the FS the exchange puts behind it,
        // the record and the FS before this group.
        auto place = [&]() {
            const size_t at = g.size() + record.size() + Fetch(MessageHeader).size();
            ProcStore(std::to_string(at) + ":" + std::to_string(kMaskedValueWidth), CVV2Value);
        };
        const std::string v = UpperText(Trim(TagValueOrDefault("CVV", "")));
        if (!v.empty()) {
            g += VerificationField(v);
            place();
        } else if (FindText(Fetch(RequestField0), "<CMN>") > 0 &&
                   c.industry == Industry::MailOrder && c.merchant == 0) {
            g += kFs + "B3" + "0" + SpaceText(4);
            place();
        }
    }
    return g + B0Field(c);
}

void RequestRecord(TCall& c, std::string& record) {
    const int32_t count = Num(FieldCount);
    const int32_t account = Num(AccountField);
    const int32_t expiry = Num(ExpiryField);
    const int32_t amount = Num(AmountField);
    const int32_t further = Num(DateRoleField);
    const int32_t approval = Num(ApprovalCodeField);
    const std::string card = Fetch(CardTypeCode);
    for (int32_t n = 0; n <= count; ++n) {
        std::string text = GetField(n);
        const std::string tag = FieldTableLabel(n);
        std::string id;
        bool sent = true;
        if (UpperText(LeftText(tag, 2)) == "CM") {
            sent = false;
        } else if (n == account) {
            if (!Swiped(c)) {
                id = "08";
            } else if (Num(Track1Present) != 0) {
                id = "11";
                text = Fetch(Track1Text);
            } else {
                id = "10";
                text = Fetch(Track2Text);
            }
        } else if (n == expiry) {
            if (!Swiped(c) && card != "BE") id = "09";
            else sent = false;
        } else if (n == amount) {
            text = AmountGroup(c, record);
        } else if (tag == "CKN") {
            id = "21";
        } else if (UpperText(tag) == "STE") {
            id = "22";
        } else if (n == further) {
            id = "23";
        } else if (tag == "DLN") {
            id = "24";
        } else if (tag == "ABA") {
            id = "26";
        } else if (tag == "CHK") {
            if (FindText(text, "A") == 0) {
                id = "20";
            } else {
                id = "31";
                text += kFs + "31" + "100";
            }
        } else if (n == approval) {
            id = "41";
        } else if (card == "BE" && tag == "PR8") {
            // sent as it stands, without an id
        } else {
            sent = false;
        }
        if (sent && !text.empty()) record += kFs + id + text;
    }
}

std::string TrainingAnswer() {
    if (Num(kSlotTrainingAnswer) == 0) return std::string();
    std::string w = Fetch(MessageHeader) + "01" + "0110";
    std::string code = "4NC";
    if (Num(AuthOK) != 0) {
        w += kFs + "41" + Fetch(AnswerText);
        code = "0AA";
    }
    w += kFs + "42" + code;
    if (Num(AvsRequested) != 0) {
        w += kFs + "45U";
        ProcStoreNum(TextLength(w), AVSPositionStore);
    }
    return w + kFs + "471";
}

void CardFlagCheck(const TCall& c) {
    std::string value = "CMxCMX";
    const int32_t found = FindTagValue(value);
    if (Num(kSlotPrefixNine) != 1 || Num(AuthorizeOKStore) != -1 || found == -1) return;
    if (c.type != TxnKind::Sale && c.type != TxnKind::C7Group) return;
    if (c.industry == Industry::Hotel || c.industry == Industry::AutoRental || !FirstMerchants(c))
        return;
    if (!TrimLeftText(value).empty()) return;
    const int32_t p = FindText(c.reply, kFs + "47");
    if (c.merchant == 0 && p > 0 && MidText(c.reply, p + 3, 1) == "1")
        ProcStoreNum(-2, kSlotNoFollowUp);
    else if (c.merchant == 1 && Num(kSlotCardFlag) != 0)
        ProcStoreNum(-2, kSlotNoFollowUp);
}

void LinkSettings(const TCall& c) {
    if (c.settle != 0 && c.settle != 2) {
        ProcStoreNum(0, SessionAckStyle);
        ProcStoreNum(0, SessionReusedLineWait);
    }
    if (Num(kSlotPrefixSix) != 0) ProcStoreNum(0, SessionReusedLineWait);
}

}  // namespace

std::string EntryCode(const TCall& c) {
    if (Swiped(c)) return "2042";
    if (c.industry != Industry::MailOrder) return "1042";
    return Trim(Fetch(kSlotRecurringNumber)).empty() ? "1849" : "1009";
}

std::string B0Field(const TCall& c) {
    if (c.industry != Industry::MailOrder || !FirstMerchants(c)) return std::string();
    if (TagValueOrDefault("RER", "") == "Y") return kFs + "B0" + "4" + "000";
    if (Trim(Fetch(kSlotRecurringNumber)).empty()) return std::string();
    const std::string k = std::to_string(TextToNum(Fetch(kSlotRecurringNumber)));
    return kFs + "B0" + "5" + (c.merchant == 1 && k == "7" ? std::string("3") : k) + "00";
}

void ReturnCat(TCall& c, std::string& record) {
    // An upload detail behind the first of its message: only its processing
    // code, chained behind FS and US.
    if (c.op == ModuleOp::SettlementRecord && !record.empty()) {
        std::string pc = "00";
        if (c.type == TxnKind::Command) pc = "70";
        else if (c.settle != 0 && c.type == TxnKind::Return) pc = "20";
        record += kFs + kUs + "02" + pc;
        SettlementFields(c, record);
        return;
    }
    if (c.merchant > 1 || c.cardParse == -1) ProcStoreNum(0, AvsRequested);
    else if (Num(AvsRequested) != 0) ProcStoreNum(0, CardParseResult);

    std::string pc = "00";
    std::string p6 = Num(kSlotPrefixSix) >= 1 ? "1" : "0";
    const std::string p7 = c.settle != 0 ? "1" : "2";
    const std::string p9 = Num(PurchaseCardLevel) != 0 && Num(kSlotPrefixNine) != 0 ? "2" : "0";
    std::string type = "0100";
    if (c.type == TxnKind::Command) {
        type = "0500";
        pc = c.op == ModuleOp::SettlementBlockEnd ? "72" : "70";
        p6 = "2";
    } else if (c.settle != 0) {
        type = "0320";
        p6 = "2";
        if (c.type == TxnKind::Return) pc = "20";
    }
    record = "00" + std::string("333") + p6 + p7 + "0" + p9 + "0" + kFs + "01" + type + kFs + "02" + pc;
    if (c.op == ModuleOp::BuildHostMessage) RequestRecord(c, record);
    else SettlementFields(c, record);
}

std::string ApprovalVerdict(const std::string& reply, const std::string& request, bool settling,
                            bool socketSent) {
    const int32_t p = FindText(reply, kFs + "42");
    if (p == 0 && !socketSent) return std::string();
    // The answer to an authorization must be the answer to an authorization
    // ("0110"): the answer to another message approves no sale. (Stored
    // answers judged again while a batch settles stand beside a settlement
    // record and are not tested.)
    const int32_t sentAt = FindText(request, kFs + "01");
    if (p > 0 && sentAt > 0 && !settling) {
        std::string wanted = MidText(request, sentAt + 3, 4);
        if (wanted.size() == 4 && wanted[2] >= '0' && wanted[2] < '9') ++wanted[2];
        const int32_t gotAt = FindText(reply, kFs + "01");
        if (gotAt == 0 || MidText(reply, gotAt + 3, 4) != wanted) return " 0";
    }
    const std::string cls = MidText(reply, p + 3, 1);
    const std::string code = MidText(reply, p + 4, 2);
    // The two characters must be one of the approval codes: a piece of the
    // list (one character, " Z") approves nothing.
    return cls == "0" && (code == "AA" || code == "ZC") ? "-1" : " 0";
}

std::string ClerkText(const std::string& reply, bool approved, bool statusCommand) {
    if (approved) {
        if (statusCommand) return MessageText(kMsgStatusOk);
        const int32_t p = FindText(reply, kFs + "41");
        if (p == 0) return reply;
        const std::string rest = MidTextFrom(reply, p + 3);
        const int32_t end = FindText(rest, kFs);
        const std::string code = end > 0 ? LeftText(rest, end - 1) : rest;
        return LeftText(code + SpaceText(kApprovalCodeWidth), kApprovalCodeWidth);
    }
    const int32_t p = FindText(reply, kFs + "42");
    if (p == 0) return reply;
    const std::string cls = MidText(reply, p + 3, 1);
    int32_t message = kMsgRefusedOther;
    if (cls == "4") message = kMsgRefusedClass4;
    else if (cls == "5") message = kMsgRefusedClass5;
    else if (cls == "6") message = kMsgRefusedClass6;
    else if (cls == "7") message = kMsgRefusedClass7;
    return MessageText(message);
}

}  // namespace proc74

void Proc74() {
    using namespace proc74;
    TCall c;
    c.op = ProcFetchNum(OpCode);
    c.reply = ProcFetch(ResponseText);
    c.record = ProcFetch(HostRecord);
    c.settle = ProcFetchNum(SettleFlag);
    c.merchant = ProcFetchNum(MerchantIndex);
    c.type = ProcFetchNum(TxnType);
    c.industry = ProcFetchNum(IndustryClass);
    c.cardParse = ProcFetchNum(CardParseResult);
    switch (c.op) {
        case ModuleOp::BuildHostMessage:
            if (ProcFetchNum(FieldIndex) == -1) {
                hostrec::StartRequestWidths();
                ReturnCat(c, c.record);
                ProcStoreNum(kPastLastField, FieldIndex);
            }
            ProcStoreNum(-1, ResultStatus);
            break;
        case ModuleOp::ApprovalCheck: {
            c.answer = ApprovalVerdict(c.reply, c.record, c.settle != 0, CardServerAnswered());
            std::string tag = "CVV";
            const int32_t field = FindTagValue(tag);
            if (field >= 0 && ProcFetchNum(StatusCommand) == 0 && !GetField(field).empty())
                PutField("****", field);
            ProcStore("~", ApprovalList);
            break;
        }
        case ModuleOp::AnswerText:
            c.answer = ClerkText(c.reply, ProcFetchNum(AuthOK) != 0, ProcFetchNum(StatusCommand) != 0);
            ProcStoreNum(kAvsPosition, AVSPositionStore);
            break;
        case ModuleOp::TrainingAnswer:
            c.answer = TrainingAnswer();
            break;
        case ModuleOp::SettlementStart:
        case ModuleOp::SettlementRecord:
            if (c.op == ModuleOp::SettlementStart && SettlementRefused(c)) break;
            ProcStoreNum(-1, FieldIndex);
            ReturnCat(c, c.record);
            if (c.op == ModuleOp::SettlementStart) ProcStoreNum(900, SettleBlockSize);
            break;
        case ModuleOp::SettlementBlockEnd:
            if (CloseWanted()) ReturnCat(c, c.record);
            break;
        case ModuleOp::SettlementStep:
            SettlementAnswer(c);
            break;
        case ModuleOp::SettlementTotals:
            BatchCounts();
            break;
        case ModuleOp::NextMessageBody:
            CardFlagCheck(c);
            break;
        case ModuleOp::FramingChoice:
            c.answer = "-1";
            break;
        case ModuleOp::LinkParameters:
            LinkSettings(c);
            break;
        case ModuleOp::ExchangePreparation44:
            ProcStoreNum(0, ResultStatus);
            break;
        case ModuleOp::LocalDecision:
            // A request whose amount does not fit its field goes nowhere.
            c.answer = hostrec::WideRequestRefusal();
            break;
        default:
            break;
    }
    // SettlementStep may have put a new answer text in place.
    ProcStore(c.answer, ResultText);
    ProcStore(c.record, HostRecord);
}

NVX_REGISTER_PROCESSOR('t', Proc74);

}  // namespace nvx
