// What the operation tests of the small hosts share: a scratch engine
// directory with the shipped messages, a still clock, and a call of one
// operation of a processor through the dispatcher.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace small_ops_test {

inline const std::string kFs(1, '\x1c');

class SmallHostOps : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        clock_.SetWall(1046858709);  // 5 March 2003, 10:05:09
        ProcStoreNum(1, nvx::LinkMode);
        ProcStore("..", nvx::DecimalChar);
        ProcStore("C1", nvx::RequestText);
    }
    static void ProcStore(const std::string& v, int slot) { nvx::ProcStore(v, slot); }
    static void ProcStoreNum(int32_t v, int slot) { nvx::ProcStoreNum(v, slot); }
    std::string Op(char code, int32_t op) {
        nvx::ProcStoreNum(code, nvx::ProcessorCode);
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }
    // The inputs of one call of the exchange's field loop.
    void Field(int32_t index, int32_t kind, const std::string& text, const std::string& tag = "") {
        nvx::ProcStoreNum(index, nvx::FieldIndex);
        nvx::ProcStoreNum(kind, nvx::FieldKind);
        nvx::ProcStore(text, nvx::FieldText);
        nvx::ProcStore(tag, nvx::FieldTableText);
        nvx::ProcStoreNum(0, nvx::ResultStatus);
    }
    // Width (column 1) and format (column 4) of a row of the field table.
    static void GridRow(int32_t row, int32_t width, int32_t format) {
        nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
        nvx::NumGrid(width, row, 1);
        nvx::NumGrid(format, row, 4);
        nvx::NumGrid(0, nvx::kGridModeSwitch, 0);
    }
};

}  // namespace small_ops_test
