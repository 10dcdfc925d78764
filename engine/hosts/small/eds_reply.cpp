// Module "H": the answer's approval words with the masking of the stored
// CVV2, the result text with approval code and reference, and the reply
// training mode makes up.
#include "core/dates.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/approval_words.h"
#include "hosts/small/eds.h"

namespace nvx {
namespace eds {
namespace {

constexpr int32_t MsgApproved = 35;
constexpr int32_t MsgApprovalLabel = 571;
constexpr int32_t MsgApprovalWordShort = 595;
constexpr int32_t MsgApprovalLabelShort = 600;
constexpr int32_t MsgApprovalCode = 630;
constexpr int32_t MsgCaptured = 682;

// The text of the reply from position p on, leading blanks removed, cut to n.
std::string LabelValue(const std::string& reply, int32_t p, int32_t n) {
    return LeftText(TrimLeftText(MidTextFrom(reply, p)), n);
}

}  // namespace

std::string ApprovalWords() {
    std::string list = "CVV";
    const int32_t field = FindTagValue(list);
    if (field >= 0 && ProcFetchNum(StatusCommand) == 0 && !GetField(field).empty())
        PutField("****", field);
    const std::string reply = ProcFetch(ResponseText);
    const std::string captured = MessageText(MsgCaptured);
    // "OK" approves as a word of its own only: inside "CARD BROKEN" or
    // "TOKEN INVALID", or behind "NOT ", it says nothing of the kind. "ONLY"
    // alone approves nothing ("CASH ONLY" refuses the card); the host's
    // "APPROVED ONLY" still approves by its first four letters below.
    if (hostrec::HoldsWord(reply, captured)) return "-1";
    ProcStoreNum(MsgApprovalCode, ResultStatus);
    ProcStoreNum(MsgApprovalWordShort, Result3);
    ProcStoreNum(MsgApprovalLabelShort, AVSPositionStore);
    ProcStore(LeftText(reply, 4), ApprovalList);
    return reply;
}

std::string ResultTextOp() {
    const std::string reply = ProcFetch(ResponseText);
    if (ProcFetchNum(AuthOK) == 0 || ProcFetchNum(TxnType) <= TxnKind::None) return reply;
    int32_t p = FindText(reply, "NCE#");
    if (p == 0) p = FindText(reply, "F.#");
    const std::string ref = p > 0 ? LabelValue(reply, p + 6, 8) : std::string();
    State().reference = ref;
    std::string apv;
    const int32_t field = ProcFetchNum(ApprovalCodeField);
    if (field != -1) {
        apv = GetField(field);
    } else {
        const std::string label = MessageText(MsgApprovalLabel);
        int32_t q = label.empty() ? 0 : FindText(reply, label);
        if (q == 0) {
            const std::string shorter = MessageText(MsgApprovalLabelShort);
            q = shorter.empty() ? 0 : FindText(reply, shorter);
        }
        apv = q > 0 ? LabelValue(reply, q + 8, 6) : "000000";
    }
    ProcStoreNum(35, AVSPositionStore);
    return LeftText(apv + SpaceText(6), 6) + ref;
}

std::string SimulatedReply() {
    if (ProcFetchNum(AuthAnswerSwitch) == 0) return std::string();
    const std::string answer = ProcFetch(AnswerText);
    std::string text = answer;
    std::string now;
    const std::string dt = DateDigits("~") + CompactTime(now);
    const int32_t amountField = ProcFetchNum(AmountField);
    if (ProcFetchNum(AuthOK) != 0 && amountField != -1) {
        const std::string amount = GetField(amountField);
        const int32_t pad = TextLength(amount) < 8 ? 8 - TextLength(amount) : 0;
        text = State().reference + " EDS DEPOSITAUTH. NO.    " + dt + "EAMT." +
               MessageText(MsgApproved) + SpaceText(pad) + amount + "REFERENCE#  " +
               LeftText(answer, 8);
    }
    ProcStoreNum(35, AVSPositionStore);
    return text;
}

}  // namespace eds
}  // namespace nvx
