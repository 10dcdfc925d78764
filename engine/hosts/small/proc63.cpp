// The operations of processor "i".
#include "hosts/small/proc63.h"

#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/shared/operation_answer.h"

namespace nvx {
namespace {

const std::string kFs(1, '\x1c');
constexpr int32_t kWidthColumn = 1;

// The field kind alone picks the treatment, and a kind not named here is stored back unchanged.
void RequestField(bool tcp) {
    std::string text = ProcFetch(FieldText);
    const int32_t kind = ProcFetchNum(FieldKind);
    if (kind == 2) {
        ProcStore("=", HostRecordTail);
    } else if (kind == 3) {
        // TCP reformats the amount. The other links leave it as it came and add a separator with
        // "2" when the card parse result is nonzero, else "1".
        if (tcp)
            text = FormatAmountText2(text);
        else
            text += kFs + (ProcFetchNum(CardParseResult) != 0 ? "2" : "1");
    } else if (kind == 6 || kind == 7) {
        const int32_t width = NumGrid(0, ProcFetchNum(FieldIndex), kWidthColumn);
        // A negative width must become 0 before it turns unsigned, or it would ask for an enormous
        // string. Width 0 leaves the field empty.
        const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
        // Pads on the right, then cuts: at width 5 "AB" gains three blanks and "ABCDEFG" becomes
        // "ABCDE".
        text = (text + std::string(w, ' ')).substr(0, w);
        // The second of the pair follows the first without a separator.
        if (kind == 7) ProcStore(std::string(), HostRecordTail);
    }
    ProcStore(text, FieldText);
}

}  // namespace

void Proc63() {
    const bool tcp = ProcFetchNum(LinkMode) == LinkKind::Tcp;
    const std::string reply = ProcFetch(ResponseText);
    std::string result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            RequestField(tcp);
            break;
        case ModuleOp::ApprovalCheck:
            // Without an approval the result stays empty rather than "0", and on TCP it is empty
            // whatever the reply says.
            if (!tcp && LeftText(reply, 1) == "0") result = "-1";
            break;
        case ModuleOp::AnswerText:
            // Joins characters 8 to 13 and 22 to 29 of the reply. The training reply below has a
            // lead of seven characters, so its answer text starts at place 8, where this reads.
            result = tcp ? reply : MidText(reply, 8, 6) + MidText(reply, 22, 8);
            break;
        case ModuleOp::TrainingAnswer:
            if (!tcp && ProcFetchNum(AuthAnswerSwitch) != 0 && ProcFetchNum(AuthOK) != 0) {
                // The host's whole reply: its leading "0" is the approval,
                // which a code in front of it would hide.
                result = hostrec::WholeTrainingReply("00-APR " + ProcFetch(AnswerText) +
                                                     "   REF-01" + ProcFetch(AnswerText));
            }
            break;
        case ModuleOp::FramingChoice:
            if (!tcp) result = "-1";
            break;
        default:
            break;
    }
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('i', Proc63);

}  // namespace nvx
