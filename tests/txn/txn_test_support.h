// Set-up shared by the batch-file tests of the transaction program: a fresh
// engine in a scratch directory, a manual clock and the product's own
// message file.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "core/runtime_test_support.h"

namespace test {

class TxnTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        nvx::ProcStore(std::string(NVX_DATA_DIR) + "/", nvx::ProgramDir);
        nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
        nvx::MessageText(0);
        nvx::ProcStore(dir.path() + "/", nvx::DataDir);
    }
};

}  // namespace test
