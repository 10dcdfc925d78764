// Replies and result lines of hosts "d" and "l" through the modules'
// readers: the verdict and answer text of a single authorization (on every
// link mode), and a result line taken apart as the import reads it. The
// first byte picks the host, the link mode, the approval flag and the
// transaction type; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/data_file/data_file_hosts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace nvx;
    const bool hostD = (control & 1) == 0;
    ProcStoreNum(hostD ? 'd' : 'l', ProcessorCode);
    ProcStoreNum(1 + ((control >> 1) & 1), LinkMode);
    ProcStoreNum(control & 4 ? -1 : 0, AuthOK);
    ProcStoreNum(1 + ((control >> 3) & 7), TxnType);
    ProcStore(reply, ResponseText);
    DispatchProcessor(2);
    DispatchProcessor(3);
    datafile::ResultLine line;
    if (datafile::ParseResultLine(hostD ? datafile::Host::D : datafile::Host::L, reply, line)) {
        if (line.key.size() > 16 || line.account.size() > 16 || line.amount.size() > 8) __builtin_trap();
        if (line.answer.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) __builtin_trap();
    }
    return 0;
}
