// Processor "r": the module entry and the authorization road (request build
// field by field, approval verdict, reply texts, the training answer).
#include "hosts/fieldsep_a/proc72.h"

#include "batch/batch.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "setup/setup.h"

namespace nvx {
namespace host_r {

namespace {

const std::string FS(1, kFs);
const std::string US(1, kUs);

std::string Fmt(const std::string& amount) { return FormatAmountText2(amount); }
std::string Tag(const char* tag) { return TagValueOrDefault(tag, ""); }
std::string Trimmed(const std::string& t) { return TrimRightText(TrimLeftText(t)); }
std::string Repeat(int n, char c) { return std::string(static_cast<size_t>(n), c); }

// The merchant's header as the host files it: today's year after its first
// two characters, unless the header is one of the "I" headers that carry no
// date. Stored back with the authorization mark in front.
void OpeningHeader() {
    std::string h = ProcFetch(MessageHeader);
    if (LeftText(h, 1) != "I")
        h = LeftText(h, 2) + LeftText(DateWithSlash("~"), 2) + MidTextFrom(h, 3);
    ProcStore("*1" + h, MessageHeader);
}

// The account whose sales carry the verification sub-fields whatever the
// merchant: message 1031 of the message file, the host's test account when
// the file has no such message; an empty text names none.
constexpr int32_t kMsgAnyMerchantAccount = 1031;
constexpr const char* kDefaultAnyMerchantAccount = "0227271714569";

std::string AnyMerchantAccount() {
    const std::string t = MessageText(kMsgAnyMerchantAccount);
    if (t == "msg#" + NumToText(kMsgAnyMerchantAccount)) return kDefaultAnyMerchantAccount;
    return Trimmed(t);
}

// The card-verification sub-fields behind the account, for the merchants
// and industries whose host reads them, and where the masker of the trace
// finds the value.
std::string AccountWithVerification(const std::string& account) {
    if (ProcFetchNum(CardParseResult) != 0) return account;
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const std::string anyMerchant = AnyMerchantAccount();
    const bool merchantReads = merchant == 0 || merchant == 1 ||
                               (!anyMerchant.empty() && ProcFetch(CardRouting) == anyMerchant);
    if (!merchantReads || ProcFetchNum(IndustryClass) == Industry::Retail ||
        FindText(GetField(0), "<CMN>") == 0)
        return account;
    // The value area has four places, and the trace hides four characters:
    // a longer text would put its first characters on the trace in clear.
    const std::string cvv = LeftText(UpperText(Trimmed(Tag("CVV"))), 4);
    // The words of the request stand for a presence code and no value.
    struct Word {
        const char* word;
        const char* code;
    };
    static const Word kWords[] = {{"", "0"}, {"BBBB", "0"}, {"IIII", "2"}, {"NNNN", "9"}};
    std::string code = "1", area = cvv.size() == 4 ? cvv : cvv + " ";
    for (const Word& w : kWords)
        if (cvv == w.word) code = w.code, area = "    ";
    const std::string out = account + US + code + US + area;
    const int32_t p =
        TextLength(ProcFetch(HostRecord)) + TextLength(ProcFetch(MessageHeader)) + TextLength(out);
    ProcStore(std::to_string(p) + ":4", CVV2Value);
    return out;
}

// Letters and digits of the reference; the host refuses anything else.
std::string LettersAndDigits(const std::string& t) {
    std::string out;
    for (char ch : t)
        if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))
            out += ch;
    return out;
}

// The postal code of the address check: five characters at most, cut at a
// blank and at the first character past the digits.
std::string PostalCode(const std::string& t) {
    std::string p = LeftText(t, 5);
    const size_t blank = p.find(' ');
    if (blank != std::string::npos) p.erase(blank);
    for (size_t i = 0; i < p.size(); ++i)
        if (static_cast<unsigned char>(p[i]) > '9') {
            p.erase(i);
            break;
        }
    return p;
}

// The entry code of the general industries.
std::string EntryCode(const std::string& rer, int32_t industry) {
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const std::string addendum = ProcFetch(AddendumSetupText);
    if (rer == "Y" && industry == Industry::MailOrder) return "2";
    if (ProcFetchNum(CardParseResult) == 0 && !Trimmed(addendum).empty() &&
        (merchant == 0 || merchant == 1) && industry == Industry::MailOrder)
        return merchant == 1 ? "6" : std::to_string(TextToNum(addendum));
    if (industry == Industry::Retail) return "4";
    if (industry == Industry::MailOrder) return "1";
    return "";
}

// The rest of the message from the amount on: amount, reference, type
// character and the part that the merchant's industry (or a PIN) asks for.
std::string MessageBody() {
    const int32_t industry = ProcFetchNum(IndustryClass);
    const int32_t fieldCount = ProcFetchNum(FieldCount);
    const bool pinMessage = ProcFetchNum(LinkMode) == LinkKind::Debit;
    std::string amountPart = Fmt(ProcFetch(TxnAmount));
    if (pinMessage) {
        if (ProcFetchNum(ExtraAmountField) != -1)
            amountPart = Fmt(AddNumText(ProcFetch(TxnAmount), ProcFetch(CashbackAmount)));
        amountPart = GetField(fieldCount + 3) + FS + amountPart;
    }

    std::string type, part, referenceLead;
    if (pinMessage) {
        std::string pin = GetField(fieldCount + 4);
        if (pin.size() < 36) pin = Repeat(static_cast<int>(36 - pin.size()), 'F') + pin;
        const std::string cashback = Fmt(ProcFetch(CashbackAmount));
        part = Repeat(15, kFs) + RightText(pin, 16) + US + "D" + US +
               (TextNotEquals(cashback, "0.0") ? cashback : "") + Repeat(4, kUs) +
               LeftText(pin, 20) + Repeat(6, kFs);
        type = "6";
    } else if (industry == Industry::Hotel) {
        std::string marker;
        if (ProcFetchNum(IncrementalFlag) == 1)
            marker = "I";
        else if (ProcFetchNum(ReversalFlag) == 0 && ProcFetch(SummaryCmP) == ProcFetch(YesLetter))
            marker = "P";
        part = FS + ProcFetch(SummaryZip) + marker + FS + FS + "H" + FS + ProcFetch(SummaryTotal) +
               FS + ProcFetch(SummaryCme) + FS + Fmt(ProcFetch(StoredPreviousTotal)) + FS;
        type = "4";
    } else if (industry == Industry::Restaurant) {
        std::string a = Tag("CMU");
        const std::string b = Tag("CMV");
        if (AmountSign(a) == 0 && AmountSign(b) == 0) a = Fmt(ProcFetch(TxnAmount));
        part = FS + a + FS + b + FS + TagValueOrDefault("CMX", "0.00") + FS +
               Fmt(ProcFetch(TxnAmount2)) + FS + FS + GetFieldClean(0) + FS;
        referenceLead = b;
        type = "2";
    } else if (LeftText(MidTextFrom(ProcFetch(MessageHeader), 3), 1) == "I") {
        // The header as the merchant set it, behind the mark of the opening
        // call: the "I" hosts take no industry data.
        type = "3";
    } else {
        const std::string rer = Trimmed(Tag("RER"));
        if (ProcFetchNum(IncrementalFlag) == 1) part += "I";
        part += FS + Tag("CMP") + FS + Tag("CMo") + FS + Tag("CMR") + FS;
        part += EntryCode(rer, industry);
        if (ProcFetchNum(AvsRequested) == 0)
            part += FS + FS;
        else
            part += FS + ProcFetch(AvsZip) + FS + PostalCode(ProcFetch(AvsStreet));
        part += FS + Tag("CMX") + FS + Tag("CM1") + FS + Tag("CM2") + FS;
        std::string note = LeftText(Tag("cmt"), 25);
        std::erase(note, ' ');
        part += note;
        if (rer == "Y") part += FS + "R" + FS;
        part += Repeat(7, kFs) + ProcFetch(SummaryCMW) + Repeat(4, kFs);
        type = "6";
    }

    std::string reference;
    if (ProcFetchNum(TxnType) == TxnKind::C7Group) {
        reference = FS + "00000";
    } else {
        reference = LettersAndDigits(ReferenceBase()) + FS +
                    RightText(ProcFetch(SettleBatchRef), 1) +
                    RightText(ProcFetch(SequenceNumber), 3) + "0";
    }
    return amountPart + FS + referenceLead + reference + FS + type + part;
}

}  // namespace

