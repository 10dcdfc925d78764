// Feeds arbitrary bytes to the request line splitter in every mode, and then
// reads the fields back, so that a line can never make it read or write past
// a text or outside the field slots.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/engine_reset.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool reset = (nvx::ResetEngineForTests(), true);
    (void)reset;
    std::string line(reinterpret_cast<const char*>(data), size);
    for (int32_t mode : {nvx::kSplitStore, nvx::kSplitCompare, nvx::kSplitExtension, 2}) {
        nvx::ProcStore(line, nvx::RequestText);
        nvx::SplitRequestFields(0, mode);
    }
    for (int32_t n = -1; n <= nvx::kRequestFieldCount; ++n) (void)nvx::GetField(n);
    std::string tags = line.substr(0, 12);
    (void)nvx::FindTagValue(tags);
    int32_t code = 0;
    nvx::FieldTildeCode(code);
    return 0;
}
