/*
 * Keeps byte areas in a growing list and hands out their position plus one as the handle, which
 * leaves 0 free to mean not yet allocated. Stores and reads share MemoryBlockStore, and
 * MemoryBlockWindow spares the copy when a whole window lies inside the area. Areas are released
 * only together, by the reset, after which old handles no longer name their area.
 */
#include "core/memory_block_store.h"

#include <algorithm>
#include <cstring>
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

// Gives null for 0, a negative handle or one never issued, which callers treat as an area without
// bytes.
std::vector<char>* Area(int32_t h) {
    auto& areas = State().areas;
    if (h < 1 || static_cast<size_t>(h) > areas.size()) return nullptr;
    return &areas[static_cast<size_t>(h) - 1];
}

// The expanded memory of the character-mode edition is never there.
void NoExpandedMemory() {
    if (ProcFetchNum(ExpandedMemoryFlag) < 0) ProcStoreNum(0, ExpandedMemoryFlag);
}

}  // namespace

void MemoryBlockStore(int32_t a, int32_t& h, std::string& t, int32_t b) {
    NoExpandedMemory();
    if (a > 0) {
        // The size a counts only here; on later stores any positive a merely selects storing.
        if (h == 0) {
            try {
                State().areas.emplace_back(static_cast<size_t>(a), ' ');
            } catch (const std::bad_alloc&) {
                ProcStore("MEMORY " + NumToText(a), FileErrorText);
                RaiseAppError(kAppErrorFatal);
            }
            h = static_cast<int32_t>(State().areas.size());
        }
        // The window is the text padded with blanks to its width, cut at
        // the end of the area.
        if (std::vector<char>* area = Area(h); area && b >= 0 && static_cast<size_t>(b) < area->size()) {
            const size_t at = static_cast<size_t>(b);
            // In an area of 1024 bytes, a store at offset 960 has width 64; a text of 20 bytes is
            // then followed by 44 blanks.
            const size_t width = std::min<size_t>(kBlockWindow, area->size() - at);
            const size_t fromText = std::min(width, t.size());
            std::memcpy(area->data() + at, t.data(), fromText);
            std::memset(area->data() + at + fromText, ' ', width - fromText);
        }
        t.clear();
        return;
    }
    // Blanks go in first, so whatever the area does not cover stays blank.
    t.assign(kBlockRead, ' ');
    if (const std::vector<char>* area = Area(h); area && b >= 0 && static_cast<size_t>(b) < area->size()) {
        const size_t at = static_cast<size_t>(b);
        std::memcpy(t.data(), area->data() + at, std::min<size_t>(kBlockRead, area->size() - at));
    }
}

std::string_view MemoryBlockWindow(int32_t h, int32_t b, std::string& spare) {
    if (const std::vector<char>* area = Area(h);
        area && b >= 0 && static_cast<size_t>(b) + kBlockRead <= area->size()) {
        // Done here as well, so that the view has the same side effect as a copying read.
        NoExpandedMemory();
        return std::string_view(area->data() + b, kBlockRead);
    }
    MemoryBlockStore(0, h, spare, b);
    return spare;
}

}  // namespace nvx
