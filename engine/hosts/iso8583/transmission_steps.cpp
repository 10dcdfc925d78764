// The message on its way to the host and back: the packed form of letter I,
// and the frame that the hosts of processor code "&" expect (start
// character, an optional length, the message and a block check, no ETX).
#include "comms/comms.h"
#include "core/amounts.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/iso8583/iso_family.h"

namespace nvx::iso {

namespace {

// Messages up to this length are never packed or unpacked: a whole message
// has its type and bitmap at least.
constexpr int32_t kShortestPackable = 32;

}  // namespace

void DefaultPackAndFrame(IsoCall& call) {
    if (call.letterI && TextLength(call.record) > kShortestPackable) call.record = call.Convert(call.record, 998);
    if (call.variant == Variant::LetterI || call.processor != '&') {
        // "@" asks the send program for its frame; every other host takes
        // the record exactly as it stands.
        call.result = call.at() ? "-1" : "-0";
        return;
    }
    const Text option = LeftText(SetupTextTableA(call.merchant, 0, 0), 1);
    Text framed = call.record;
    if (option == "^" && call.cardType == "PL") framed = FormatSignedNum(TextLength(call.record), 4) + framed;
    const int32_t check = TextLrc(framed);
    if (call.cardType != "DI") framed = Text(1, kStx) + framed;
    if (!(option == "^" && call.cardType == "DI")) framed += static_cast<char>(check);
    call.record = framed;
    call.result = "-0";
}

void DefaultUnpack(IsoCall& call) {
    if (!call.letterI) return;
    // A record that already reads as digits was never packed (or was
    // unpacked by an earlier call): converting it again would ruin it.
    const Text sent = SentMessage(call);
    if (!sent.empty() && sent[0] != '0' && sent[0] != '1') call.record = call.Convert(sent, 997);
    else call.record = sent;
    if (TextLength(call.response) > kShortestPackable && call.response[0] != '0')
        ProcStore(call.Convert(ReplyAsReceived(call.response), 997), ResponseText);
}

}  // namespace nvx::iso
