// The entry of processor module "W" and all its operations: the request
// build field by field (or the PIN request in one piece), the framing hints,
// the approval test with the masking of the verification field, the answer
// text, the training answer, the stored-record check and the settlement
// answer.
#include "hosts/fieldsep_batch_check/proc45.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/amounts.h"
#include "core/comms_trace.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/operation_table.h"

namespace nvx {
namespace proc45 {
namespace {

const std::string kFs(1, '\x1c');

// Answer texts the host's replies begin with or carry.
constexpr int32_t kMsgDeclinedLead = 615;
constexpr int32_t kMsgNotApproved = 616;
constexpr int32_t kMsgApprovedReferral = 629;
constexpr int32_t kMsgApprovedLong = 648;
constexpr int32_t kMsgApprovedShort = 682;

// The amount field's add-on "T": a purchase card's tax.
constexpr hostrec::AmountField kRequestTax{"W", "request amount field", "tax (add-on T)", 6};

// Length of the PIN data (key part and encrypted block) the host expects,
// and of its encrypted block at the end.
constexpr int32_t kPinDataLength = 36;
constexpr int32_t kPinBlockLength = 16;
constexpr int32_t kKeyPartLength = 20;

// Number of characters of a reference that follows "--REF" and one blank.
constexpr int32_t kReferenceLength = 7;

// The prefix byte is raised by this much on a line whose header starts "M".
constexpr int32_t kLinkPrefixStep = 7;

constexpr int32_t kSettleAnswerCode = 1;

std::string Fetch(int slot) { return ProcFetch(slot); }
int32_t Num(int slot) { return ProcFetchNum(slot); }
bool FirstMerchants() { return Num(MerchantIndex) <= 1; }
std::string Trim(const std::string& t) { return TrimLeftText(TrimRightText(t)); }
bool Contains(const std::string& t, const std::string& p) {
    return !p.empty() && FindText(t, p) > 0;
}

// The 7-character reference after "--REF" and one separating character;
// empty when the text has none.
std::string Reference(const std::string& t) {
    const int32_t p = FindText(t, "--REF");
    return p > 0 ? MidText(t, p + 6, kReferenceLength) : std::string();
}

// The whole PIN request, built at the opening call.
void PinRequest(std::string& record) {
    const int32_t count = Num(FieldCount);
    const int32_t amountField = Num(AmountField);
    record = Fetch(MessageBody) + kFs + GetField(count + 3) + kFs + GetField(amountField) + kFs;
    std::string pin = GetField(count + 4);
    while (TextLength(pin) < kPinDataLength) pin = "F" + pin;
    // A longer PIN data field goes with its whole key part: cutting it to
    // the expected length would send a key the host cannot use.
    const std::string octalBlock = HexToOctal(RightText(pin, kPinBlockLength));
    const std::string keyPart = LeftText(pin, std::max(kKeyPartLength, TextLength(pin) - kPinBlockLength));
    // The trace knows the PIN field as the pad gave it, not these forms.
    HideInTraces(octalBlock);
    HideInTraces(keyPart);
    record += octalBlock + kFs;
    record += keyPart;
    if (amountField != -1) {
        const int32_t further = Num(ExtraAmountField);
        record += kFs + GetField(Fetch(DebitSwitchR) == "Y" ? further : amountField);
        if (further != -1 && count == further + 2) record += kFs + GetField(count - 1);
    }
}

// The request's expiry is year first (YYMM) from every caller. The host
// takes it month first, or year first behind a header beginning "A"; the
// field is read whole, so an expiry that is no date goes as it came.
void ExpiryText(std::string& record) {
    const std::string entered = LeftText(GetField(Num(ExpiryField)), 4);
    std::string expiry = entered;
    if (LeftText(Fetch(MessageHeader), 1) != "A") expiry = MidText(entered, 3, 2) + LeftText(entered, 2);
    record += kFs + expiry;
}

// The amount field with its add-ons. Returns the field text; cvvAt is the
// position of the sent verification value within it (0 when none).
std::string AmountText(const std::string& record, const std::string& amount, size_t& cvvAt) {
    const int32_t type = Num(TxnType);
    const bool firstMerchants = FirstMerchants();
    const int32_t industry = Num(IndustryClass);
    std::string text = amount;
    if (type == TxnKind::GAGroup || type == TxnKind::VoidOrForce) {
        const int32_t approvalField = Num(ApprovalCodeField);
        const std::string r =
            approvalField != -1 ? GetField(approvalField) : Reference(Fetch(StoredApprovalText));
        text += kFs + r;
    }
    std::string d;
    if (type != TxnKind::GAGroup && type != TxnKind::VoidOrForce && firstMerchants)
        d += kFs + Fetch(AvsZip);
    if (type == TxnKind::Sale && firstMerchants && industry != Industry::Retail &&
        Contains(GetField(0), "<CMN>")) {
        const CvvSend cvv = CvvIndicator(TagValueOrDefault("CVv", ""));
        d += kFs + cvv.indicator + cvv.value;
        const size_t position =
            record.size() + Fetch(MessageHeader).size() + d.size() + Fetch(TxnAmount).size() + 1;
        ProcStore(std::to_string(position) + ":3", CVV2Value);
        cvvAt = text.size() + d.size() - cvv.value.size();
    }
    const std::string tax = Fetch(SummaryTax);
    if (type != TxnKind::VoidOrForce && firstMerchants && !tax.empty() &&
        Num(PurchaseCardFlag) != 0) {
        if (type == TxnKind::GAGroup) d += kFs;
        // A tax wider than its field refuses the request (`LocalDecision`)
        // rather than go out cut.
        d += kFs + "T" + hostrec::RequestAmountText(kRequestTax, NormalizeDecimals(tax, 2));
        const std::string customer = TagValueOrDefault("Cmw", "");
        if (!customer.empty()) d += kFs + "C" + customer;
    }
    const bool recurring = TagValueOrDefault("RER", "") == "Y";
    const std::string indicator = Trim(Fetch(AddendumSetupText));
    if ((type == TxnKind::Sale || type == TxnKind::GAGroup) && industry == Industry::MailOrder &&
        firstMerchants && !indicator.empty() && !recurring) {
        if (type == TxnKind::GAGroup) d += kFs;
        d += kFs + "I" + RightText(indicator, 1);
    }
    if (firstMerchants && recurring && industry == Industry::MailOrder) d += kFs + "R";
    return text + d;
}

// The PIN data of a link-2 request as it stands in the record: the octal
// form of the encrypted block and the key part.
std::vector<std::string> PinPieces() {
    if (Num(LinkMode) != LinkKind::Debit) return {};
    std::string pin = GetField(Num(FieldCount) + 4);
    while (TextLength(pin) < kPinDataLength) pin = "F" + pin;
    return {HexToOctal(RightText(pin, kPinBlockLength)),
            LeftText(pin, std::max(kKeyPartLength, TextLength(pin) - kPinBlockLength))};
}

}  // namespace

// The record as the log may show it: no PIN data (the key part and the
// octal PIN block become "*"), and the verification value (whose place in
// the sent block CVV2Value holds: STX, the header and the prefix byte come
// before the record) overwritten by "*".
std::string RecordForLog(std::string record) {
    for (const std::string& piece : PinPieces()) {
        if (piece.empty()) continue;
        // The search goes on past each masked piece: a piece made of "*"
        // would otherwise be found again where it was just written.
        for (size_t at = record.find(piece); at != std::string::npos; at = record.find(piece, at + piece.size()))
            record.replace(at, piece.size(), std::string(piece.size(), '*'));
    }
    const std::string place = Fetch(CVV2Value);
    const size_t colon = place.find(':');
    if (colon == std::string::npos) return record;
    const int32_t at = TextToNum(place.substr(0, colon)) - TextLength(Fetch(MessageHeader)) - 2;
    const int32_t length = TextToNum(place.substr(colon + 1));
    std::string out = record;
    for (int32_t i = 0; i < length; ++i) {
        const int32_t k = at - 1 + i;
        if (k >= 0 && k < TextLength(out)) out[static_cast<size_t>(k)] = '*';
    }
    return out;
}

namespace {

void RequestField(std::string& record) {
    std::string fieldText = Fetch(FieldText);
    int32_t fieldIndex = Num(FieldIndex);
    size_t cvvAt = 0;
    if (fieldIndex == -1) {
        hostrec::StartRequestWidths();
        if (Num(LinkMode) == LinkKind::Debit) {
            ProcStoreNum(-1, ResultStatus);
            PinRequest(record);
            fieldIndex = Num(FieldCount);
        }
    } else if (fieldIndex == -2) {
        // The record ends with the amount's add-ons: the exchange's separator
        // before the closing call's empty text would end it with FS.
        ProcStoreNum(-1, ResultStatus);
    } else if (fieldIndex >= 0) {
        const int32_t kind = Num(FieldKind);
        if (kind == 2 && Num(ExpiryField) != -1) {
            ProcStoreNum(-1, ResultStatus);
            ExpiryText(record);
        } else if (kind == 3) {
            fieldText = AmountText(record, Fetch(TxnAmount), cvvAt);
            fieldIndex = 99;
        }
    }
    ProcStore(fieldText, FieldText);
    ProcStoreNum(fieldIndex, FieldIndex);
    // The trace line must not carry the verification value in clear, neither
    // in this call's text nor in the record that holds it from then on.
    std::string logged = fieldText;
    if (cvvAt > 0) logged.replace(cvvAt, 3, "***");
    WriteLog("ST:" + logged + ":" + NumToText(fieldIndex) + ":" + RecordForLog(record));
}

void LinkSettings() {
    if (LeftText(Fetch(MessageHeader), 1) == "M" && Num(OfflineMode) != 0)
        ProcStoreNum(0, SessionAckStyle);
}

std::string MessagePrefix() {
    int32_t b = Num(CardParseResult) != 0 ? 1 : 0;
    const int32_t option = Num(OptionLetter);
    if (Num(OfflineMode) != 0 || option == 1 || option == 2) {
        if (LeftText(Fetch(MessageHeader), 1) == "M") {
            ProcStoreNum(0, LastOnLineFlag);
            b += kLinkPrefixStep;
        } else {
            ProcStoreNum(-1, LastOnLineFlag);
        }
    }
    return std::string(1, static_cast<char>(b));
}

std::string ApprovalDecision() {
    const std::string request = Fetch(RequestText);
    const std::string reply = Fetch(ResponseText);
    const std::string shortText = MessageText(kMsgApprovedShort);
    const std::string longText = MessageText(kMsgApprovedLong);
    const bool ownCode = FindText("CDG", LeftText(request, 1)) > 0 && !request.empty() &&
                         CharCodeAt(request, 2) > 'Z';
    // An empty message text would approve every reply.
    const bool approved = ownCode || (!shortText.empty() && LeftText(reply, 2) == shortText) ||
                          (!longText.empty() && LeftText(reply, 4) == longText);
    // An authorization approves only on the host's word at the start of its
    // reply: neither "ACCEPT" anywhere ("UNACCEPTABLE", "REFERRAL
    // ACCEPTED") nor one of the engine's words ("AUTH NO 654321") in a
    // host's refusal approves. A status command's answer may still be
    // accepted in its text, and the answer made up in training mode (the
    // approval code in front of the module's own answer) is read for the
    // engine's words, as before.
    if (Num(StatusCommand) != 0) {
        if (!approved) ProcStoreNum(kMsgNotApproved, ResultStatus);
    } else if (Num(OperatingMode) == 0) {
        ProcStore("~", ApprovalList);
    }
    if (Num(StatusCommand) == 0) {
        std::string tag = "CVv";
        const int32_t field = FindTagValue(tag);
        if (field >= 0 && !GetField(field).empty()) PutField("****", field);
    }
    return approved ? "-1" : " 0";
}

std::string ShownAnswer() {
    const std::string request = Fetch(RequestText);
    const std::string reply = Fetch(ResponseText);
    std::string result = reply;
    if (Num(AuthOK) != 0) {
        if (LeftText(request, 2) == "Ce") {
            result = "TEST OK";
        } else if (Contains(reply, MessageText(kMsgApprovedLong)) ||
                   Contains(reply, MessageText(kMsgApprovedReferral))) {
            const std::string ref = Reference(reply);
            if (LeftText(request, 2) == "D1") ProcStore(ref, TraceNumber);
            result = MidText(reply, FindText(reply, " ") + 1, 6) + ref;
        }
        const int32_t avs = FindText(reply, "AV-");
        if (avs > 0) ProcStoreNum(avs + 3, AVSPositionStore);
    }
    const int32_t cvv = FindText(reply, "CVV2-");
    if (Num(LinkMode) == LinkKind::Dial && Num(IndustryClass) != Industry::Retail && cvv > 0)
        result += " CVV" + MidText(reply, cvv + 5, 1);
    return result;
}

std::string TrainingAnswer() {
    std::string w = Fetch(AnswerText);
    const int32_t amount = TextToNum(Fetch(TxnAmount));
    if (Num(AuthAnswerSwitch) != 0) {
        if (Num(AuthOK) != 0) {
            std::string digits;
            if (Num(MerchantIndex) == 1 && amount % 100 == 34) {
                digits = "0000";
            } else {
                Text now;
                digits = MidText(CompactTime(now), 3, 4);
            }
            w = MessageText(kMsgApprovedLong) + " " + w + SpaceText(10) + "--REF 000" + digits +
                "--";
            if (Num(AvsRequested) != 0) {
                for (int32_t i = 0; i < 4 && 12 + i < TextLength(w); ++i)
                    w[static_cast<size_t>(12 + i)] = "AV-Z"[i];
            }
        }
    } else {
        w = MessageText(kMsgDeclinedLead) + w + "-- REF " +
            MidTextFrom(Fetch(StoredApprovalText), 7);
    }
    w += "CVV2-";
    const int32_t letter = (amount / 100) % 6;
    if (letter > 0) w += MidText("MNPSU", letter, 1);
    return w;
}

}  // namespace

std::string HexToOctal(const std::string& hex) {
    std::string bits = "00";
    for (char ch : hex) {
        int v = 0;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        for (int b = 3; b >= 0; --b) bits += ((v >> b) & 1) ? '1' : '0';
    }
    std::string out;
    for (size_t i = 0; i + 6 <= bits.size(); i += 6) {
        int g = 0;
        for (size_t k = 0; k < 6; ++k) g = g * 2 + (bits[i + k] - '0');
        out += static_cast<char>('0' + g / 8);
        out += static_cast<char>('0' + g % 8);
    }
    return out;
}

CvvSend CvvIndicator(const std::string& entry) {
    const std::string v = UpperText(TrimLeftText(TrimRightText(entry)));
    if (v.empty() || v == "BBB") return {"V0", "000"};
    if (v == "III") return {"V2", "000"};
    if (v == "NNN") return {"V9", "000"};
    if (v.size() == 3) return {"V1", v};
    return {"", "000"};
}

}  // namespace proc45

void Proc45() {
    using namespace proc45;
    using hostrec::RecordOperation;
    // An operation that makes no result of its own hands back the one it found.
    hostrec::RunRecordOperation(
        {
            {ModuleOp::BuildHostMessage, [](RecordOperation& o) { RequestField(o.record); }},
            {ModuleOp::ApprovalCheck, [](RecordOperation& o) { o.result = ApprovalDecision(); }},
            {ModuleOp::AnswerText, [](RecordOperation& o) { o.result = ShownAnswer(); }},
            {ModuleOp::TrainingAnswer, [](RecordOperation& o) { o.result = TrainingAnswer(); }},
            {ModuleOp::StatusConversion,
             [](RecordOperation& o) {
                 o.result = FindText(ProcFetch(ResponseText), "REF 0000000") > 0 ? "-1" : "";
             }},
            {ModuleOp::FramingChoice, [](RecordOperation& o) { o.result = MessagePrefix(); }},
            {ModuleOp::SettlementProgramStart,
             [](RecordOperation&) { ProcStoreNum(kSettleAnswerCode, CaptureMode); }},
            {ModuleOp::LinkParameters, [](RecordOperation&) { LinkSettings(); }},
            // A request whose tax does not fit its add-on goes nowhere.
            {ModuleOp::LocalDecision,
             [](RecordOperation& o) { o.result = hostrec::WideRequestRefusal(); }},
        },
        hostrec::OtherOperations::Untouched, ProcFetch(ResultText));
}

NVX_REGISTER_PROCESSOR('W', Proc45);

}  // namespace nvx
