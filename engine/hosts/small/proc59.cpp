// The operations of processor "e": the fixed record placed field by field
// (`BuildHostMessage`), the approval at place 2 of the reply (2), the approval code
// at 11-16 (3), the training reply (4), the module's own framing (23) and its
// line settings (36).
#include "hosts/small/proc59.h"

#include "batch/batch.h"
#include "comms/comms.h"
#include "core/amounts.h"
#include "core/control_chars.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/operation_answer.h"

namespace nvx {
namespace {

constexpr int32_t kWidthColumn = 1;
constexpr int32_t kFormatColumn = 4;
constexpr int32_t kMsgTcpApprovalWord = 632;
// The tags the record holds, four characters apart.
constexpr const char* kRecordTags = "ACT,EXP,PH2,AMT,SEC,ZIP,PH3,ADD";
constexpr int32_t kPlace[] = {2, 18, 22, 50, 58, 64, 73, 103};
constexpr int32_t kAccountTag = 0;
constexpr int32_t kAmountTag = 3;
constexpr int32_t kAddressTag = 7;
using ascii::kSoh, ascii::kStx, ascii::kEtx;

// A new record, begun by the account: the character the record held at its
// second place, the sequence group at 32, the zeroed amount area at 50, the
// "Z" at 72 and the merchant's first ten header characters at 93.
std::string NewRecord(const std::string& heldSoFar, const std::string& header) {
    std::string record = (MidText(heldSoFar, 2, 1) + " ").substr(0, 1) + std::string(145, ' ');
    SetMidText(record, 32, 28, "00" + ProcFetch(SequenceNumber) + MidText(header, 11, 10));
    SetMidText(record, 50, 14, std::string(14, '0'));
    SetMidText(record, 72, 1, "Z");
    SetMidText(record, 93, 10, LeftText(header, 10));
    return record;
}

// One field of the request. Every field whose tag the record names is
// placed into it (the account starts it); the record is the whole message,
// so no field is also appended by the exchange.
void RequestField(std::string& record) {
    std::string text = ProcFetch(FieldText);
    const int32_t index = ProcFetchNum(FieldIndex);
    if (index < 0) {
        // The opening call's text (the message body) is what the record is
        // begun from; the closing call adds nothing, not even a separator.
        if (index != -1) ProcStoreNum(-1, ResultStatus);
        ProcStore(text, FieldText);
        return;
    }
    const std::string tag = ProcFetch(FieldTableText);
    const int32_t at = TextLength(tag) == 3 ? FindText(kRecordTags, tag) : 0;
    ProcStoreNum(-1, ResultStatus);
    if (at <= 0 || (at - 1) % 4 != 0) {
        ProcStore(text, FieldText);
        return;
    }
    const int32_t slot = at / 4;
    int32_t width = NumGrid(0, index, kWidthColumn);
    int32_t format = NumGrid(0, index, kFormatColumn);
    if (slot == kAccountTag) {
        width = 16;
        format = 1;
        const std::string header = ProcFetch(MessageHeader);
        record = NewRecord(record, header);
        ProcStore(std::string(), MessageHeader);
    } else if (slot == kAmountTag) {
        width = 8;
    }
    if (TextLength(record) != proc59::kRecordWidth) {
        // A field before the account has no record to go into.
        ProcStore(text, FieldText);
        return;
    }
    if (slot == kAddressTag && !TrimLeftText(text).empty()) text = "A" + text;
    if (format == 0 || format == 5)
        text = RightText(
            std::string(static_cast<size_t>(width > 0 ? width : 0), '0') + NormalizeAmount(text),
            width);
    if (!TrimLeftText(text).empty() && width > 0) SetMidText(record, kPlace[slot], width, text);
    ProcStore(text, FieldText);
}

// Whether the request carries a driver's licence field of its own.
bool HasLicence() {
    std::string tags = "DLNDL1DLIDLn";
    return FindTagValue(tags) >= 0;
}

std::string Framed(bool tcp, const std::string& record) {
    const std::string status = tcp && !HasLicence() ? std::string() : StatusLetter();
    std::string message = ProcFetch(MessageHeader) + status + record;
    if (tcp) {
        message += kEtx;
        return message + static_cast<char>(TextLrc(message));
    }
    message = std::string(1, kSoh) + message;
    const int lrc = proc59::LineCheckCharacter(TextLrc(message));
    return std::string(1, kStx) + " " + std::string(1, '\0') + "\x98" + message +
           static_cast<char>(lrc) + kEtx;
}

}  // namespace

int proc59::LineCheckCharacter(int lrc) {
    switch (lrc) {
        case 2:
        case 3:
        case 8:
        case 17:
        case 18:
        case 19:
            return 1;
        default:
            return lrc;
    }
}

void Proc59() {
    const bool tcp = ProcFetchNum(LinkMode) == LinkKind::Tcp;
    std::string record = ProcFetch(HostRecord);
    const std::string reply = ProcFetch(ResponseText);
    std::string result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            if (!tcp) RequestField(record);
            break;
        case ModuleOp::ApprovalCheck:
            if (tcp) {
                result = NumToText(0);
                ProcStoreNum(kMsgTcpApprovalWord, ResultStatus);
            } else {
                result = NumToText(MidText(reply, 2, 1) == "1" ? -1 : 0);
            }
            break;
        case ModuleOp::AnswerText:
            result = tcp ? reply : MidText(reply, 11, 6);
            break;
        case ModuleOp::TrainingAnswer: {
            // The simulated reply is the host's whole reply, read by the
            // module's own approval test: an approval carries "1" at place 2,
            // the place that test reads ("0" there declined every approval
            // the generator made).
            std::string now;
            result = hostrec::WholeTrainingReply(
                std::string("X") + (ProcFetchNum(AuthOK) != 0 ? "1" : "0") + "00" +
                ProcFetch(SequenceNumber) + "0" + RightText(CompactTime(now), 3) +
                std::string(132, ' '));
            break;
        }
        case ModuleOp::FramingChoice:
            record = Framed(tcp, record);
            result = "-0";
            break;
        case ModuleOp::LinkParameters:
            if (!tcp) {
                result = "N";
                ProcStoreNum(0, SessionParityStrip);
                ProcStoreNum(2, SessionWakeMode);
            }
            break;
        default:
            break;
    }
    ProcStore(result, ResultText);
    ProcStore(record, HostRecord);
}

NVX_REGISTER_PROCESSOR('e', Proc59);

}  // namespace nvx
