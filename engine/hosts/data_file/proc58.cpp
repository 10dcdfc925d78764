// Processor module "d": a batch-capture host. Its batch goes as a data file
// (`BatchTransmitFile`) and its results come back as lines that `BatchTransmitPass` takes
// into the batch; a single transaction goes with its fields as they stand and
// is judged and worded here, from fixed positions of the host's
// 28-character reply.
#include "batch/batch.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/data_file/data_file_hosts.h"

namespace nvx {

namespace {

constexpr int32_t kReplyLength = 28;
constexpr int32_t kMsgDeclined = 6;
constexpr int32_t kMsgCreditAccepted = 638;
constexpr int32_t kMsgApprovalWord = 623;
constexpr int32_t kAvsPosition = 18;
// A check's reply: a four-character head, then the host's text.
constexpr int32_t kCheckTextStart = 5;

// A check's reply approves only when its text, after the head that the
// clerk's text drops, begins with the approval word standing alone: "NO
// APPROVAL", "DISAPPROVAL" or "APPROVALS" hold the word but approve
// nothing.
bool CheckApproved(const std::string& reply) {
    const std::string word = TrimRightText(MessageText(kMsgApprovalWord));
    if (word.empty()) return false;
    const std::string text = MidTextFrom(reply, kCheckTextStart);
    if (LeftText(text, TextLength(word)) != word) return false;
    const std::string next = MidText(text, TextLength(word) + 1, 1);
    return next.empty() || next == " " || (next[0] >= '0' && next[0] <= '9');
}

// The host's code or word is the whole verdict: the engine's approval words
// never judge a reply whose code refuses.
std::string ApprovalFlag() {
    const std::string r = ProcFetch(ResponseText);
    ProcStore("~", ApprovalList);
    if (ProcFetchNum(PaymentType) == Payment::Check) {
        ProcStoreNum(kMsgApprovalWord, ResultStatus);
        return NumToText(CheckApproved(r) ? -1 : 0);
    }
    const bool ok = ProcFetchNum(TxnType) < TxnKind::GAGroup ? MidText(r, 16, 2) == "00"
                                                             : MidText(r, 13, 3) == "000";
    return NumToText(ok ? -1 : 0);
}

std::string ReplyText() {
    std::string r = ProcFetch(ResponseText);
    if (ProcFetchNum(PaymentType) == Payment::Check)
        return ProcFetchNum(AuthOK) != 0 ? MidTextFrom(r, kCheckTextStart) : r;
    if (TextLength(r) == kReplyLength) {
        if (ProcFetchNum(AuthOK) != 0) {
            r = ProcFetchNum(TxnType) == TxnKind::GAGroup ? MessageText(kMsgCreditAccepted)
                                                          : LeftText(r, 6);
        } else {
            const std::string code = MidText(r, 13, 3);
            std::string text = MessageText(kMsgDeclined) + ":" + MidText(r, 16, 2);
            // The host's three-digit result code tells the clerk more than
            // the two-digit one; "001" adds nothing.
            if (code != "001") text += " " + code;
            r = text;
        }
    }
    ProcStoreNum(kAvsPosition, AVSPositionStore);
    return r;
}

}  // namespace

void Proc58() {
    const int32_t op = ProcFetchNum(OpCode);
    std::string result;
    switch (op) {
        case ModuleOp::BuildHostMessage:
            // The fields go as they stand; the closing call adds nothing,
            // not even the separator the exchange puts before every call,
            // so the request ends with its last field.
            if (ProcFetchNum(FieldIndex) == -2) ProcStoreNum(-1, ResultStatus);
            break;
        case ModuleOp::ApprovalCheck: result = ApprovalFlag(); break;
        case ModuleOp::AnswerText: result = ReplyText(); break;
        case ModuleOp::BatchTransmitFile:
            datafile::ExchangeDataFile(datafile::Host::D, result);
            break;
        case ModuleOp::BatchTransmitPass: {
            int32_t flag = 0;
            datafile::ImportHostResults(datafile::Host::D, flag);
            result = NumToText(flag);
            break;
        }
        default: break;
    }
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('d', Proc58);

}  // namespace nvx
