// A fresh engine on a scratch directory that is the program directory and
// holds the shipped message file, with the platform clock in the test's hand.
// Derived fixtures set the day and add the files and slots they need.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace test {

class EngineDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        nvx::ResetEngineForTests();
        platform::SetClock(&clock_);
        std::filesystem::copy(std::filesystem::path(NVX_DATA_DIR) / "NORVALEX.MSG", dir_.file("NORVALEX.MSG"));
        nvx::ProcStore(dir_.path() + "/", nvx::ProgramDir);
    }
    void TearDown() override { platform::SetClock(nullptr); }

    TempDir dir_;
    platform::ManualClock clock_;
};

}  // namespace test
