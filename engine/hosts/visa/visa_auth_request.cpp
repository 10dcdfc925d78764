// The credit side of the Visa-format hosts, request half: the entry and its
// operation table, the header completion, the amount block with the
// merchant block, the additional-data groups, the block framing and the
// small operations. The reply half is visa_auth_reply.cpp.
#include "comms/comms.h"
#include "core/dates.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/record_fields.h"
#include "hosts/visa/visa.h"
#include "hosts/visa/visa_auth.h"

namespace nvx {
namespace visa {

char IndustryLetter(int32_t industry) {
    switch (industry) {
        case Industry::AutoRental: return 'A';
        case Industry::MailOrder: return 'D';
        case Industry::Restaurant: return 'F';
        case Industry::Hotel: return 'H';
        case Industry::FuelPump: return 'O';
        case Industry::Cruise:
        case Industry::Airline: return 'P';
        default: return 0;
    }
}

namespace {

const std::string kFsText(1, kFs);
const std::string kGsText(1, kGs);

Text Trimmed(const Text& t) { return TrimLeftText(TrimRightText(t)); }

bool In(int32_t v, std::initializer_list<int32_t> set) {
    for (int32_t s : set)
        if (v == s) return true;
    return false;
}

// Slot 539: the request carries the five extra fields.
constexpr int32_t kExtraFieldsSlot = 539;

void CompleteHeader(AuthCall& c) {
    Text h = c.header;
    if (LeftText(h, 1) == "K") SetCharAt(h, 1, 'D');
    const int32_t a = ProcFetchNum(OfflineMode);
    const int32_t b = ProcFetchNum(HostCloseMode);
    if ((a == 0 && (b == 1 || b == 2)) || (a != 0 && b != -1))
        SetCharAt(h, 2, ProcFetchNum(CaptureJoinFlag) != 0 ? '4' : '2');
    const char letter = IndustryLetter(c.industry);
    if (letter != 0) SetCharAt(h, 31, letter);
    h += MidText(c.setup, 19, 4);

    // The program indicator.
    const Text card = c.cardType;
    Text indicator = "N";
    if (card == "VI" || card == "MC") {
        if (In(c.industry, {4, 5, 6, 8})) {
            if (ProcFetchNum(IncrementalFlag) != 0 && card == "VI")
                indicator = "I";
            else if (ProcFetchNum(kExtraFieldsSlot) != 0)
                indicator = "R";
            else {
                const Text cmp = TagValueOrDefault("CmP", "");
                if (cmp.empty())
                    indicator = card == "VI" ? "Y" : "N";
                else
                    indicator = cmp == "Y" ? "P" : "Y";
            }
        } else {
            indicator = c.rerY && c.industry == Industry::MailOrder ? "R" : "Y";
        }
    }
    h += indicator;
    h += RightText(ProcFetch(TraceNumber), 4);

    const int32_t reversal = ProcFetchNum(ReversalFlag);
    const int32_t incremental = ProcFetchNum(IncrementalFlag);
    if (c.industry == Industry::MailOrder)
        h += "56";
    else if (reversal != 0 && In(c.industry, {4, 5, 6, 8}))
        h += "59";
    else
        h += "54";

    // How the cardholder was verified.
    Text verify = "@";
    const int32_t postalField = ProcFetchNum(AvsPostalField);
    const bool postalGiven =
        postalField != -1 && !TrimLeftText(GetField(postalField)).empty();
    const int32_t pad = ProcFetchNum(PinPadSetting);
    const int32_t device = ProcFetchNum(SerDevType);
    if (c.paymentKind == Payment::Credit && c.industry == Industry::MailOrder)
        verify = "N";
    else if (c.paymentKind == Payment::Credit && c.industry == Industry::Retail && c.cardParse == 0)
        verify = "M";
    else if (c.cardParse == 0 && postalGiven)
        verify = "T";
    else if (c.industry == Industry::FuelPump)
        verify = "E";
    else if (pad == 0 || pad == 4 || device == 2 || device == 4) {
        if (c.paymentKind == Payment::Ebt)
            verify = pad == 4 ? "K" : "S";
        else if (c.paymentKind == Payment::Credit && ProcFetch(PinPadRaw) == "N" && incremental == 0 &&
                 reversal == 0)
            verify = "Z";
    }
    h += verify;

    // Where the card data came from.
    Text source = "@";
    const int32_t level = ProcFetchNum(PurchaseCardLevel);
    if (level == 1 || level == 2)
        source = "@";
    else if (c.cardParse != 0)
        source = ProcFetchNum(Track1Present) != 0 ? "H" : "D";
    else if (ProcFetchNum(Track2Present) != 0)
        source = "T";
    else if (ProcFetchNum(Track1Present) != 0)
        source = "X";
    h += source;

    c.header = h;
    ProcStore(h, MessageHeader);
}

// The merchant block: 40 characters, each piece placed at its positions.
Text MerchantBlock(const AuthCall& c) {
    Text m = SpaceText(40);
    hostrec::PlaceAt(m, 1, UpperText(Trimmed(ProcFetch(MerchantId))), 25);
    Text where;
    if (In(c.industry, {2, 6, 8})) {
        Text phone = Trimmed(ProcFetch(MerchantPhone));
        const Text digits = StripToDigits(phone);
        where = LeftText(digits, 3) + "-" + RightText(digits, 7);
    } else {
        where = UpperText(Trimmed(ProcFetch(MerchantCity)));
    }
    hostrec::PlaceAt(m, 26, where, 13);
    hostrec::PlaceAt(m, 39, UpperText(ProcFetch(MerchantState)), 2);
    return m;
}

Text AmountBlock(const AuthCall& c, const Text& amount) {
    const Text customer = ProcFetch(AvsStreet);
    const Text postal = ProcFetch(AvsZip);
    Text cust = kFsText + kFsText;
    if ((c.industry == Industry::MailOrder || (c.industry == Industry::Retail && c.cardParse == 0)) && !postal.empty())
        cust = (TextLength(postal) == 9 ? LeftText(customer, 19) : customer) + " " + postal +
               kFsText + kFsText;
    const int32_t incremental = ProcFetchNum(IncrementalFlag);
    const int32_t reversal = ProcFetchNum(ReversalFlag);
    Text p;
    if (incremental == 1) {
        p = kFsText + kFsText + ProcFetch(TxnAmount) + kFsText + kFsText + kFsText;
    } else {
        p = cust + amount + kFsText + kFsText;
        const bool market = c.paymentKind == Payment::Credit && (c.industry == Industry::Hotel || c.industry == Industry::AutoRental);
        if (!market) {
            p += kFsText;
        } else {
            Text rate = UpperText(Trimmed(ProcFetch(SummaryRateLetter)));
            if (rate.empty()) rate = " ";
            p += rate + (c.industry == Industry::Hotel ? "H" : "A") + UpperText(Trimmed(ProcFetch(10))) +
                 kFsText;
        }
    }
    p += MerchantBlock(c);
    if (reversal == 0 && incremental == 0) {
        p += kFsText + kFsText + kFsText;
    } else {
        // The earlier reply's pieces; a reply too short for them gives blanks.
        const Text earlier = ProcFetch(ResponseText);
        auto piece = [&](int32_t at, int32_t n) { return hostrec::LeftIn(MidText(earlier, at, n), n); };
        p += kFsText;
        const Text t15 = piece(68, 15);
        Text now;
        const Text d = DateDigits("~") + CompactTime(now);
        if (reversal != 0)
            p += t15 + kFsText + piece(20, 6) + d + piece(55, 12) + kFsText;
        else
            p += t15 + kFsText + kFsText;
    }
    return p;
}

// The card-verification text: presence, response and a four-character value.
Text VerificationText(const AuthCall& c, const Text& v) {
    if (v.empty() || v == "BBBB") return "00    ";
    if (v == "IIII") return "20    ";
    if (v == "NNNN") return "90    ";
    const Text response = c.merchant == 3 ? "0" : "1";
    if (TextLength(v) == 4) return "1" + response + v;
    return "1" + response + " " + v;
}

}  // namespace

bool NamedCustomer() { return FindText(GetField(0), "<CMN>") > 0; }

namespace {

Text AdditionalData(AuthCall& c) {
    Text out;
    bool any = false;
    auto add = [&](const Text& group) {
        out += any ? kGsText + group : group;
        any = true;
    };
    if ((c.merchant == 0 || c.merchant == 1) && (c.type == TxnKind::Sale || c.type == TxnKind::C7Group) &&
        (c.industry == Industry::Retail || c.industry == Industry::MailOrder))
        add("001!010");
    KeptVerificationGroup().clear();
    if (c.cardParse == 0 && In(c.merchant, {0, 1, 3}) && c.type != TxnKind::Return && c.industry != Industry::Retail &&
        NamedCustomer()) {
        const Text v = UpperText(Trimmed(TagValueOrDefault("CVV", "")));
        const Text group = "007" + VerificationText(c, v);
        add(group);
        KeptVerificationGroup() = group;
        // The trace masks the value where the framing finds it again (see
        // FrameOp), not at a position counted before the framing.
        ProcStore(std::string(), CVV2Value);
    }
    const Text s = TrimLeftText(ProcFetch(AddendumSetupText));
    if (TextLength(s) == 2 && (c.merchant == 0 || c.merchant == 1))
        add("014" + (c.rerY && c.industry == Industry::MailOrder ? Text("2") : RightText(ProcFetch(AddendumSetupText), 1)));
    else if (c.rerY && c.industry == Industry::MailOrder)
        add("0142");
    if (c.merchant == 0 && (!s.empty() || c.industry == Industry::Retail || c.industry == Industry::MailOrder)) {
        if (UpperText(Trimmed(TagValueOrDefault("DEF", ""))) == "Y") add("0157");
        if (UpperText(Trimmed(TagValueOrDefault("DPM", ""))) == "Y") add("0189");
    }
    return any ? out : Text("000");
}

void FieldOp(AuthCall& c) {
    c.result = ProcFetch(FieldText);
    const int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    const Text table = ProcFetch(FieldTableText);
    if (index == -1) {
        CompleteHeader(c);
        c.result.clear();
        ProcStore(std::string(), HeaderTail);
        ProcStore(std::string(), HostRecordTail);
    } else if (kind == 2) {
        c.result += kFsText;
    } else if (kind == 3) {
        c.result = AmountBlock(c, c.result);
    } else if (kind == 6 || kind == 7 ||
               (index >= 0 && (table == "CVV" || table == "DEF" || table == "DPM")) ||
               (kind == 8 && c.paymentKind == Payment::Credit)) {
        // Only a field is judged by its table text: the closing call still
        // carries the text of the last field sent, and a value keyed last
        // must not empty the additional data.
        // A credit sale's extra amount (a tip) has no place in the host's
        // record: the authorization is for the amount, and the extra amount
        // travels with the sale's detail at settlement.
        c.result.clear();
        ProcStore(std::string(), HostRecordTail);
    } else if (index == -2) {
        c.result = AdditionalData(c);
        // The groups follow the amount block's own closing separators: no
        // further separator goes in front of them.
        ProcStore(std::string(), HostRecordTail);
    }
    ProcStore(c.result, FieldText);
    ProcStoreNum(index, FieldIndex);
}

void FrameOp(AuthCall& c) {
    const char end = c.settleFlag != 0 && c.settleFlag != 2 ? kEtb : kEtx;
    Text text = c.record;
    if (c.settleFlag == 0) text = c.header + text;
    c.record = FrameBlock(text, end);
    const Text& group = KeptVerificationGroup();
    if (!group.empty()) {
        const int32_t at = VerificationValueAt(c.record, group);
        if (at > 0) ProcStore(TrimLeftText(NumToText(at)) + ":4", CVV2Value);
    }
    c.result = "-0";
}

}  // namespace

std::string FrameBlock(const std::string& text, char end) {
    const std::string body = text + std::string(1, end);
    return std::string(1, kStx) + body + std::string(1, static_cast<char>(TextLrc(body)));
}

int32_t VerificationValueAt(const std::string& message, const std::string& group) {
    if (TextLength(group) < 9) return 0;
    const int32_t p = FindText(message, group);
    return p > 0 ? p + 5 : 0;
}

std::string& KeptVerificationGroup() {
    static std::string group;
    return group;
}

AuthCall EnterAuthCall() {
    AuthCall c;
    c.op = ProcFetchNum(OpCode);
    c.processor = ProcFetchNum(ProcessorCode);
    c.merchant = ProcFetchNum(MerchantIndex);
    c.paymentKind = ProcFetchNum(PaymentType);
    c.type = ProcFetchNum(TxnType);
    c.industry = ProcFetchNum(IndustryClass);
    c.cardParse = ProcFetchNum(CardParseResult);
    c.settleFlag = ProcFetchNum(SettleFlag);
    c.status = ProcFetchNum(StatusCommand);
    c.header = ProcFetch(MessageHeader);
    c.reply = ProcFetch(ResponseText);
    c.cardType = ProcFetch(CardTypeCode);
    c.setup = ProcFetch(MerchantIdText);
    c.record = ProcFetch(HostRecord);
    c.rerY = Trimmed(TagValueOrDefault("RER", "")) == "Y";
    return c;
}

void AuthRequestOp(AuthCall& c) {
    switch (c.op) {
        case ModuleOp::BuildHostMessage:
            FieldOp(c);
            break;
        case ModuleOp::CounterLayout:
            ProcStoreNum(1, Result6);
            c.result = NumToText(39);
            break;
        case ModuleOp::FramingChoice:
            FrameOp(c);
            break;
        case ModuleOp::ExchangeStep25:
            c.result = MidText(c.header, 22, 8) + RightText(ProcFetch(SequenceNumber), 4);
            break;
        case ModuleOp::ExchangePreparation:
            if (c.merchant == 1 && In(c.industry, {4, 5, 6})) {
                c.result = "1";
                ProcStore("1", Result3);
            }
            if (ProcFetchNum(HostCloseMode) >= 2 && c.settleFlag == 0 &&
                ProcFetchNum(OfflineMode) != 0)
                ProcStoreNum(1, CaptureJoinFlag);
            break;
        case ModuleOp::ResponseHandling:
            c.result = "0";
            break;
        case ModuleOp::BatchFileLetter:
            if (c.merchant == 0 && ProcFetchNum(InstallCode1) == c.processor) c.result = "C";
            break;
        case ModuleOp::LinkParameters:
            ProcStoreNum(0, SessionAckOnSyn);
            ProcStoreNum(-1, SessionStxIsNewAnswer);
            break;
        case ModuleOp::LocalDecision:
            // The local decision before sending: none. A sale below the
            // amount of the setup text's positions 42-46 that is no purchase
            // card is still the host's to approve or refuse; answering it
            // here would book a sale no host ever saw (the exchange's own
            // floor limit is the one local approval a merchant sets).
            break;
        default:
            break;
    }
}

}  // namespace visa

void VisaAuthRecords() {
    using namespace visa;
    AuthCall c = EnterAuthCall();
    if (c.op == ModuleOp::SettlementStart || c.op == ModuleOp::SettlementRecord || c.op == ModuleOp::SettlementBlockEnd) {
        VisaSettlementRecords();
        return;
    }
    // A settlement's answer check belongs to the settlement code's blocks as
    // its records do: a settlement whose payment kind sends its calls to
    // this side still has a host's acceptance of a block that more blocks
    // follow cleared, or the run would finish on it and close the batch as
    // settled with the rest never sent. An answer that accepts nothing (a
    // refusal, a garbled frame) still ends the run unsettled.
    if (c.op == ModuleOp::SettlementStep) VisaSettlementStep(true);
    switch (c.op) {
        case ModuleOp::ApprovalCheck:
        case ModuleOp::AnswerText:
        case ModuleOp::TrainingAnswer:
        case ModuleOp::NextMessageBody:
        case ModuleOp::ReversalDecision:
        case ModuleOp::ExchangeStep26:
            AuthReplyOp(c);
            break;
        default:
            AuthRequestOp(c);
            break;
    }
    ProcStore(c.result, ResultText);
    ProcStore(c.record, HostRecord);
}

}  // namespace nvx
