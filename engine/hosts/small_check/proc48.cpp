// The operations of the check-verification module: the request fields
// (`BuildHostMessage`), the account rebuilt from its packed form (`CardTypeCheck`) and
// the text between header and record (`FramingChoice`). It reads no answer of
// its own: the shared approval check decides on its empty result.
#include "hosts/small_check/proc48.h"

#include <string>

#include "core/amounts.h"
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

const std::string kFs(1, '\x1c');
constexpr int32_t kFieldTypeColumn = 4;
// A field whose type column holds this is sent inside the amount before it.
constexpr int32_t kJoinedWithAmount = 9;
constexpr int32_t kPackedAccountLength = 19;
// Where the TCP record holds its check type.
constexpr int32_t kTypePosition = 7;
constexpr int32_t kSlotAccount = 42;
// The type group (8 characters) and a state group (":" + "D" + state).
constexpr int32_t kShortestMovableRecord = 11;

void RequestField(bool tcp, std::string& record) {
    std::string text = ProcFetch(FieldText);
    int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    if (index == -1) {
        if (tcp) ProcStore(":", HostRecordTail);
        else ProcStoreNum(-1, ResultStatus);
        ProcStore(std::string(), HeaderTail);
    }
    if (kind == 2) {
        text = RightText(text, 2) + LeftText(text, 2);
        ProcStore("=", HostRecordTail);
    } else if (kind == 3) {
        text = FormatAmountText2(ProcFetch(TxnAmount));
        if (!tcp && NumGrid(0, index + 1, kFieldTypeColumn) == kJoinedWithAmount) ++index;
    }
    if (tcp) {
        const std::string tag = ProcFetch(FieldTableText);
        ProcStore(":", HostRecordTail);
        if (tag == "CKt") {
            if (TagValueOrDefault("CHm", "").empty()) text = "5";
            else text = text != "P" ? "7" : "9";
        } else if (TrimLeftText(text).empty()) {
            ProcStoreNum(-1, ResultStatus);
        }
        std::string prefix;
        if (tag == "STe") {
            text = "D" + text;
            if (TrimLeftText(GetField(index + 1)).empty()) ProcStoreNum(-1, ResultStatus);
        } else if (tag == "DLn") {
            ProcStore("-", HostRecordTail);
            // The licence group (D, state) goes right behind the check type
            // with its number; the ":" before the state is dropped. Without
            // a number, or without a state group behind the type, there is
            // nothing to move: the record would lose its own characters.
            if (MidText(record, kTypePosition, 1) == "5" && !TrimLeftText(text).empty() &&
                TextLength(record) >= kShortestMovableRecord) {
                const int32_t n = TextLength(record);
                record = LeftText(record, 8) + RightText(record, 3) + "-" + text +
                         MidText(record, 8, n - 11);
                ProcStoreNum(-1, ResultStatus);
            }
        } else if (tag == "CHm") {
            prefix = FindText(text, "T") > 0 ? "CR:" : "KB:";
        } else if (tag == "CKn") {
            prefix = "N";
        } else if (tag == "AMT") {
            prefix = "A";
        } else if (tag == "AMP") {
            if (TextToNum(NormalizeAmount(text)) == 0) ProcStoreNum(-1, ResultStatus);
        }
        text = prefix + text;
    } else if (kind == 1 && ProcFetchNum(CardParseResult) == 0 && LeftText(text, 1) == "3") {
        text = "69" + LeftText(ProcFetch(MerchantIdText), 4) + LeftText(text, 4) + "00" +
               RightText(text, 7);
    }
    ProcStore(text, FieldText);
    ProcStoreNum(index, FieldIndex);
}

std::string RebuiltAccount() {
    const std::string account = ProcFetch(kSlotAccount);
    if (TextLength(account) == kPackedAccountLength && LeftText(account, 2) == "69")
        return MidText(account, 7, 4) + RightText(account, 7);
    return account;
}

}  // namespace

void Proc48() {
    const bool tcp = ProcFetchNum(LinkMode) == LinkKind::Tcp;
    std::string record = ProcFetch(HostRecord);
    std::string result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            RequestField(tcp, record);
            break;
        case ModuleOp::CardTypeCheck:
            result = RebuiltAccount();
            break;
        case ModuleOp::FramingChoice:
            result = tcp ? ":" : ProcFetch(MessageBody) + kFs + "A";
            break;
        default:
            break;
    }
    hostrec::AnswerOperation(result, record);
}

NVX_REGISTER_PROCESSOR('Z', Proc48);

}  // namespace nvx
