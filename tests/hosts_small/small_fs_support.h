// What the unit tests of the small FS-separated hosts (x, w, O, N, J, R)
// share: a scratch directory with the shipped messages, the processor code in
// force, a merchant's setup and the request built by the host exchange's own
// field loop.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "platform/clock.h"
#include "support/file_contents.h"
#include "support/request_form.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace small_fs_test {

inline const std::string kFs(1, '\x1c');

class SmallFsTest : public ::testing::Test {
  protected:
    void UseProcessor(char code) {
        platform::SetClock(&clock);
        nvx::ResetEngineForTests();
        test::UseShippedMessages(dir);
        nvx::ProcStoreNum(code, nvx::ProcessorCode);
        nvx::ProcStoreNum(code, nvx::SettleProcessorCode);
        nvx::ProcStoreNum(1, nvx::IndustryClass);
        nvx::ProcStoreNum(0, nvx::CardParseResult);
        nvx::ProcStoreNum(3, nvx::LinkMode);
        nvx::ProcStoreNum(1, nvx::MerchantIndex);
        nvx::ProcStoreNum(1, nvx::TxnType);
        nvx::ProcStore("C1", nvx::RequestText);
        nvx::ProcStore("000017", nvx::SequenceNumber);
        nvx::ProcStore("7500", nvx::TxnAmount);
        for (int32_t s :
             {nvx::AccountField, nvx::ExpiryField, nvx::AmountField, nvx::ApprovalCodeField,
              nvx::Amount2Field, nvx::AvsPostalField, nvx::AvsStreetField, nvx::ExtraAmountField})
            nvx::ProcStoreNum(-1, s);
        nvx::ProcStoreNum(0, nvx::AvsRequested);
        nvx::ProcStore("..", nvx::DecimalChar);
        nvx::ProcStore(nvx::TodayDate(), nvx::CurrentDate);
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    static std::string Op(int32_t op) {
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }
    static std::string Reply(int32_t op, const std::string& reply) {
        nvx::ProcStore(reply, nvx::ResponseText);
        return Op(op);
    }
    // The merchant's section-4 item.
    static void HostItem(const std::string& item) {
        nvx::ProcStore(item, nvx::ResultText);
        nvx::KeyedText(-4, nvx::ProcFetchNum(nvx::MerchantIndex));
    }
    // The record of the keyed sale "ACT EXP AMT" built by the exchange's own
    // field loop, the template body in MessageBody.
    static std::string KeyedSale(const std::string& body, const std::string& amount = "7500") {
        nvx::ProcStore(body, nvx::MessageBody);
        nvx::ProcStore(amount, nvx::TxnAmount);
        nvx::ProcStore("ACT EXP AMT ", nvx::FieldTagCells);
        test::LayOutRequest(
            {{"4111111111111111", 1, "ACT"}, {"3012", 2, "EXP"}, {amount, 3, "AMT"}});
        return test::AssembledRecord();
    }
    test::TempDir dir;
    platform::ManualClock clock{1046858709};  // 5 March 2003, 10:05:09 UTC
};

}  // namespace small_fs_test
