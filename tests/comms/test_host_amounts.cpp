// The amounts and routing of a new request before its message is built: the
// body variants of the operation code, the raise and lower results of an
// adjustment against the amount already stored, a cancellation, the lodging
// percentage and the request that must go online.
#include <gtest/gtest.h>

#include <string>

#include "comms/host_exchange_state.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/slots.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/fake_processor.h"
#include "support/file_contents.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

// Runs PrepareHostAmounts against slots filled by hand, with no host and no program loop. SetUp
// gives a neutral request for processor "K", each test overrides the slots it is about, and
// Prepare makes the call. Results come back in two ways, through slots and through the reference
// arguments kept as members, so a test may have to check both.
class HostAmountsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::FakeProcessor::Current() = &module;
        previous = RegisterProcessorModule('K', &test::FakeProcessor::Entry);
        // The handler reads decrease and online when the operation arrives, so a test can change
        // the module's answer between two calls of Prepare without registering anything again.
        module.handler = [this](int32_t op) {
            if (op == 44) ProcStore(decrease, ResultStatus);
            if (op == 34) ProcStore(online, ResultText);
        };
        test::UseShippedMessages(dir);
        ProcStore("..", DecimalChar);
        ProcStore("NORVALE", BatchBase);
        ProcStore("C", MerchantLetters);
        ProcStore("C", SeqFileName);
        ProcStoreNum('K', MerchantProcessor);
        ProcStoreNum('K', MerchantProcessor2);
        ProcStoreNum(0, MerchantIndex);
        // -1 marks a field the request does not have. The amount's index is stored after this
        // loop, which would otherwise wipe it.
        for (int32_t s :
             {AccountField, ExpiryField, AmountField, ApprovalCodeField, Amount2Field,
              AvsPostalField, AvsStreetField, ExtraAmountField, DateRoleField, FirstCmField})
            ProcStoreNum(-1, s);
        ProcStoreNum(2, AmountField);
        ProcStoreNum(1, PaymentType);
    }
    void TearDown() override {
        // The registration goes back before the pointer is cleared, because module is a member and
        // ends with the fixture.
        RegisterProcessorModule('K', previous);
        test::FakeProcessor::Current() = nullptr;
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    // The operation code's body variants for processor "K".
    void Mapping(const std::string& code, const std::string& text) {
        // Each call replaces the whole map, so only the code given last has an entry.
        ProcStore("|" + code + "K" + text + "\x01", TxCodeMap);
    }
    void Prepare() {
        // 7 is a marker: a test that still finds it knows the call left the line flags alone. The
        // other outputs are not reset and carry over from the call before.
        saved576 = saved577 = 7;
        PrepareHostAmounts(saved576, saved577, onlineRequired, preparedBody, part1, part2);
    }

    test::TempDir dir;
    platform::ManualClock clock{1046858709};
    test::FakeProcessor module;
    ProcessorModule previous = nullptr;
    std::string decrease, online;
    int32_t saved576 = 0, saved577 = 0, onlineRequired = 0;
    std::string preparedBody, part1, part2;
};

