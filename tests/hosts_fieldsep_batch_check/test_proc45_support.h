// What the tests of processor module "W" share: a fresh engine with the
// shipped messages and processor "W" in force, a sale on the first merchant
// entry, and the operation calls through the dispatcher.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace proc45_test {

inline const std::string kFs(1, '\x1c');

class Proc45Test : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        nvx::ProcStoreNum('W', nvx::ProcessorCode);
        nvx::ProcStoreNum(0, nvx::MerchantIndex);
        nvx::ProcStoreNum(1, nvx::TxnType);
        nvx::ProcStoreNum(3, nvx::IndustryClass);
        nvx::ProcStoreNum(0, nvx::LinkMode);
        // The settings' decimal point, as a started engine has it.
        nvx::ProcStore("..", nvx::DecimalChar);
        for (int s :
             {nvx::ExpiryField, nvx::AmountField, nvx::ApprovalCodeField, nvx::ExtraAmountField})
            nvx::ProcStoreNum(-1, s);
    }
    // Runs operation op of the module in force; its ResultText.
    std::string Op(int32_t op) {
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }
    static void Field(int32_t n, const std::string& text) {
        nvx::ProcStore(text, nvx::RequestField0 + n);
    }
};

}  // namespace proc45_test
