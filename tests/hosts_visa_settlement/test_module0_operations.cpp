// Module 0's operations through the dispatcher: the "MT" reference and its
// replies, the settlement data-file records and the totals text.
#include <gtest/gtest.h>

#include <string>

#include "core/amount_totals.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/tagged_fields.h"
#include "platform/clock.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

class Module0Ops : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStoreNum('0', ProcessorCode);
        ProcStoreNum('0', SettleProcessorCode);
        ProcStore("..", DecimalChar);
        ProcStore("03-05-2003", CurrentDate);
        ProcStoreNum(4, FieldCount);
    }
    void TearDown() override {
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    static std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    // The header completion of one request that collects on the connection.
    static std::string Reference() {
        ProcStoreNum(1, CaptureJoinFlag);
        ProcStoreNum(-1, FieldIndex);
        ProcStore("HDR", MessageHeader);
        Op(1);
        return ProcFetch(MessageHeader);
    }
    test::TempDir dir;
    platform::ManualClock clock{1046858709};
};

// The reference counts from 000001 and after 29999 starts again at 000000;
// a repeated message keeps the reference its request already carries.
TEST_F(Module0Ops, MtReferenceCountsAndWraps) {
    EXPECT_EQ(Reference(), "MT000001HDR");
    EXPECT_EQ(GetField(4), "MT000001");
    ProcStoreNum(1, QueueOption);
    EXPECT_EQ(Reference(), "MT000001HDR");
    ProcStoreNum(0, QueueOption);
    for (int i = 2; i < 29999; ++i) Reference();
    EXPECT_EQ(Reference(), "MT029999HDR");
    EXPECT_EQ(Reference(), "MT000000HDR");
    EXPECT_EQ(Reference(), "MT000001HDR");
    // Without collected requests no reference is sent.
    ProcStoreNum(0, CaptureJoinFlag);
    ProcStore("HDR", MessageHeader);
    Op(1);
    EXPECT_EQ(ProcFetch(MessageHeader), "HDR");
}

// "00B" approves, behind the request's own reference; a reply that carries
// another reference, or another code, is not taken; the answer text is the
// approval code at 10-15 of the reply without its reference.
TEST_F(Module0Ops, ReplyApprovesOnlyWithThisRequestsReference) {
    Reference();  // MT000001
    struct Case {
        std::string reply;
        const char* verdict;
        int32_t status;
    };
    const Case cases[] = {
        {"MT00000100B000000A12345Y APPROVED", "-1", 0},
        {"00B000000A12345Y APPROVED", "-1", 0},
        {"MT00000200B000000A12345Y APPROVED", " 0", 594},
        {"MT00000105     DECLINED", " 0", 594},
        {"MT000001", " 0", 594},
        {"", " 0", 594},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(2), c.verdict);
        EXPECT_EQ(ProcFetchNum(ResultStatus), c.status);
    }
    ProcStore("MT00000100B000000A12345Y APPROVED", ResponseText);
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Op(3), "A12345");
    ProcStoreNum(-1, StatusCommand);
    EXPECT_EQ(Op(2), " 0");
    EXPECT_EQ(ProcFetchNum(ResultStatus), 701);
}

// Seven groups of 13 characters: categories 5 and 6 are one group.
TEST_F(Module0Ops, TotalsTextHasSevenGroups) {
    Text a = "7500";
    AmountTotals(kAddTotal, 30, 1, a);
    Text one = "1";
    AmountTotals(kAddTotal, 40, 1, one);
    Text b = "1000", c = "500";
    AmountTotals(kAddTotal, 30, 5, b);
    AmountTotals(kAddTotal, 30, 6, c);
    AmountTotals(kAddTotal, 40, 5, one);
    AmountTotals(kAddTotal, 40, 6, one);
    Op(38);
    const std::string t = ProcFetch(BatchTotalsText);
    ASSERT_EQ(t.size(), 91u) << t;
    EXPECT_EQ(t.substr(26, 13), "0001000007500");  // category 1, third group
    EXPECT_EQ(t.substr(65, 13), "0002000001500");  // categories 5 and 6
    EXPECT_EQ(t.substr(0, 13), "0000000000000");
}