TEST_F(HostAmountsTest, AmountsAndBodiesOfRequestsAndAdjustments) {
    struct AmountCase {
        const char* label;
        const char* code;
        int32_t type;
        int32_t industry;
        const char* stored;  // slot 48
        const char* amount;  // the amount field
        const char* mapping;
        const char* decrease;  // operation 44's slot 302
        const char* sent;      // slot 144
        int32_t raise;         // slot 79
        int32_t lower;         // slot 80
        const char* body;      // slot 72
        const char* prepared;
    };
    // With four variants the body follows the flags: lower 1 takes the first, raise 1 the third,
    // and a plain sale the fourth. The stored total is 5000, so 38.00 sends 5000 - 3800 = 1200 as
    // a lowering and 62.00 sends 6200 - 5000 = 1200 as a raise. Answer "2" of operation 44 drops
    // the comparison: the full 3800 goes out with the second variant.
    const AmountCase cases[] = {
        {"sale, mapping without tilde", "C1", 1, 1, "", "12.50", "BODY", "", "1250", 0, 0, "BODY",
         "BODY"},
        {"sale, four variants", "C1", 1, 1, "", "12.50", "LOW~DEF~RAISE~STD", "", "1250", 0, 0,
         "STD", "DEF"},
        {"adjustment lowers by 12.00", "CA", 8, 1, "A5000~5000~5000", "38.00", "LOW~DEF~RAISE~STD",
         "", "1200", 0, 1, "LOW", "DEF"},
        {"adjustment without comparison", "CA", 8, 1, "A5000~5000~5000", "38.00",
         "LOW~DEF~RAISE~STD", "2", "3800", 0, 0, "DEF", "DEF"},
        {"adjustment raises without incremental", "CA", 8, 1, "A5000~5000~5000", "62.00",
         "LOW~DEF~RAISE~STD", "", "1200", -1, 0, "STD", "DEF"},
        {"adjustment raises with incremental", "CA", 8, 4, "A5000~5000~5000", "62.00",
         "LOW~DEF~RAISE~STD", "", "1200", 1, 0, "RAISE", "DEF"},
        {"cancellation of a stored total", "CX", 5, 1, "A5000~5000~5000", "50.00", "BODY", "", "0",
         0, -1, "BODY", "BODY"},
        {"incremental on a stored total", "CI", 7, 4, "A5000~5000~5000", "10.00",
         "LOW~DEF~RAISE~STD", "", "1000", 1, 0, "RAISE", "DEF"},
    };
    for (const AmountCase& c : cases) {
        SCOPED_TRACE(c.label);
        ProcStore(c.code, RequestText);
        ProcStoreNum(c.type, TxnType);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStore(c.stored, TxnStatus);
        PutField(c.amount, 2);
        Mapping(c.code, c.mapping);
        decrease = c.decrease;
        // An explicit "0" rather than silence, which would leave the decision to message 358.
        online = "0";
        Prepare();
        EXPECT_EQ(ProcFetch(TxnAmount), c.sent);
        EXPECT_EQ(ProcFetchNum(IncrementalFlag), c.raise);
        EXPECT_EQ(ProcFetchNum(ReversalFlag), c.lower);
        EXPECT_EQ(ProcFetch(MessageBody), c.body);
        EXPECT_EQ(preparedBody, c.prepared);
        EXPECT_EQ(saved576, 7);  // not online: the line flags stay
    }
}

TEST_F(HostAmountsTest, OnlineAdjustmentKeepsTheLineOpenForTheMessageThatFollows) {
    ProcStore("CA", RequestText);
    ProcStoreNum(8, TxnType);
    ProcStoreNum(1, IndustryClass);
    ProcStore("A5000~5000~5000", TxnStatus);
    PutField("38.00", 2);
    // These two values, -1 and 0, are the ones expected in saved576 and saved577 below; both
    // differ from the marker 7.
    ProcStoreNum(-1, OfflineMode);
    ProcStoreNum(0, LastOnLineFlag);
    online = "-1";
    Prepare();
    EXPECT_EQ(onlineRequired, -1);
    EXPECT_EQ(ProcFetch(TxnStatus), "R");
    EXPECT_EQ(saved576, -1);
    EXPECT_EQ(saved577, 0);
    EXPECT_EQ(ProcFetchNum(OfflineMode), -1);
}

TEST_F(HostAmountsTest, SaleThatMustGoOnlineToAnotherProcessorIsSentAsC6) {
    ProcStore("C1", RequestText);
    ProcStoreNum(1, TxnType);
    PutField("12.50", 2);
    // SetUp gives both processor slots "K"; the code changes to C6 here with "L" as the second.
    ProcStoreNum('L', MerchantProcessor2);
    online = "-1";
    Prepare();
    EXPECT_EQ(ProcFetch(RequestText), "C6");
    // The module's silence leaves it to message 358: a second processor
    // listed there may answer offline.
    online = "";
    // The first call rewrote the code to C6, so it must be stored again.
    ProcStore("C1", RequestText);
    Prepare();
    EXPECT_EQ(onlineRequired, 0);
    EXPECT_EQ(ProcFetch(RequestText), "C1");
    ProcStoreNum('-', MerchantProcessor2);
    Prepare();
    EXPECT_EQ(onlineRequired, -1);
}

TEST_F(HostAmountsTest, LodgingWithoutASecondAmountTakesThePercentage) {
    ProcStore("CA", RequestText);
    ProcStoreNum(2, TxnType);
    ProcStoreNum(3, IndustryClass);
    ProcStoreNum(3, Amount2Field);
    PutField("100.00", 2);
    // The field exists (index 3) but is empty, which is what brings in the percentage: 15% of
    // 10000 is 1500, and the total becomes 11500. The two parts keep the amounts separate.
    PutField("", 3);
    ProcStoreNum(15, PercentSetting);
    Prepare();
    EXPECT_EQ(ProcFetch(TxnAmount2), "1500");
    EXPECT_EQ(ProcFetch(TxnAmount), "11500");
    EXPECT_EQ(ProcFetch(RequestTotal), "11500");
    EXPECT_EQ(part1, "10000");
    EXPECT_EQ(part2, "1500");
}

}  // namespace
