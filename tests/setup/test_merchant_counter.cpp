// The merchant's counter file and its step on a read: slot 28 holds the
// payment kind of the form (not a link), and on a check the counter moves
// on every read even when the module keeps its number as the one in use.
#include <gtest/gtest.h>

#include <string>

#include "core/dispatcher.h"
#include "core/slot_values.h"
#include "platform/files.h"
#include "setup/setup.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace {

// A code of the dispatcher's table, whose module the test stands in for.
constexpr int32_t kCounterProcessor = 'p';

// The counter's layout as a module gives it: the number in columns 2 to 4,
// and the number in the file is the one in use (slot 305 set).
void CounterLayoutModule() {
    if (nvx::ProcFetchNum(nvx::OpCode) != nvx::ModuleOp::CounterLayout) return;
    nvx::ProcStoreNum(2, nvx::ResultText);
    nvx::ProcStoreNum(3, nvx::ResultStatus);
    nvx::ProcStoreNum(-1, nvx::Result5);
}

class MerchantCounter : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        previous_ = nvx::RegisterProcessorModule(kCounterProcessor, &CounterLayoutModule);
        test::UseShippedMessages(dir_);
        nvx::ProcStore("NORVALB", nvx::BatchBase);
        nvx::ProcStore("A", nvx::MerchantLetters);
        nvx::ProcStoreNum(kCounterProcessor, nvx::MerchantProcessor2);
        ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORVALBA.CTR"), "\"X041\"\n"));
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(kCounterProcessor, previous_);
        EngineDirTest::TearDown();
    }
    nvx::ProcessorModule previous_ = nullptr;
};

TEST_F(MerchantCounter, ReadStepsOnlyOnACheck) {
    struct Case {
        int32_t payment;
        const char* read;
    } cases[] = {
        {nvx::Payment::Credit, "041"},
        {nvx::Payment::Debit, "041"},
        {nvx::Payment::Check, "042"},
    };
    for (const Case& c : cases) {
        nvx::ProcStoreNum(c.payment, nvx::PaymentType);
        std::string record;
        int32_t position = 0;
        EXPECT_EQ(nvx::RunMerchantOp(record, position, 0), c.read) << c.payment;
        // A read never writes the number back.
        EXPECT_EQ(
            platform::ReadLines(dir_.file("NORVALBA.CTR")).value_or(std::vector<std::string>{}),
            std::vector<std::string>{"\"X041\""})
            << c.payment;
    }
}

}  // namespace
