// Shared set-up of the run-time tests: a fresh engine, a scratch directory as
// the working directory and a manual clock.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "nvxdll32.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace test {

class RuntimeTest : public ::testing::Test {
  protected:
    RuntimeTest() = default;
    explicit RuntimeTest(TempDir::Medium medium) : dir(medium) {}
    void SetUp() override {
        platform::SetClock(&clock);
        nvx::ResetEngineForTests();
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    // Switches the engine log on, into the trace file only.
    void LogToFile() { nvx::ProcStoreNum(2, nvx::DebugMode); }
    std::string Log() { return ReadFile(dir.file("DBG")); }

    TempDir dir;
    platform::ManualClock clock{1046858709};  // 5 March 2003, 10:05:09 UTC
};

// A run-time test that collects the status texts sent to the caller.
class StatusCollectingTest : public RuntimeTest {
  protected:
    static int Collect(const char* text) {
        Statuses().push_back(text);
        return 0;
    }
    static std::vector<std::string>& Statuses() {
        static std::vector<std::string> s;
        return s;
    }
    void SetUp() override {
        RuntimeTest::SetUp();
        Statuses().clear();
        nvx::SetRequestNotification(0, reinterpret_cast<void*>(&Collect));
    }
};

}  // namespace test
