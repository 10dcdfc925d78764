// Processor module "p": the engine's field-separated request with single
// fields adjusted (private-label accounts behind "589409" for merchant
// entries 7 and above, check-verification fields left out on the TCP link),
// the reply judged and worded, and the settlement handed to its file writer.
#include "core/amounts.h"
#include "core/comms_trace.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/settle_file/settle_file.h"

namespace nvx {

namespace {

// The request codes of a settlement run.
constexpr const char* kSettleRequestCodes = "St ST SX SF";

const std::string kFsP(1, '\x1c');
constexpr const char* kPrivateLabelPrefix = "589409";
constexpr int32_t kPrivateLabelLength = 9;

bool PrivateLabel() { return ProcFetchNum(MerchantIndex) > 6; }
bool Tcp() { return ProcFetchNum(LinkMode) == LinkKind::Tcp; }

void FieldOp() {
    std::string t = ProcFetch(FieldText);
    const int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    if (index == -1) {
        if (Tcp()) ProcStoreNum(-1, ResultStatus);
        return;
    }
    if (index == -2) return;
    if (kind == 1) {
        // A private-label account carries no check digit over its fifteen
        // characters, its store part is nine digits, and it runs into the
        // amount on the line: the logs and traces hide it only when told.
        if (PrivateLabel()) {
            RememberShortAccountForMasking(t);
            if (TextLength(t) == kPrivateLabelLength) t = kPrivateLabelPrefix + t;
            RememberAccountForMasking(t);
        }
    } else if (kind == 2) {
        if (PrivateLabel()) ProcStoreNum(-1, ResultStatus);
    } else if (kind == 3) {
        t = FormatAmountText2(ProcFetch(TxnAmount));
        if (PrivateLabel()) {
            ProcStore(std::string(), HostRecordTail);
            t += kFsP;
        }
    } else if (Tcp()) {
        const std::string record = ProcFetch(HostRecord);
        const std::string name = UpperText(ProcFetch(FieldTableText));
        if (record.empty()) {
            if (LeftText(t, 1) != "S") t = (FindText(t, "T") > 0 ? "S" : "M") + t;
        } else if (name == "CKN" && LeftText(record, 1) == "S") {
            ProcStoreNum(-1, ResultStatus);
        } else if ((name == "STE" || name == "DLN") && LeftText(ProcFetch(MessageHeader), 2) == "29") {
            ProcStoreNum(-1, ResultStatus);
        }
    }
    ProcStore(t, FieldText);
}

std::string AnswerText3() {
    const std::string r = ProcFetch(ResponseText);
    const bool ok = ProcFetchNum(AuthOK) != 0;
    if (PrivateLabel()) return ok ? "0" + MidText(r, 6, 5) : r;
    if (Tcp()) return ok ? RightText(r, 6) : r;
    return TrimRightText(MidText(r, 17, 31));
}

std::string CardAccount() {
    const std::string a = ProcFetch(CardRouting);
    if (TextLength(a) == 15 && LeftText(a, 2) == "58" && MidText(a, 7, 2) == "73") {
        RememberAccountForMasking(a);
        RememberShortAccountForMasking(MidTextFrom(a, 7));
        return MidTextFrom(a, 7);
    }
    return a;
}

std::string StatusLetter() {
    if (!Tcp()) return std::string();
    const int32_t offline = ProcFetchNum(OfflineMode), option = ProcFetchNum(OptionLetter);
    if ((offline == 0 && (option == 1 || option == 2)) ||
        (offline != 0 && option != -1 && ProcFetchNum(LastRequestFlag) == 0))
        return "B";
    return "-1";
}

std::string SharedLetter() {
    if (ProcFetchNum(MerchantIndex) == 5 && ProcFetchNum(InstallCode1) == ProcFetchNum(ProcessorCode) &&
        KeyedText(4, 5) == KeyedText(4, 4))
        return NumToText('C');
    return std::string();
}

}  // namespace

void Proc70() {
    const int32_t op = ProcFetchNum(OpCode);
    std::string result;
    switch (op) {
        case ModuleOp::SettlementStart:
        case ModuleOp::SettlementRecord:
        case ModuleOp::SettlementBlockEnd:
            Proc70FTP(0, 0);
            break;
        case ModuleOp::BuildHostMessage:
            // A request outside the settlement: the last run's message
            // was never answered.
            if (FindText(kSettleRequestCodes, ProcFetch(RequestText)) == 0) Proc70DropUnanswered();
            FieldOp();
            break;
        case ModuleOp::ApprovalCheck: {
            bool ok = LeftText(ProcFetch(ResponseText), 1) == "1";
            // Only the settlement's own answer decides its file; a sale's
            // answer says nothing of it. A settlement whose file could not be
            // put in place is no settlement.
            if (ProcFetchNum(SettleFlag) != 0 && !Proc70SettlementAnswer(ok)) ok = false;
            result = NumToText(ok ? -1 : 0);
            // The host's status digit is the verdict: a refusal ("0") is not
            // judged again by the engine's approval words in its text
            // ("0APPROVED 654321" refuses). A reply without the host's
            // status (the engine's own answer to a sale approved at the
            // counter, or in training mode) is judged by the engine's words.
            const std::string status = LeftText(ProcFetch(ResponseText), 1);
            if (status == "0" || status == "1") ProcStore("~", ApprovalList);
            break;
        }
        case ModuleOp::AnswerText:
            result = AnswerText3();
            break;
        case ModuleOp::CardTypeCheck:
            result = CardAccount();
            break;
        case ModuleOp::FramingChoice:
            result = StatusLetter();
            break;
        case ModuleOp::BatchFileLetter:
            result = SharedLetter();
            break;
        case ModuleOp::LocalDecision:
            result = Proc70UnsettleableSale();
            break;
        default: break;
    }
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('p', Proc70);

}  // namespace nvx
