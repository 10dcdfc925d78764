// The single door to the processor modules. A caller stores the inputs of an
// operation in slots, calls DispatchProcessor with the operation number and
// reads the results from slots 301 to 310. The processor code in the
// settings picks the module; each host family registers its module entries
// here (NVX_REGISTER_PROCESSOR) from its own files.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

using ProcessorModule = void (*)();

// One row of the processor code table.
struct ProcessorModuleInfo {
    int32_t code;       // character code of the processor code
    const char* name;   // "Proc39", "ProcCode33"
    int32_t forwardTo;  // code whose module this entry forwards to, or 0
};

// The row of a processor code; nullptr for a code without a module ("8").
const ProcessorModuleInfo* FindProcessorModule(int32_t code);
// Every row, in code order, and how many there are.
const ProcessorModuleInfo* ProcessorModuleTable();
int32_t ProcessorModuleCount();

// Registers the module entry of a processor code and returns the entry
// registered before it (so that a test can put it back). A code that has no
// row in the table registers nothing and returns nullptr.
ProcessorModule RegisterProcessorModule(int32_t code, ProcessorModule entry);
// The entry that a call for the code reaches: the registered one, or the
// forward target's for the forwarding entries; nullptr when not built.
ProcessorModule ResolveProcessorModule(int32_t code);

// The operations whose processor code is the settlement processor's.
bool IsSettlementOperation(int32_t op);

// Runs operation op on the module of the configured processor.
void DispatchProcessor(int32_t op);

// The answer text of a module that is not built ("Processor module Proc39
// for processor code Q is not built").
std::string MissingModuleText(const ProcessorModuleInfo& info);

}  // namespace nvx

#define NVX_REGISTER_PROCESSOR(code, fn) \
    static const bool nvxProcessor_##fn [[maybe_unused]] = \
        (::nvx::RegisterProcessorModule((code), &fn), true)
