// The operations of processor "U".
#include "hosts/small/proc43.h"

#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/approval_words.h"

namespace nvx {
namespace {

const std::string kFs(1, '\x1c');
constexpr int32_t kSlotLinkFlagA = 576;
constexpr int32_t kSlotLinkFlagB = 577;
constexpr int32_t kSlotCloseMode = 258;
// The approval words the shared check looks for in the host's reply. The
// shipped text of message 636 is the refusal "REJECT" (the batch-file
// host's text for its reply code 5): named here it would approve a reply
// that refuses, so it is left out. Each approves only as a word of its
// own: "AUTHORIZED" inside "UNAUTHORIZED" is a refusal.
constexpr int32_t kApprovalWordMessages[] = {598, 595, 599, 590};

// The module's own approval words, judged here; a reply without them is left
// to the engine's own approval and decline words.
std::string ApprovalFlag(const std::string& reply) {
    const std::string upper = UpperText(reply);
    for (int32_t m : kApprovalWordMessages)
        if (hostrec::HoldsWord(upper, TrimRightText(TrimLeftText(MessageText(m))))) return "-1";
    return "";
}

void RequestField(const std::string& cardType, int32_t merchant) {
    std::string text = ProcFetch(FieldText);
    int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    if (index == -1) {
        ProcStoreNum(-1, ResultStatus);
    } else if (kind == 2) {
        if (cardType == "MO")
            ProcStore("=", HostRecordTail);
        else if (cardType == "PL")
            ProcStoreNum(-1, ResultStatus);
    } else if (kind == 3) {
        if (merchant == 3) text = NormalizeAmount(text);
        if (cardType == "OC" || cardType == "PL") {
            ++index;
            text = GetField(index) + kFs + text;
            if (cardType == "OC") text += kFs + "000";
        }
        ProcStore(std::string(), MessageBody);
    } else if (ProcFetch(FieldTableText) == "PR7" && merchant == 0) {
        std::string header = ProcFetch(MessageHeader);
        SetMidText(header, 17, 2, RightText("00" + TrimLeftText(text), 2));
        ProcStore(header, MessageHeader);
        ProcStoreNum(-1, ResultStatus);
    }
    ProcStore(text, FieldText);
    ProcStoreNum(index, FieldIndex);
}

std::string StatusField(const std::string& cardType, int32_t merchant) {
    const bool parsed = ProcFetchNum(CardParseResult) != 0;
    int32_t st = 0;
    if (cardType == "MO") {
        st = 1;
    } else if (cardType == "OC" || ProcFetchNum(LinkMode) != LinkKind::Dial) {
        st = parsed ? 65 : 64;
    } else {
        st = parsed ? 1 : 0;
        const int32_t a = ProcFetchNum(kSlotLinkFlagA);
        int32_t b = ProcFetchNum(kSlotLinkFlagB);
        if (LeftText(ProcFetch(MessageHeader), 1) == "M") {
            b = 0;
            ProcStoreNum(0, kSlotLinkFlagB);
        }
        const int32_t s = ProcFetchNum(kSlotCloseMode);
        if ((a == 0 && (s == 1 || s == 2)) || (a != 0 && s != -1 && b == 0)) st += 7;
    }
    std::string result = kFs + NumToText(st);
    if (merchant != 3 && merchant != 4) result = ProcFetch(MessageBody) + result;
    return result;
}

}  // namespace

void Proc43() {
    // The TCP hosts of this processor take nothing of the module: the
    // results stay as the dispatcher cleared them.
    if (ProcFetchNum(LinkMode) == LinkKind::Tcp) return;
    const std::string cardType = ProcFetch(CardTypeCode);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const std::string reply = ProcFetch(ResponseText);
    std::string result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            RequestField(cardType, merchant);
            break;
        case ModuleOp::ApprovalCheck:
            if (FindText(reply, "NOT ") == 0) result = ApprovalFlag(reply);
            break;
        case ModuleOp::AnswerText:
            result = reply;
            if (ProcFetchNum(AuthOK) != 0) result = RightText(TrimRightText(reply), 6);
            ProcStoreNum(0, AVSPositionStore);
            break;
        case ModuleOp::TrainingAnswer:
            if (ProcFetchNum(AuthAnswerSwitch) != 0) {
                result = ProcFetch(AnswerText);
                if (ProcFetchNum(AuthOK) != 0) result = "APROBADO " + result;
            }
            break;
        case ModuleOp::FramingChoice:
            result = StatusField(cardType, merchant);
            break;
        default:
            break;
    }
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('U', Proc43);

}  // namespace nvx
