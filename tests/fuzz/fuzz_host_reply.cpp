// Host replies from outside through the readers of the host exchange: the
// card server's answer lines (received in pieces of any size), and the
// judgement and wording of an authorization reply (approval words, address
// verification at a position the module names). The first byte picks the
// piece size and the position; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/batch.h"
#include "comms/card_server_socket.h"
#include "core/slot_store.h"
#include "core/slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);

    nvx::VaskoSocket socket("127.0.0.1", 1);
    const size_t piece = static_cast<size_t>(control % 17) + 1;
    for (size_t at = 0; at < reply.size(); at += piece) socket.Feed(reply.substr(at, piece));
    std::string text;
    socket.GetResponse(text);
    socket.GetError(text);
    (void)nvx::LeadingNumber(reply);

    nvx::ProcStore(reply, nvx::ResponseText);
    nvx::ProcStoreNum(control % 40, nvx::AVSPositionStore);
    nvx::ProcStoreNum(control & 1 ? -2 : 3, nvx::AvsPostalField);
    nvx::ProcStoreNum(4, nvx::AvsStreetField);
    nvx::PutField(reply.substr(0, 8), 4);
    nvx::ProcStoreNum(control & 2 ? 3 : 1, nvx::PaymentType);
    int32_t outcome = 0;
    nvx::CheckAuthApproval(outcome);
    std::string answer, ps2000;
    outcome = control & 4 ? -1 : -2;
    nvx::BankMessage(answer, outcome, ps2000);
    std::string avs = reply;
    nvx::AVSResultText(avs);
    return 0;
}
