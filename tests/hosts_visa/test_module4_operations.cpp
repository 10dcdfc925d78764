// Module 4's operations through the dispatcher: the approval test and its
// approval-code length, the reply check, the reversal decision of a debit,
// and a debit request whose PIN data is too long for its field.
#include <gtest/gtest.h>

#include <string>

#include "core/comms_trace.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "platform/clock.h"
#include "support/file_contents.h"
#include "support/request_form.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

const std::string kFs(1, '\x1c');

class Module4Ops : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStoreNum(2, DebugMode);  // the engine log goes to the trace file
        ProcStoreNum('4', ProcessorCode);
        ProcStoreNum(1, PaymentType);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(2, IndustryClass);
        ProcStoreNum(1, TxnType);
        ProcStore("C1", RequestText);
        ProcStore("11", MessageBody);
    }
    void TearDown() override {
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    static std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    test::TempDir dir;
    platform::ManualClock clock{1046858709};
};

TEST_F(Module4Ops, ApprovalNeedsAnApprovalCodeOfFourCharacters) {
    struct Case {
        std::string reply;
        const char* verdict;
    };
    const Case cases[] = {
        {"1" + kFs + "AP1234" + kFs, "-1"},
        {"0" + kFs + "AP123456" + kFs + "A049M", "-1"},
        {"1" + kFs + "AP" + kFs, " 0"},
        {"0" + kFs + "AP1", " 0"},
        {"0" + kFs + "DECLINED", " 0"},
        {"0" + kFs, " 0"},
        {std::string(), " 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(2), c.verdict);
        EXPECT_EQ(ProcFetch(ApprovalList), "~");
    }
}

TEST_F(Module4Ops, ReplyCheckMarksRepliesThatAreNoApproval) {
    struct Case {
        std::string reply;
        int32_t escClass;
        const char* result;
    };
    const Case cases[] = {
        {"1" + kFs + "AP1234", 0, ""},
        {"2" + kFs + "AP1234", 0, "~"},
        {"2" + kFs + "AP1234", 1, "X"},
        {"0" + kFs + "OK", 0, "~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStore(c.reply, ResponseText);
        ProcStoreNum(c.escClass, EscTimeoutClass);
        EXPECT_EQ(Op(28), c.result);
    }
}

// A debit ("D1") whose reply failed its block check asks for the reversal
// "7" + the host code's second character, and clears the check flag; any
// other transaction code asks for none.
TEST_F(Module4Ops, FailedBlockCheckOfADebitAsksForTheReversal) {
    ProcStoreNum(2, PaymentType);
    ProcStore("21", MessageBody);
    ProcStore("0" + kFs + "AP123456", ResponseText);
    ProcStore("D1", RequestText);
    ProcStoreNum(-1, LrcChkStore);
    EXPECT_EQ(Op(20), "71");
    EXPECT_EQ(ProcFetchNum(LrcChkStore), 0);
    ProcStore("C1", RequestText);
    ProcStoreNum(-1, LrcChkStore);
    EXPECT_EQ(Op(20), "");
}

// PIN data longer than the 36 characters of its field is neither cut nor
// padded: the request is refused and the log says why.
TEST_F(Module4Ops, OverlongPinDataIsRefusedWithALogLine) {
    ProcStoreNum(2, PaymentType);
    ProcStoreNum(0, CardParseResult);
    ProcStoreNum(4, FieldCount);
    PutField("KEYSERIAL", 4 + 3);
    PutField(std::string(37, 'A'), 4 + 4);
    ProcStore("4111111111111111", HostRecord);
    ProcStoreNum(2, FieldIndex);
    ProcStoreNum(3, FieldKind);
    ProcStore("7500", FieldText);
    Op(1);
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    EXPECT_EQ(ProcFetch(HostRecord).find("AAAA"), std::string::npos);
    EXPECT_NE(test::ReadFile(CommsTraceFileName()).find("longer than 36"), std::string::npos);

    // Thirty-six characters go out whole, split 20 and 16.
    PutField(std::string(36, 'B'), 4 + 4);
    ProcStore("4111111111111111", HostRecord);
    ProcStoreNum(2, FieldIndex);
    ProcStoreNum(3, FieldKind);
    ProcStore("7500", FieldText);
    Op(1);
    const std::string record = ProcFetch(HostRecord);
    EXPECT_NE(record.find("A056" + std::string(20, 'B') + kFs), std::string::npos) << record;
}

// Operation 9 after a keyed sale (entry 0) that the host approved with an
// "A048" flag letter: the answer flag (slot 109) by the purchase-card level
// (slot 197), the purchase card (slot 41), the tax value and the letter. A
// case the rules leave out stores nothing: the flag keeps what it held.
TEST_F(Module4Ops, PurchaseStatusStoresTheFlagOnlyWhereTheRulesGiveOne) {
    constexpr int32_t kKept = 7;
    struct Case {
        const char* name;
        int32_t level, purchase;
        const char* tax;
        char letter;
        int32_t flag;
    };
    const Case cases[] = {
        {"no level, no tax", 0, 0, "", 'S', -2},
        {"no level, no tax, N", 0, 0, "", 'N', kKept},
        {"no level, tax", 0, 0, "1.00", 'S', kKept},
        {"purchase card, no tax, S", 1, 1, "", 'S', -1},
        {"purchase card, no tax, T", 1, 1, "", 'T', -1},
        {"purchase card, no tax, B", 1, 1, "", 'B', -2},
        {"purchase card, no tax, R", 1, 1, "", 'R', -3},
        {"purchase card, no tax, N", 1, 1, "", 'N', 0},
        {"purchase card, tax, S", 1, 1, "1.00", 'S', kKept},
        {"purchase card, tax, B", 1, 1, "1.00", 'B', kKept},
        {"purchase card, tax, N", 1, 1, "1.00", 'N', kKept},
        {"other card, tax, S", 1, 0, "1.00", 'S', -1},
        {"other card, tax, B", 1, 0, "1.00", 'B', kKept},
        {"other card, tax, R", 1, 0, "1.00", 'R', kKept},
        {"other card, tax, N", 1, 0, "1.00", 'N', 0},
        {"other card, no tax, B", 1, 0, "", 'B', -2},
        {"other card, no tax, R", 1, 0, "", 'R', -3},
    };
    ProcStoreNum(1, CAPendingSwitch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LayOutRequest({{"4111111111111111", 1, "ACT"},
                             {"3012", 2, "EXP"},
                             {"75.00", 3, "AMT"},
                             {c.tax, 99, "CMx"}});
        ProcStoreNum(c.level, PurchaseCardLevel);
        ProcStoreNum(c.purchase, PurchaseCardFlag);
        ProcStoreNum(-1, AuthorizeOKStore);
        ProcStore("0" + kFs + "AP123456" + kFs + "A048" + std::string(1, c.letter), ResponseText);
        ProcStoreNum(kKept, AnswerKindFlag);
        Op(9);
        EXPECT_EQ(ProcFetchNum(AnswerKindFlag), c.flag);
    }
}

// Operation 44 before a request goes out: the answer status is cleared to
// "0" for an amountless request or a store outside the classes that carry
// an amount of their own (mail order, lodging, rental); a completion (type
// 8) only when the amount it completes, the second part of its status, is
// the form's amount. A completion the host approved ("AP" in the reply)
// takes today's month and day into the reply at 12-15 and today's date and
// time as its own.
TEST_F(Module4Ops, AmountCheckClearsTheStatusAndDatesAnApprovedCompletion) {
    struct Case {
        const char* name;
        int32_t industry, type;
        const char* amount;  // TxnAmount
        const char* status;  // TxnStatus: the completion's three "~" parts
        std::string reply;
        const char* resultStatus;
        std::string replyAfter;
        const char* date;  // TxnDate after the call
        const char* time;  // TxnTime after the call
        const char* logged;
    };
    const std::string ap = "0" + kFs + "AP123456" + kFs + "0000";
    const std::string dated = "0" + kFs + "AP123456" + kFs + "0305";
    const Case cases[] = {
        {"retail sale", 1, 1, "75.00", "", ap, "0", ap, "kept", "kept", nullptr},
        {"mail-order sale without amount", 2, 1, "0.00", "", ap, "0", ap, "kept", "kept", nullptr},
        {"mail-order sale", 2, 1, "75.00", "", ap, "", ap, "kept", "kept", nullptr},
        {"lodging sale", 5, 1, "75.00", "", ap, "", ap, "kept", "kept", nullptr},
        {"retail completion of the amount", 1, 8, "75.00", "A~75.00~X", ap, "0", dated,
         "03-05-2003", "10:05:09", "Amnts |A|75.00|X"},
        {"retail completion of another amount", 1, 8, "75.00", "A~80.00~X", ap, "", dated,
         "03-05-2003", "10:05:09", "Amnts |A|80.00|X"},
        {"refused completion", 1, 8, "75.00", "A~75.00~X", "0" + kFs + "DECLINED", "0",
         "0" + kFs + "DECLINED", "kept", "kept", nullptr},
        {"lodging completion", 5, 8, "75.00", "A~75.00~X", ap, "", dated, "03-05-2003", "10:05:09",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LayOutRequest(
            {{"4111111111111111", 1, "ACT"}, {"3012", 2, "EXP"}, {"75.00", 3, "AMT"}});
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.type, TxnType);
        ProcStore(c.amount, TxnAmount);
        ProcStore(c.status, TxnStatus);
        ProcStore(c.reply, ResponseText);
        ProcStore("kept", TxnDate);
        ProcStore("kept", TxnTime);
        ProcStore("03-05-2003", CurrentDate);  // the engine's today
        Op(44);
        EXPECT_EQ(ProcFetch(ResultStatus), c.resultStatus);
        EXPECT_EQ(ProcFetch(ResponseText), c.replyAfter);
        EXPECT_EQ(ProcFetch(TxnDate), c.date);
        EXPECT_EQ(ProcFetch(TxnTime), c.time);
        if (c.logged != nullptr)
            EXPECT_NE(test::ReadFile(CommsTraceFileName()).find(c.logged), std::string::npos);
    }
}

}  // namespace
