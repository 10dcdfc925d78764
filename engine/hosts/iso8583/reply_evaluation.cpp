// What the default module and its letter-I variant make of the host's reply:
// the answer text for the clerk, and the message that must follow an
// exchange (a repeat, a reversal, network management, or the transaction
// again once network management has given a new sequence number).
#include "batch/batch.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/iso8583/iso_family.h"

namespace nvx::iso {

namespace {

// A reply shorter than this is an engine text (a time-out, an error), never
// a message.
constexpr int32_t kShortestReply = 20;

// The answer to network management: the sequence number the host gives in
// field 57 becomes the merchant's, and the transaction goes again.
void AdoptHostSequence(IsoCall& call) {
    Text number = call.Field(call.response, 57);
    if (TextLength(number) == 9) number = MidText(number, 3, 6);
    if (TextLength(number) != 6) return;
    ProcStore("S" + MidText(ProcFetch(MerchantLetters), call.merchant + 1, 1), SeqFileName);
    Text second = call.response;
    if (!SeqNumberFile(number, second, 2)) RefuseForUnkeptSequence(ProcFetch(FileErrorText));
    if (call.requestCode != "Ce") call.result = TxCodeMapping(call.merchant, 0);
}

}  // namespace

void DefaultAnswerText(IsoCall& call) {
    if (AnswerTextOfNonAnswer(call)) return;
    if (TextLength(call.response) < kShortestReply) {
        call.result = call.response;
        return;
    }
    if (call.networkMgmt) {
        call.result = MessageText(861) + " - " + MessageText(862) + ": " + call.Field(call.response, 13) +
                      ", " + MessageText(11) + ": " + call.Field(call.response, 12);
        return;
    }
    call.result = call.Field(call.response, call.authOK == 0 ? 63 : 38);
    if (call.result.empty())
        call.result = Text(call.authOK != 0 ? "      " : "") + "Code: " + call.Field(call.response, 39);
}

void DefaultFollowUp(IsoCall& call) {
    // A message the definition could not build, or one refused for a value
    // its field cannot count or for a sequence number its file could not
    // keep, never went out: nothing follows it, neither a repeat nor a
    // reversal of something the host never saw.
    if (MessageWasRefused() || RefusedForUnkeptSequence() ||
        !DefinitionBuildsMessage(call, SentWorkingForm(call)))
        return;
    const bool timeOut = ProcFetchNum(EscTimeoutClass) != 0;
    const Text sent = SentMessage(call);
    if (!timeOut && RefusePartialApproval(call, sent)) return;
    const bool mismatch = !timeOut && !ReplyAnswersRequest(call, sent, call.response);
    const Text type = MessageType(call.Field(sent, 0));
    if (timeOut) {
        if (FindText(call.response, MessageText(106)) > 0 ||
            (call.networkMgmt && RightText(type, 1) == "1"))
            return;
    } else if (mismatch) {
        ProcStore(Text(), ResponseText);
    } else if (!call.networkMgmt) {
        if (ProcFetchNum(ReverseStore) == 0) {
            if (call.Field(call.response, 39) == "06") call.result = kNetworkBody;
            return;
        }
    } else {
        AdoptHostSequence(call);
        return;
    }
    call.result = RepeatOrReversal(type);
}

}  // namespace nvx::iso
