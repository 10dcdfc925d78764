// Processor "a" the way a merchant's terminal uses it: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1" in live mode, with the demonstration's Visa and Mastercard
// entries switched to processor "a", the UK card ranges, and the host link
// pointed at the UK card host of tests/peers on loopback TCP. Every request
// goes through D32NXProcess.
#include "hosts_uk/uk_acceptance.h"

namespace {

using namespace nvx;
using namespace uk_acceptance;

// A keyed sale with issue number 01 approved by the host: "Y" with the
// approval code, exactly one approved line in the batch, and the request
// the golden one written from the record tables.
TEST_F(UkAcceptance, KeyedSaleIsApprovedAndIsTheGoldenRequest) {
    Host({"approve:A12345"});
    StartOrFail("");
    const std::string answer = Request(Sale(kSwitch, "25.00", "", "01"));
    EXPECT_EQ(LeftText(answer, 7), "YA12345") << answer;
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u) << answer;
    EXPECT_EQ(peers::ShowControls(messages[0].text),
              peers::ShowControls(test::GoldenBytes("a", "authorization_keyed_sale.txt")));
    EXPECT_EQ(Approved(), 1u);
    EXPECT_EQ(Sales().size(), 1u);
    NoCardNumberKept(kSwitch);
}

TEST_F(UkAcceptance, KeyedSaleWithCashbackIsTheGoldenRequest) {
    Host({"approve:B22222"});
    StartOrFail("");
    const std::string answer = Request(Sale(kSwitch, "25.00", "10.00", "01"));
    EXPECT_EQ(LeftText(answer, 7), "YB22222") << answer;
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u) << answer;
    EXPECT_EQ(peers::ShowControls(messages[0].text),
              peers::ShowControls(test::GoldenBytes("a", "authorization_keyed_cashback.txt")));
    EXPECT_EQ(Approved(), 1u);
}

// "00" approves for every acquirer class, "08" only for class 1.
TEST_F(UkAcceptance, ResponseCodesByAcquirerClass) {
    const struct {
        const char* acquirer;
        const char* action;
        bool approved;
    } cases[] = {
        {"BMS", "approve:C00001:00", true},  {"LLD", "approve:C00002:00", true},
        {"AMX", "approve:C00003:00", true},  {"DNR", "approve:C00004:00", true},
        {"XYZ", "approve:C00005:00", true},  {"XYZ", "approve:C00006:08", true},
        {"BMS", "approve:C00007:08", false}, {"AMX", "approve:C00008:08", false},
        {"DNR", "approve:C00009:08", false},
    };
    // The working directory, and so its batch, stays from case to case.
    size_t approved = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.acquirer) + " " + c.action);
        Fresh(c.acquirer, "", {c.action});
        const std::string answer = Request(Sale(kVisa));
        EXPECT_EQ(LeftText(answer, 1), c.approved ? "Y" : "N") << answer;
        EXPECT_EQ(host_->Messages().size(), 1u) << answer;
        approved += c.approved ? 1 : 0;
        EXPECT_EQ(Approved(), approved);
    }
}

// A decline, garbage, a reply to another request, ACK alone: each "N", no
// approved batch line. No reply at all (silence, an empty frame) draws the
// resends, attempts 2 to 4 with the resend type, then "N".
TEST_F(UkAcceptance, OtherRepliesAreDeclined) {
    const struct {
        const char* action;
        size_t messages;  // what the host receives for the request
    } cases[] = {
        {"decline:05:DECLINED", 1}, {"garbage", 1},      {"garbage:byte", 1},
        {"other:D12345", 1},        {"reply:NOT A REPLY", 1}, {"ack", 4},
        {"garbage:empty", 4},       {"silent", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        Fresh("BMS", "", {c.action});
        const std::string answer = Request(Sale(kVisa));
        EXPECT_EQ(LeftText(answer, 1), "N") << answer;
        const auto messages = host_->Messages();
        ASSERT_EQ(messages.size(), c.messages) << answer;
        EXPECT_EQ(Approved(), 0u);
        // Every attempt of the request: 1 to 4, the keyed sale's type 20,
        // then its resend type 26.
        for (size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].attempt, static_cast<int>(i + 1));
            EXPECT_EQ(messages[i].type, i == 0 ? 0x20 : 0x26);
        }
    }
    NoCardNumberKept(kVisa);
}

// The local decisions: each refused with its message before anything is
// sent, none in the batch as approved.
TEST_F(UkAcceptance, LocalDecisionsRefuse) {
    const struct {
        const char* name;
        const char* acquirer;
        const char* mode;
        std::string request;
        std::string answer;
    } cases[] = {
        {"start date in the future", "BMS", "", Sale(kSwitch, "25.00", "", "01", "0305"),
         "NCARD NOT YET VALID"},
        {"start date missing", "BMS", "", Sale(kSolo), "NSTART DATE REQUIRED"},
        {"issue number", "BMS", "", Sale(kSwitch, "25.00", "", "1"), "NISSUE NUMBER INVALID"},
        {"cash back on Amex", "BMS", "", Sale(kAmex, "25.00", "10.00"), "NNO CASH BACK ON AMEX"},
        {"cash back too high", "XYZ", "", Sale(kSwitch, "125.00", "60.00", "01"),
         "NCASH BACK TOO HIGH"},
        {"total too high", "XYZ", "", Sale(kSwitch, "1500.00", "", "01"), "NINVALID AMOUNT"},
        {"keyed on a kiosk", "BMS", "KIOSK-UAT", Sale(kVisa), "N"},
        {"keyed Amex, continuous authority", "BMS", "CONT-AUTH", Sale(kAmex), "N"},
        {"must be swiped", "BMS", "", Sale(kElectron), "N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.acquirer, c.mode, {"approve:E55555"});
        const std::string answer = Request(c.request);
        EXPECT_EQ(LeftText(answer, TextLength(c.answer)), c.answer) << answer;
        EXPECT_EQ(host_->Messages().size(), 0u) << answer;
        EXPECT_EQ(Approved(), 0u);
    }
}

// A start date of 2031 keyed in 2032 is in the past: the sale goes to the
// host and is approved.
TEST_F(UkAcceptance, StartYear2031AcceptedIn2032) {
    fast_.SetWall(1970000000);  // 4 June 2032
    Host({"approve:F66666"});
    StartOrFail("");
    const std::string answer = Request(Sale(kSwitch, "25.00", "", "01", "0131", "3512"));
    EXPECT_EQ(LeftText(answer, 7), "YF66666") << answer;
    EXPECT_EQ(host_->Messages().size(), 1u);
}

}  // namespace
