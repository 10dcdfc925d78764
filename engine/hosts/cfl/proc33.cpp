// Processor "K" and the selectors of "f", "h" and "n". "K" builds its
// request with "L"'s module on a line and sends the fields as they come on
// a TCP link, the amount with its decimal character; its replies carry the
// code at 14-15 and the approval code at 17-22. The selectors hand every
// operation to "L"'s module or "B"'s by the link mode.
#include <string>

#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/cfl/proc34.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/operation_answer.h"

namespace nvx {
namespace {

const std::string kFs(1, '\x1c');
constexpr int32_t kMsgApproved = 35;

struct KState {
    int32_t code = 0;  // the character code of the answer's code characters
    void reset() { *this = KState(); }
};
KState& KVars() {
    static KState s;
    return s;
}
void ResetKState() { KVars().reset(); }
NVX_REGISTER_RESET(ResetKState);

std::string KTrainingAnswer() {
    KState& st = KVars();
    const std::string a = ProcFetch(AnswerText);
    std::string text = a;
    if (ProcFetchNum(AuthAnswerSwitch) != 0) {
        const std::string today = DateDigits("~");
        if (ProcFetchNum(AuthOK) == 0) {
            text = SpaceText(7) + today + a;
            st.code = '9';
        } else {
            text = LeftText(a, 6) + " " + today + MessageText(kMsgApproved);
            st.code = '0';
        }
        ProcStoreNum(23, AVSPositionStore);
    }
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    // After an approval test the code holds -1 or 0, no character: a
    // status answer then carries "000", anything else "999".
    std::string mark = ProcFetchNum(StatusCommand) != 0 ? "000" : "999";
    if (st.code > ' ' && st.code < 127) mark = std::string(3, static_cast<char>(st.code));
    // The merchant's text takes its eight places even when the setup text
    // is shorter, so the code and the texts stand where the reply
    // operations read them.
    const std::string merchantText = MidText(KeyedText(4, merchant), 24, 8);
    return merchantText + SpaceText(8 - TextLength(merchantText)) + "0" + RightText(ProcFetch(SequenceNumber), 4) + mark + text +
           kFs + LeftText(GetFieldClean(0), 15) + kFs + kFs;
}

// Runs a module that is not part of this build as the dispatcher would:
// nothing looks approved.
void RunOrRefuse(int32_t code) {
    if (ProcessorModule module = ResolveProcessorModule(code)) {
        module();
        return;
    }
    if (const ProcessorModuleInfo* info = FindProcessorModule(code)) {
        const std::string text = MissingModuleText(*info);
        WriteLog(text);
        ProcStore("N", AnswerFlag);
        ProcStore(text, AnswerText);
    }
}

}  // namespace

void Proc33() {
    const int32_t link = ProcFetchNum(LinkMode);
    const int32_t op = ProcFetchNum(OpCode);
    if (op == ModuleOp::BuildHostMessage && link != LinkKind::Tcp) {
        Proc34();
        return;
    }
    const std::string reply = ProcFetch(ResponseText);
    std::string result;
    switch (op) {
        case ModuleOp::BuildHostMessage: {
            if (ProcFetchNum(FieldIndex) == -1) hostrec::StartRequestWidths();
            std::string text = ProcFetch(FieldText);
            if (ProcFetchNum(FieldKind) == 3) text = FormatAmountText2(text);
            ProcStore(text, FieldText);
            result = text;
            break;
        }
        case ModuleOp::ApprovalCheck: {
            // The reply names the request by the four digits of its sequence
            // number at 10-13, where the training answer puts them too. Only
            // the credit link's request carries those digits (its header
            // tail): off it the host has none to give back, and its reply
            // is taken as it stands.
            const bool thisRequest =
                ProcFetchNum(StatusCommand) != 0 || ProcFetchNum(SettleFlag) != 0 ||
                link != LinkKind::Dial ||
                MidText(reply, 10, 4) == RightText(ProcFetch(SequenceNumber), 4);
            const bool approved = MidText(reply, 14, 2) == "00" && thisRequest;
            // The reply's code is final: no word of another request's
            // approval may approve this one, nor a word in the text of a
            // refusal ("999", then "AUTH NO 654321").
            if (!thisRequest || (ProcFetchNum(StatusCommand) == 0 && ProcFetchNum(SettleFlag) == 0))
                ProcStore("~", ApprovalList);
            KVars().code = approved ? -1 : 0;
            result = NumToText(KVars().code);
            break;
        }
        case ModuleOp::AnswerText:
            result = reply;
            if (link == LinkKind::Dial) {
                if (ProcFetchNum(AuthOK) != 0)
                    result = MidText(reply, 17, 6);
                else if (TextLength(reply) > 29) {
                    result = MidTextFrom(reply, 30);
                    const int32_t fs = FindText(result, kFs);
                    if (fs > 0) result = LeftText(result, fs - 1);
                }
                ProcStoreNum(23, AVSPositionStore);
            }
            break;
        case ModuleOp::TrainingAnswer:
            result = hostrec::WholeTrainingReply(KTrainingAnswer());
            break;
        case ModuleOp::FramingChoice: {
            // The card-entry letter is "L"'s.
            Proc34();
            return;
        }
        case ModuleOp::SettlementProgramStart:
            ProcStoreNum(1, CaptureMode);
            break;
        case ModuleOp::LocalDecision:
            // The request "L"'s module built for the line: one whose amount
            // does not fit its field goes nowhere.
            result = hostrec::WideRequestRefusal();
            break;
        default:
            break;
    }
    ProcStore(result, ResultText);
}

void Proc60() {
    if (ProcFetchNum(LinkMode) == LinkKind::Dial)
        Proc34();
    else
        RunOrRefuse('B');
}

void Proc62() {
    if (ProcFetchNum(LinkMode) == LinkKind::Dial) Proc34();
}

void Proc68() {
    const int32_t link = ProcFetchNum(LinkMode);
    if (link == LinkKind::Dial || link == LinkKind::Debit) Proc34();
}

NVX_REGISTER_PROCESSOR('K', Proc33);
NVX_REGISTER_PROCESSOR('f', Proc60);
NVX_REGISTER_PROCESSOR('h', Proc62);
NVX_REGISTER_PROCESSOR('n', Proc68);

}  // namespace nvx
