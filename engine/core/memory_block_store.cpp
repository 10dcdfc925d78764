#include "core/memory_block_store.h"

#include <new>
#include <vector>

#include "core/engine_reset.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/text_services.h"

namespace nvx {

namespace {

struct MemoryBlockState {
    std::vector<std::vector<char>> areas;  // handle h is areas[h - 1]
    void reset() { areas.clear(); }
};

MemoryBlockState& State() {
    static MemoryBlockState state;
    return state;
}

void ResetMemoryBlocks() { State().reset(); }
NVX_REGISTER_RESET(ResetMemoryBlocks);

std::vector<char>* Area(int32_t h) {
    auto& areas = State().areas;
    if (h < 1 || static_cast<size_t>(h) > areas.size()) return nullptr;
    return &areas[static_cast<size_t>(h) - 1];
}

}  // namespace

void MemoryBlockStore(int32_t a, int32_t& h, std::string& t, int32_t b) {
    // The expanded memory of the character-mode edition is never there.
    if (ProcFetchNum(ExpandedMemoryFlag) < 0) ProcStoreNum(0, ExpandedMemoryFlag);
    if (a > 0) {
        if (h == 0) {
            try {
                State().areas.emplace_back(static_cast<size_t>(a), ' ');
            } catch (const std::bad_alloc&) {
                ProcStore("MEMORY " + NumToText(a), FileErrorText);
                RaiseAppError(kAppErrorFatal);
            }
            h = static_cast<int32_t>(State().areas.size());
        }
        std::string window = t;
        window.resize(kBlockWindow, ' ');
        if (std::vector<char>* area = Area(h); area && b >= 0) {
            for (size_t i = 0; i < window.size(); ++i) {
                size_t at = static_cast<size_t>(b) + i;
                if (at >= area->size()) break;
                (*area)[at] = window[i];
            }
        }
        t.clear();
        return;
    }
    std::string out(kBlockRead, ' ');
    if (const std::vector<char>* area = Area(h); area && b >= 0) {
        for (size_t i = 0; i < out.size(); ++i) {
            size_t at = static_cast<size_t>(b) + i;
            if (at >= area->size()) break;
            out[i] = (*area)[at];
        }
    }
    t = out;
}

}  // namespace nvx
