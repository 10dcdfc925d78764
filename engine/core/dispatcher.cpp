#include "core/dispatcher.h"

#include <array>
#include <iterator>

#include "core/engine_reset.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr ProcessorModuleInfo kModules[] = {
    {'!', "ProcCode33", 'o'}, {'%', "ProcCode37", 0}, {'&', "ProcCode38", '^'},
    {'*', "ProcCode42", 'o'}, {'0', "Proc06", 0},     {'1', "Proc07", 0},
    {'2', "Proc08", 0},       {'3', "Proc09", 0},     {'4', "Proc10", 0},
    {'5', "Proc11", 0},       {'6', "Proc12", 0},     {'7', "Proc13", 0},
    {'9', "Proc15", 0},       {'@', "Proc22", 0},     {'A', "Proc23", 0},
    {'B', "Proc24", 0},       {'C', "Proc25", 0},     {'D', "Proc26", 0},
    {'E', "Proc27", 0},       {'F', "Proc28", 0},     {'G', "Proc29", 0},
    {'H', "Proc30", 0},       {'I', "Proc31", 0},     {'J', "Proc32", 0},
    {'K', "Proc33", 0},       {'L', "Proc34", 0},     {'M', "Proc35", 0},
    {'N', "Proc36", 0},       {'O', "Proc37", 0},     {'P', "Proc38", 0},
    {'Q', "Proc39", 0},       {'R', "Proc40", 0},     {'S', "Proc41", 0},
    {'T', "Proc42", 0},       {'U', "Proc43", 0},     {'V', "Proc44", 0},
    {'W', "Proc45", 0},       {'X', "Proc46", 0},     {'Y', "Proc47", 0},
    {'Z', "Proc48", 0},       {'^', "Proc52", 0},     {'a', "Proc55", 0},
    {'b', "Proc56", 0},       {'c', "Proc57", 0},     {'d', "Proc58", 0},
    {'e', "Proc59", 0},       {'f', "Proc60", 0},     {'g', "Proc61", 0},
    {'h', "Proc62", 0},       {'i', "Proc63", 0},     {'j', "Proc64", 0},
    {'k', "Proc65", 0},       {'l', "Proc66", 0},     {'m', "Proc67", 0},
    {'n', "Proc68", 0},       {'o', "Proc69", 0},     {'p', "Proc70", 0},
    {'q', "Proc71", 0},       {'r', "Proc72", 0},     {'s', "Proc73", 0},
    {'t', "Proc74", 0},       {'u', "Proc75", 0},     {'v', "Proc76", 0},
    {'w', "Proc77", 0},       {'x', "Proc78", 0},     {'y', "Proc79", 0},
    {'z', "Proc80", 0},
};
constexpr int32_t kModuleCount = static_cast<int32_t>(std::size(kModules));

constexpr int32_t kFirstResultSlot = ResultText;
constexpr int32_t kLastResultSlot = ApprovalList;
constexpr int32_t kOperationTextBase = 900;

// Entries registered by the host families, by character code. Registration
// happens while the library loads and is not undone by the engine reset.
std::array<ProcessorModule, 256>& Registered() {
    static std::array<ProcessorModule, 256> entries{};
    return entries;
}

struct DispatcherState {
    bool reentered = false;
    void reset() { reentered = false; }
};

DispatcherState& State() {
    static DispatcherState state;
    return state;
}

void ResetDispatcher() { State().reset(); }
NVX_REGISTER_RESET(ResetDispatcher);

size_t CodeIndex(int32_t code) { return static_cast<size_t>(code) & 0xFF; }

}  // namespace

const ProcessorModuleInfo* FindProcessorModule(int32_t code) {
    for (const ProcessorModuleInfo& m : kModules)
        if (m.code == code) return &m;
    return nullptr;
}

const ProcessorModuleInfo* ProcessorModuleTable() { return kModules; }
int32_t ProcessorModuleCount() { return kModuleCount; }

ProcessorModule RegisterProcessorModule(int32_t code, ProcessorModule entry) {
    if (!FindProcessorModule(code)) return nullptr;
    ProcessorModule old = Registered()[CodeIndex(code)];
    Registered()[CodeIndex(code)] = entry;
    return old;
}

ProcessorModule ResolveProcessorModule(int32_t code) {
    const ProcessorModuleInfo* info = FindProcessorModule(code);
    if (!info) return nullptr;
    if (ProcessorModule own = Registered()[CodeIndex(code)]) return own;
    if (info->forwardTo != 0) return Registered()[CodeIndex(info->forwardTo)];
    return nullptr;
}

bool IsSettlementOperation(int32_t op) { return op == 5 || op == 18 || op == 19 || op == 38; }

std::string MissingModuleText(const ProcessorModuleInfo& info) {
    return std::string("Processor module ") + info.name + " for processor code " +
           std::string(1, static_cast<char>(info.code)) + " is not built";
}

void DispatchProcessor(int32_t op) {
    for (int32_t s = kFirstResultSlot; s <= kLastResultSlot; ++s) ProcStore(std::string(), s);
    int32_t code = ProcFetchNum(IsSettlementOperation(op) ? SettleProcessorCode : ProcessorCode);

    DispatcherState& st = State();
    WriteLog("Processor:" + HexText(code) + " " +
                           MessageText(kOperationTextBase + op) +
                           NumToText(st.reentered ? 1 : 0));
    if (st.reentered) WriteLog("recursive!");

    // Cleared on the way out even when a fatal error unwinds the call, and
    // also after a nested call, so the outer call goes on with it clear.
    struct ClearOnExit {
        DispatcherState& s;
        ~ClearOnExit() { s.reentered = false; }
    } clear{st};
    st.reentered = true;
    ProcStoreNum(op, OpCode);
    if (const ProcessorModuleInfo* info = FindProcessorModule(code)) {
        if (ProcessorModule module = ResolveProcessorModule(code)) {
            module();
        } else {
            // Nothing may look approved when the processor's module is not
            // part of this build: the operation is answered with a refusal
            // that names what is missing.
            std::string text = MissingModuleText(*info);
            WriteLog(text);
            ProcStore("N", AnswerFlag);
            ProcStore(text, AnswerText);
        }
    }
}

}  // namespace nvx
