// Set-up shared by the batch and authorization tests: a fresh engine in a
// scratch directory (program and data directory) with the shipped message
// file, a manual clock, and a processor module of the test whose answers
// each test chooses per operation.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/fake_processor.h"
#include "support/file_contents.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace test {

class BatchTest : public ::testing::Test {
  protected:
    static constexpr int32_t kProcessor = 'K';

    void SetUp() override {
        platform::SetClock(&clock);
        nvx::ResetEngineForTests();
        FakeProcessor::Current() = &module;
        previous = nvx::RegisterProcessorModule(kProcessor, &FakeProcessor::Entry);
        UseShippedMessages(dir);
        nvx::ProcStoreNum(2, nvx::DebugMode);  // engine log into the trace file only
        nvx::ProcStoreNum(kProcessor, nvx::ProcessorCode);
        nvx::ProcStoreNum(kProcessor, nvx::InstallCode1);
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(kProcessor, previous);
        FakeProcessor::Current() = nullptr;
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    std::string Log() { return ReadFile(dir.file("DBG")); }

    TempDir dir;
    platform::ManualClock clock{1046858709};  // 5 March 2003, 10:05:09 UTC
    FakeProcessor module;
    nvx::ProcessorModule previous = nullptr;
};

}  // namespace test
