// The requests of processors "D" and "p" as the host exchange's own field
// loop builds them, against golden requests written by hand: D's keyed
// sale (expiry year first, the amount with two decimals) and p's
// private-label sale of merchant entry 8 (the 9-digit account behind
// "589409", no expiry, the amount followed by FS instead of preceded by it).
#include <gtest/gtest.h>

#include <string>

#include "support/engine_dir_test.h"
#include "support/golden_bytes.h"
#include "support/request_form.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;

class SettleFileRequests : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        ProcStore("..", DecimalChar);
        ProcStoreNum(1, LinkMode);
        ProcStoreNum(1, TxnType);
        ProcStore("C1", RequestText);
    }
};

TEST_F(SettleFileRequests, DKeyedSale) {
    ProcStoreNum('D', ProcessorCode);
    ProcStoreNum(0, MerchantIndex);
    ProcStore("54", MessageBody);
    ProcStore("2500", TxnAmount);
    test::LayOutRequest({{"4111111111111111", 1, ""}, {"1230", 2, ""}, {"25.00", 3, ""}});
    EXPECT_EQ(test::AssembledRecord(), test::GoldenBytes("D", "keyed_sale_request.txt"));
}

TEST_F(SettleFileRequests, PPrivateLabelSale) {
    ProcStoreNum('p', ProcessorCode);
    ProcStoreNum(8, MerchantIndex);
    ProcStore("54", MessageBody);
    ProcStore("2500", TxnAmount);
    test::LayOutRequest({{"731234567", 1, ""}, {"1230", 2, ""}, {"25.00", 3, ""}, {"INV1", 99, ""}});
    EXPECT_EQ(test::AssembledRecord(), test::GoldenBytes("p", "private_label_sale_request.txt"));
}

}  // namespace
