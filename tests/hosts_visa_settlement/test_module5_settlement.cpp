// Module 5's settlement block, each operation run through the dispatcher
// as the settlement program runs it.
#include <gtest/gtest.h>

#include <string>

#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "platform/clock.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

class Module5Ops : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStoreNum('5', ProcessorCode);
        ProcStoreNum('5', SettleProcessorCode);
        ProcStoreNum(1, PaymentType);
        ProcStoreNum(1, SettleFlag);
        ProcStore("03-05-2003", CurrentDate);
        ProcStore("..", DecimalChar);
        ProcStore("ACQ01", InstallText7);
        ProcStore("TERMINAL00000017", InstallText8);
        ProcStore("000007", SettleBatchRef);
        ProcStore("0002", TotalsCount);
        ProcStore("13525", BatchTotalAmount);
    }
    void TearDown() override {
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    static std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(HostRecord);
    }
    test::TempDir dir;
    platform::ManualClock clock{1046858709};
};

// The header, two details and the trailer fill one block of exactly 235
// characters, whatever the length of the collected text.
TEST_F(Module5Ops, HeaderDetailsAndTrailerFillOneBlock) {
    const std::string header = "1" "ACQ01" "030503" "07" "TERMINAL00000" "00000000000000000";
    EXPECT_EQ(Op(5), header);
    EXPECT_EQ(ProcFetch(ResultText), header);
    EXPECT_EQ(ProcFetchNum(SettleBlockSize), 235);
    const std::string trailer = "9" + header.substr(1, 29) + "0002" + "0000000013525";
    EXPECT_EQ(ProcFetch(SettleHeader), trailer);
    struct Sale {
        const char* account;
        const char* amount;
        const char* sequence;
        std::string record;
    };
    const Sale sales[] = {
        {"4111111111111111", "75.00", "000001", "2" "0004111111111111111" "1230" "111111" "030503" "0007500" "0001"},
        {"5500000000000004", "60.25", "000002", "2" "0005500000000000004" "1230" "222222" "030503" "0006025" "0002"},
    };
    std::string text = header;
    for (const Sale& s : sales) {
        ProcStore(s.account, CardRouting);
        ProcStore("1230", SettleExpiry);
        ProcStore(std::string(s.record.substr(24, 6)), StoredApprovalText);
        ProcStore("03-05-2003", TxnDate);
        PutField(s.amount, 3);
        ProcStoreNum(3, AmountField);
        ProcStore(s.sequence, SequenceNumber);
        text += s.record;
        EXPECT_EQ(Op(18), text);
    }
    const std::string block = Op(19);
    EXPECT_EQ(block.size(), 235u);
    EXPECT_EQ(block, text + trailer + std::string(235 - text.size() - trailer.size(), ' '));
    EXPECT_EQ(ProcFetch(MessageBody), "9");
    EXPECT_EQ(ProcFetchNum(SettleState), 0);  // the trailer is made
    // A text already of 235 characters goes as it is.
    ProcStore("-1", SettleState);
    ProcStore(std::string(235, 'x'), HostRecord);
    EXPECT_EQ(Op(19), std::string(235, 'x'));
    EXPECT_EQ(ProcFetch(MessageBody), "XX");
    EXPECT_EQ(ProcFetchNum(SettleState), -1);
}

// Only a reply beginning "G" takes the settlement; a stored authorization
// reply that the batch cursor reads (no status command) is module v's.
TEST_F(Module5Ops, ReplyBeginningGIsTheApproval) {
    ProcStoreNum(-1, StatusCommand);
    const struct {
        const char* reply;
        const char* verdict;
    } cases[] = {{"GBATCH OK", "-1"}, {"RBATCH REFUSED", " 0"}, {"", " 0"}, {"g", " 0"}};
    for (const auto& c : cases) {
        ProcStore(c.reply, ResponseText);
        Op(2);
        EXPECT_EQ(ProcFetch(ResultText), c.verdict) << c.reply;
    }
    ProcStore("GBATCH OK", ResponseText);
    Op(3);
    EXPECT_EQ(ProcFetch(ResultText), "BATCH OK");
    ProcStoreNum(0, StatusCommand);
    Op(2);
    EXPECT_EQ(ProcFetch(ResultText), " 0");
    ProcStore("G", ResponseText);
    Op(2);
    EXPECT_EQ(ProcFetch(ResultText), " 0");
}

}  // namespace
