// The operations of processor "X".
#include "hosts/small/proc46.h"

#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/shared/approval_words.h"

namespace nvx {
namespace {

const std::string kFs(1, '\x1c');
constexpr int32_t kSetupHeaderSection = 4;
constexpr int32_t kSetupMerchantSection = 2;
constexpr int32_t kSlotLeadValue = 65;
// Added to the merchant index to give the slot number, so merchant 2 uses slot 505.
constexpr int32_t kMerchantValueBase = 503;
constexpr int32_t kMsgTrainingMarker = 56;
constexpr int32_t kMsgWholeReply = 132;
constexpr int32_t kMsgWholeReplyWord = 629;

void RequestField(const std::string& code) {
    std::string text = ProcFetch(FieldText);
    // The index is tested before the kind. At -1 the incoming text is dropped and the message body
    // takes its place, with a group added for two of the codes.
    if (ProcFetchNum(FieldIndex) == -1) {
        text = ProcFetch(MessageBody);
        if (code == "GO")
            text += kFs + "11" + kFs + ProcFetch(kSlotLeadValue);
        else if (code == "GD")
            text += kFs + "001";
    } else if (ProcFetchNum(FieldKind) == 3) {
        // The amount is formatted from the transaction's own slot, so the text passed in for this
        // field is ignored.
        text = FormatAmountText2(ProcFetch(TxnAmount));
        if (ProcFetch(MessageBody) == "55") text += kFs + ProcFetch(SequenceNumber);
    }
    ProcStore(text, FieldText);
}

// The host's approval words, each a word of its own: "AP" (with its code
// glued or after blanks), "APPROVED", "APPROVAL" and "OK". A word that merely
// begins so ("APPLY", "OKAY") or stands behind "NOT " ("NOT APPROVED", "NOT
// OK") is no approval.
bool Approves(const std::string& reply) {
    // These leads count only at the very start of the reply and settle the approval before the
    // word search runs.
    if (LeftText(reply, 4) == "Q   " || LeftText(reply, 3) == "UND") return true;
    for (const char* word : {"AP", "APPROVED", "APPROVAL", "OK"})
        if (hostrec::HoldsWord(reply, word)) return true;
    return false;
}

// An approved reply longer than six characters is cut to its last seven, less leading blanks:
// "APPROVED 123456" gives "123456". Declined or short replies, and those matching either message
// text, come back whole.
std::string ResultTextOf(const std::string& reply) {
    if (ProcFetchNum(AuthOK) != 0 && TextLength(reply) > 6 &&
        reply != MessageText(kMsgWholeReply) &&
        FindText(reply, MessageText(kMsgWholeReplyWord)) == 0)
        return TrimLeftText(RightText(reply, 7));
    return reply;
}

}  // namespace

// Handles one operation per call. The result starts empty and is stored at the end in every case,
// so an operation that sets nothing clears the previous result text.
void Proc46() {
    const std::string code = ProcFetch(RequestText);
    const std::string reply = ProcFetch(ResponseText);
    std::string result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage:
            RequestField(code);
            break;
        case ModuleOp::ApprovalCheck:
            result = NumToText(Approves(reply) ? -1 : 0);
            break;
        case ModuleOp::AnswerText:
            result = ResultTextOf(reply);
            break;
        case ModuleOp::TrainingAnswer:
            if (ProcFetch(AnswerText) == MessageText(kMsgTrainingMarker))
                result = ProcFetch(AnswerText) + " " + ProcFetch(SequenceNumber);
            break;
        case ModuleOp::FramingChoice:
            // The header is replaced for every request code; only the result below depends on the
            // code.
            ProcStore(KeyedText(kSetupHeaderSection, ProcFetchNum(MerchantIndex)) + kFs,
                      MessageHeader);
            if (code != "GD") result = "@";
            break;
        case ModuleOp::BatchFileLetter: {
            const int32_t n = ProcFetchNum(MerchantIndex);
            // Takes characters 5 to 9 of the merchant's setup text and adds two zeros: "ABCD12345"
            // becomes "1234500".
            ProcStore(MidText(KeyedText(kSetupMerchantSection, n), 5, 5) + "00",
                      kMerchantValueBase + n);
            break;
        }
        default:
            break;
    }
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('X', Proc46);

}  // namespace nvx