std::string ReferenceBase() { return TrimRightText(LeftText(TrimLeftText(GetField(1)), 8)); }

void RequestField(RCall& c) {
    c.result = ProcFetch(FieldText);
    int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    if (index == -1) {
        OpeningHeader();
    } else if (index == -2) {
        // The body built at the amount field is the record's end: the
        // closing call adds nothing, not even the separator the exchange
        // puts before every call.
        ProcStoreNum(-1, ResultStatus);
    } else if (kind == 1) {
        c.result = AccountWithVerification(c.result);
    } else if (kind == 3) {
        c.result = MessageBody();
        index = 99;
    } else if (kind == 6 || kind == 7) {
        ProcStoreNum(-1, ResultStatus);
    }
    ProcStore(c.result, FieldText);
    ProcStoreNum(index, FieldIndex);
}

void ApprovalVerdict(RCall& c) {
    const std::string reply = ProcFetch(ResponseText);
    const int32_t flag = LeftText(reply, 2) == "00" && FindText(reply, "INVLD") == 0 ? -1 : 0;
    // The value went to the host; the request keeps no copy of it.
    std::string tag = "CVV";
    const int32_t field = FindTagValue(tag);
    if (field >= 0 && ProcFetchNum(StatusCommand) == 0 && !GetField(field).empty())
        PutField("****", field);
    c.result = NumToText(flag);
    ProcStore("~", ApprovalList);
}

