// Feeds arbitrary bytes to the card-data parser in each of its modes, as
// typed data, as card data kept with the expiry field and through the
// service-code check, so that no swipe can make it read past a text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "txn/txn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool reset = (nvx::ResetEngineForTests(), true);
    (void)reset;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first byte picks the processor (track 1 alone or not) and the
    // service-code check's flag.
    const int32_t processor = size > 0 ? data[0] : 0;
    nvx::ProcStoreNum(processor, nvx::ProcessorCode);
    for (int32_t mode : {0, nvx::kSwipeRemapOnly, 1}) {
        std::string text = input;
        int32_t m = mode;
        nvx::ParseSwipe(text, m);
    }
    nvx::ProcStoreNum(3, nvx::ExpiryField);
    nvx::PutField(input, 3);
    std::string text;
    int32_t m = nvx::kSwipeFromExpiryField;
    nvx::ParseSwipe(text, m);
    nvx::ProcStoreNum(-1, nvx::ExpiryField);
    nvx::ProcStoreNum(2, nvx::LinkMode);
    nvx::ProcStoreNum(processor % 30, nvx::FieldCount);
    m = nvx::kSwipeFromExpiryField;
    nvx::ParseSwipe(text, m);
    int32_t flag = processor & 1;
    nvx::CheckServiceCode(input, flag);
    return 0;
}
