// A processor module of the test: registered under a processor code, it
// records the operations it is asked for and answers them through the
// test's handler. Also the small set-up helpers that processor tests share.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace test {

// The processor module of the test: it records the operations it is asked
// for and answers them through the test's handler.
struct FakeProcessor {
    std::function<void(int32_t op)> handler;
    std::vector<int32_t> ops;

    static FakeProcessor*& Current() {
        static FakeProcessor* current = nullptr;
        return current;
    }
    static void Entry() {
        FakeProcessor* f = Current();
        if (!f) return;
        const int32_t op = nvx::ProcFetchNum(nvx::OpCode);
        f->ops.push_back(op);
        if (f->handler) f->handler(op);
    }
    int32_t Count(int32_t op) const {
        int32_t n = 0;
        for (int32_t o : ops) n += o == op ? 1 : 0;
        return n;
    }
};

// Stores the text as item n of keyed setup section s.
inline void SetKeyedText(int32_t s, int32_t n, const std::string& text) {
    nvx::ProcStore(text, nvx::ResultText);
    nvx::KeyedText(-s, n);
}

}  // namespace test