void ReplyTexts(RCall& c) {
    const std::string reply = ProcFetch(ResponseText);
    if (reply.size() <= 9) {
        c.result = reply;
        return;
    }
    // Pieces by the first three FS: the approval line, the verification
    // letters and the rest.
    std::vector<std::string> piece;
    size_t at = 0;
    while (piece.size() < 3) {
        const size_t fs = reply.find(kFs, at);
        if (fs == std::string::npos) break;
        piece.push_back(reply.substr(at, fs - at));
        at = fs + 1;
    }
    std::string second, third, rest;
    switch (piece.size()) {
        case 0:
            second = third = reply;
            break;
        case 1:
            second = third = reply.substr(at);
            break;
        case 2:
            second = third = piece[1];
            rest = reply.substr(at);
            break;
        default:
            second = piece[1];
            third = piece[2];
            rest = reply.substr(at);
            break;
    }
    const bool approved = ProcFetchNum(AuthOK) != 0;
    const std::string code = LeftText(ProcFetch(RequestText), 2);
    if (approved && ProcFetchNum(StatusCommand) == 0 && code != "Ci") {
        if (rest.size() >= 15) {
            std::string extra = (third.empty() ? std::string(" ") : LeftText(third, 1)) +
                                RightText(second, 1) + " " + LeftText(rest, 15) + "    ";
            if (extra.find(kFs) != std::string::npos) extra.clear();
            ProcStore(extra, Result3);
        }
        c.result = LeftText(TrimLeftText(MidTextFrom(second, 10)), 6);
    } else if (!approved) {
        c.result = second;
    } else {
        c.result = rest;
    }
    WriteLog("Getting CVV2 response - ");
    WriteLog("RecS$ is :" + reply);
    ProcStoreNum(25, AVSPositionStore);
}

void SimulatedReply(RCall& c) {
    if (ProcFetchNum(AuthAnswerSwitch) == 0) return;
    const std::string code = ProcFetch(AnswerText);
    c.result = ProcFetchNum(AuthOK) != 0
                   ? "0000000" + FS + MessageText(MsgApprovalWord) + "  " + code
                   : code;
    // The line is the host's whole reply, code included: nothing goes in
    // front of it, or the reply would no longer begin with the host's "00".
    ProcStoreNum(kWholeSimulatedReply, ResultStatus);
    ProcStoreNum(25, AVSPositionStore);
}

}  // namespace host_r

void Proc72() {
    using namespace host_r;
    RCall c;
    c.op = ProcFetchNum(OpCode);
    c.hostRecord = ProcFetch(HostRecord);
    switch (c.op) {
        case ModuleOp::BuildHostMessage:
            RequestField(c);
            break;
        case ModuleOp::ApprovalCheck:
            ApprovalVerdict(c);
            break;
        case ModuleOp::AnswerText:
            ReplyTexts(c);
            break;
        case ModuleOp::TrainingAnswer:
            SimulatedReply(c);
            break;
        case ModuleOp::SettlementStart:
            SettlementStart(c);
            break;
        case ModuleOp::NextMessageBody:
            ReversalSettleTrigger(c);
            break;
        case ModuleOp::StatusConversion:
            RecordCheck(c);
            break;
        case ModuleOp::BatchOperation:
            c.result = NumToText(498);
            break;
        case ModuleOp::SettlementRecord:
            DetailRecord(c);
            break;
        case ModuleOp::SettlementBlockEnd:
            RecordFinish(c);
            break;
        case ModuleOp::ReversalDecision:
            ReversalTest(c);
            break;
        case ModuleOp::FramingChoice:
            AnswerCharacter(c);
            break;
        case ModuleOp::SettlementStep:
            CloseAnswer(c);
            break;
        case ModuleOp::ResponseHandling:
            RecordNumberReset(c);
            break;
        case ModuleOp::LinkParameters:
            LinkSettings(c);
            break;
        case ModuleOp::ExchangePreparation44:
            LodgingSummary(c);
            break;
        default:
            return;  // not this module's operation: nothing changes
    }
    ProcStore(c.result, ResultText);
    ProcStore(c.hostRecord, HostRecord);
}

NVX_REGISTER_PROCESSOR('r', Proc72);

}  // namespace nvx