// The header record fills 228 characters; a detail carries the reply code
// by type; the trailer is "3" and the totals text; a record text is filled
// to whole records, never cut.
TEST_F(Module0Ops, DataFileRecords) {
    ProcStore("000007", SettleBatchRef);
    ProcStore("2", TotalsCount);
    ProcStore("Demo Store", MerchantId);
    ProcStore("SPRINGFIELD", MerchantCity);
    ProcStore("IL", MerchantState);
    ProcStore("MERCHANT0000000001", MerchantIdText);
    ProcStore(std::string(91, '0'), BatchTotalsText);
    const std::string h = Op(5);
    ASSERT_EQ(h.size(), 228u);
    EXPECT_EQ(ProcFetch(HostRecord), h);
    EXPECT_EQ(h.substr(0, 1), "1");
    EXPECT_EQ(h.substr(16, 6), "030503");
    EXPECT_EQ(h.substr(28, 2), "07");
    EXPECT_EQ(h.substr(30, 4), "0002");
    EXPECT_EQ(h.substr(34, 22), "DEMO STORE            ");
    EXPECT_EQ(h.substr(56, 13), "SPRINGFIELD  ");
    EXPECT_EQ(h.substr(69, 2), "IL");
    EXPECT_EQ(h.substr(80, 3), "222");
    EXPECT_EQ(h.substr(104, 8), "MERCHANT");
    EXPECT_EQ(ProcFetch(MessageHeader), "DATAF001");
    EXPECT_EQ(ProcFetch(SettleHeader), "3" + std::string(91, '0'));
    EXPECT_EQ(ProcFetchNum(SettleBlockSize), 228);

    struct Case {
        int32_t type, merchant;
        std::string reply;
        std::string tail;  // kind, approval, reply code, "1", entry
    };
    const Case cases[] = {
        {1, 0, "MT00000100B000000A12345Y OK", "SA12345Y11"},
        {1, 2, "00B000000B22222Y OK", "SB22222111"},
        {3, 0, "00B000000C33333Y OK", "SC33333D11"},
        {3, 2, "00B000000C33333Y OK", "SC33333411"},
        {4, 0, "00B000000D44444Y OK", "R      911"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStoreNum(c.type, TxnType);
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStore(c.reply, ResponseText);
        ProcStore(c.reply.substr(c.reply.find("00B") + 9, 6), StoredApprovalText);
        ProcStore("4111111111111111", CardRouting);
        ProcStore("03-05-2003", TxnDate);
        PutField("75.00", 3);
        ProcStoreNum(3, AmountField);
        ProcStoreNum(0, CardParseResult);
        ProcStore("", HostRecord);
        const std::string d = [&] {
            DispatchProcessor(18);
            return ProcFetch(HostRecord);
        }();
        EXPECT_EQ(d, "2" "4111111111111111" "0305" "0007500" + c.tail);
        EXPECT_EQ(ProcFetch(MessageHeader), "DATAF002");
    }
    ProcStoreNum(0, SettleTextEmpty);
    ProcStoreNum(3, SettleRecordNo);
    ProcStore(std::string(40, 'd'), HostRecord);
    DispatchProcessor(19);
    EXPECT_EQ(ProcFetch(HostRecord), std::string(40, 'd') + std::string(188, ' '));
    ProcStore(std::string(250, 'd'), HostRecord);
    DispatchProcessor(19);
    EXPECT_EQ(ProcFetch(HostRecord), std::string(250, 'd') + std::string(206, ' '));
    ProcStoreNum(-1, SettleRecordNo);
    ProcStore("x", HostRecord);
    DispatchProcessor(19);
    EXPECT_EQ(ProcFetch(HostRecord), "x");
    EXPECT_EQ(ProcFetchNum(SettleRecordNo), 0);
    ProcStoreNum(-1, SettleTextEmpty);
    DispatchProcessor(19);
    EXPECT_EQ(ProcFetch(HostRecord), "3" + std::string(91, '0'));
    EXPECT_EQ(ProcFetch(MessageHeader), "DATAF003");
    EXPECT_EQ(ProcFetchNum(SettleFlag), 2);
}

}  // namespace
