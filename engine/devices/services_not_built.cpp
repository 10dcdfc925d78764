// The device dialogues whose module is not linked into this build. Each
// entry is weak: the module that provides it replaces it at link time.
// Until then the entry says in the log that it is missing and acts as a
// device that is not there: no answer from the pad, no licence fields.
#include "core/engine_log.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "devices/devices.h"

namespace nvx {

namespace {
void NotBuilt(const char* name) { WriteLog(std::string(name) + " is not built"); }
}  // namespace

[[gnu::weak]] void PADSEND(std::string& text, int32_t& mode) {
    NotBuilt("PADSEND");
    (void)text;
    (void)mode;
    ProcStore(std::string(), PadAnswer);
}

[[gnu::weak]] void PadPrompt(int32_t item) {
    (void)item;
    NotBuilt("PadPrompt");
}

[[gnu::weak]] void PadIdle() {}

[[gnu::weak]] void ParseIdTracks(std::string& record) {
    (void)record;
    NotBuilt("ParseIdTracks");
}

[[gnu::weak]] void StoreLicenceFields(const std::string& record, int32_t& item) {
    (void)record;
    NotBuilt("StoreLicenceFields");
    item = -1;
}

}  // namespace nvx
