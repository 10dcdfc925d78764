#include "core/slot_store.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/card_masking.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/text_services.h"
#include "platform/regular_file.h"

namespace nvx {

namespace {

constexpr int kTraceLimit = 1500;

struct SlotStoreState {
    std::array<std::string, kLastSlot + 1> slots;
    bool tracing = false;
    int accesses = 0;
    void reset() {
        for (auto& s : slots) s.clear();
        tracing = false;
        accesses = 0;
    }
};

SlotStoreState& State() {
    static SlotStoreState state;
    return state;
}

void ResetSlotStore() { State().reset(); }
NVX_REGISTER_RESET(ResetSlotStore);

// Card numbers are masked before they reach the trace; the CVV2 slot is
// never shown at all.
std::string TraceValue(int n, const std::string& value) {
    int slot = n < 0 ? -n : n;
    if (slot == CVV2Value && !value.empty()) return "****";
    return MaskCardNumbers(value);
}

void AppendTraceLine(const std::string& line) {
    // Opened, appended and closed for every line, so that the trace survives
    // whatever ends the process.
    if (FILE* f = platform::OpenRegularStream(kSlotTraceFile, "ab")) {
        platform::KeepOwnerOnly(::fileno(f));
        std::fwrite(line.data(), 1, line.size(), f);
        std::fwrite("\r\n", 1, 2, f);
        std::fclose(f);
    }
}

// An access with a number outside the slots: recorded, and it switches the
// trace (on while it is off; slot 999 switches it either way).
void InvalidAccess(int n, const std::string& t) {
    SlotStoreState& st = State();
    AppendTraceLine("bad store:" + NumToText(n) + "|" + TraceValue(n, t));
    if (!st.tracing || n == TraceSwitch) {
        st.tracing = !st.tracing;
        st.accesses = 0;
    }
}

void StoreOrFetch(std::string& t, int n) {
    SlotStoreState& st = State();
    int a = n < 0 ? -n : n;
    if (a < kFirstSlot || a > kLastSlot) {
        InvalidAccess(n, t);
        return;
    }
    if (n > 0) st.slots[static_cast<size_t>(a)] = t;
    else t = st.slots[static_cast<size_t>(a)];
    if (!st.tracing) return;
    if (n != -DecimalChar && n != -ConsoleMode)
        AppendTraceLine("ProcStore:" + NumToText(n) + "|" + TraceValue(n, t));
    if (++st.accesses > kTraceLimit) st.tracing = false;
}

}  // namespace

void ProcStore(std::string& t, int n) { StoreOrFetch(t, n); }

void ProcStore(const std::string& t, int n) {
    SlotStoreState& st = State();
    // A store into a slot with the trace off takes the text once, straight
    // into the slot; everything else (a fetch, a bad number, a traced
    // access) goes the long way on a copy.
    if (n >= kFirstSlot && n <= kLastSlot && !st.tracing) {
        st.slots[static_cast<size_t>(n)] = t;
        return;
    }
    std::string copy = t;
    StoreOrFetch(copy, n);
}

std::string ProcFetch(int n) {
    std::string out;
    if (n <= 0) {
        // Not a slot: fetching through -n would store into slot -n instead.
        InvalidAccess(n, out);
        return out;
    }
    StoreOrFetch(out, -n);
    return out;
}

const std::string& ProcFetchInPlace(int n) {
    static const std::string kNone;
    SlotStoreState& st = State();
    const bool slot = n >= kFirstSlot && n <= kLastSlot;
    if (slot && !st.tracing) return st.slots[static_cast<size_t>(n)];
    ProcFetch(n);
    return slot ? st.slots[static_cast<size_t>(n)] : kNone;
}

int32_t ProcFetchNum(int n) {
    // With the trace off the number is read where it stands, without a copy
    // of the slot's text; a traced fetch writes its trace line as any fetch.
    const SlotStoreState& st = State();
    if (n >= kFirstSlot && n <= kLastSlot && !st.tracing)
        return TextToNum(st.slots[static_cast<size_t>(n)]);
    return TextToNum(ProcFetch(n));
}

int32_t SlotNumberUntraced(int n) {
    if (n < kFirstSlot || n > kLastSlot) return 0;
    const std::string& text = State().slots[static_cast<size_t>(n)];
    // The switches hold one or two digits; anything else is read the long way.
    if (text.empty()) return 0;
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return text[0] - '0';
    return TextToNum(text);
}

// The number as NumToText writes it, without its leading blank.
void ProcStoreNum(int32_t v, int n) { ProcStore(std::to_string(v), n); }

void PutField(const std::string& t, int n) {
    // Field numbers beyond 26 would land in the slots after the fields.
    if (n < 0 || n >= kRequestFieldCount) {
        WriteLog("PutField: field out of range:" + NumToText(n));
        return;
    }
    ProcStore(t, RequestField0 + n);
}

bool SlotTraceOn() { return State().tracing; }

std::vector<std::string> SlotSnapshot() {
    const auto& slots = State().slots;
    return std::vector<std::string>(slots.begin(), slots.end());
}

void RestoreSlots(const std::vector<std::string>& snapshot) {
    auto& slots = State().slots;
    if (snapshot.size() != slots.size()) return;
    std::copy(snapshot.begin(), snapshot.end(), slots.begin());
}

}  // namespace nvx
