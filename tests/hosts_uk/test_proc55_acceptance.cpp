// Processor "a" the way a merchant's terminal uses it: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1" in live mode, with the demonstration's Visa and Mastercard
// entries switched to processor "a", the UK card ranges, and the host link
// pointed at the UK card host of tests/peers on loopback TCP. Every request
// goes through D32NXProcess.
#include <atomic>
#include <filesystem>
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "peers/fast_clock.h"
#include "peers/hosts/uk/uk_host.h"
#include "support/golden_bytes.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kVisa = "4929123456789012";
const std::string kSwitch = "6759001234567890";
const std::string kSolo = "6767001234567890";
const std::string kAmex = "371234567890123";
const std::string kElectron = "4508001234567890";

// The merchant's host setup text: terminal number 7301, type table "00",
// currency GBP at 27-29, the acquirer code at 61-63.
std::string HostSetup(const std::string& acquirer) {
    std::string s = "730100";
    s.resize(26, ' ');
    s += "GBP";
    s.resize(60, ' ');
    return s + acquirer;
}

// A sale of the UK form: account, start date (MMYY), expiry (YYMM), amount,
// cash back, issue number, card-not-present mark. The start date comes
// before the expiry: both tags name an expiry, and the later one is the
// expiry the request is checked with.
std::string Sale(const std::string& account, const std::string& amount = "25.00",
                 const std::string& cashback = "", const std::string& issue = "",
                 const std::string& start = "", const std::string& expiry = "0512") {
    return "\"C1\",\"" + account + "\",\"" + start + "\",\"" + expiry + "\",\"" + amount +
           "\",\"" + cashback + "\",\"" + issue + "\",\"\"";
}

// A clock that runs ten times faster than the real one from a wall time
// the test sets.
class UkClock : public peers::FastClock {
  public:
    explicit UkClock(int64_t wall) : wall_(wall) {}
    int64_t WallSeconds() override { return wall_ + (MonotonicMs() - 1000000) / 1000; }
    void SetWall(int64_t wall) { wall_ = wall; }

  private:
    std::atomic<int64_t> wall_;
};

class UkAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        Merchant("BMS", "");
        // The UK card ranges replace the shipped ones.
        test::SetLineValue(File("NORVALEX.SET"), 17, 15, "NVXUK");
        test::SetInstallValue(File("NORVALEX.SET"), 11, "a");
    }
    void Merchant(const std::string& acquirer, const std::string& mode) {
        for (int line : {3, 4}) {
            const std::string name = line == 3 ? "VISA" : "MASTERCARD";
            test::ReplaceLine(File("NORVALEX.SET"), line,
                              "\"" + name +
                                  R"(","","0","","","0","","","0","","","0","","","","a","a",")" +
                                  name + "~NVXUK001GB\",\"" + HostSetup(acquirer) +
                                  R"(","","","")");
        }
        // The merchant mode (continuous authority, kiosk) is the merchant's.
        test::SetLineValue(File("NORVALEX.SET"), 2, 20, mode);
    }
    // A working directory started again with the merchant's acquirer and
    // mode and a new host with its script; the batch stays.
    void Fresh(const std::string& acquirer, const std::string& mode,
               const std::vector<std::string>& script) {
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        test::StartedEngine::TearDown();
        test::StartedEngine::SetUp();
        platform::SetClock(&fast_);
        test::SetLineValue(File("NORVALEX.SET"), 17, 15, "NVXUK");
        test::SetInstallValue(File("NORVALEX.SET"), 11, "a");
        Merchant(acquirer, mode);
        Host(script);
        StartOrFail("");
    }
    void TearDown() override {
        // Whatever the scenario, the host found every message as its record
        // tables lay it out.
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    static peers::UkTerminal Terminal() { return {"NVXUK001", "GB", "7301"}; }
    void Host(const std::vector<std::string>& script) {
        host_ = std::make_unique<peers::UkHost>(Terminal(), script);
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    std::vector<BatchValues> Sales() {
        std::vector<BatchValues> out;
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty()) return out;
        BatchFileReader reader(name);
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "C1") out.push_back(v);
        return out;
    }
    size_t Approved() {
        size_t n = 0;
        for (const auto& r : Sales()) n += LeftText(r[25], 1) == "A" ? 1 : 0;
        return n;
    }
    // No log, trace or batch of the working directory holds the card number.
    void NoCardNumberKept(const std::string& account) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            const std::string name = UpperText(e.path().filename().string());
            if (name == "NVXUK.BIN" || name == "DEMOACT.DEM") continue;
            EXPECT_EQ(test::ReadFile(e.path().string()).find(account), std::string::npos) << name;
        }
    }

    UkClock fast_{1107424800};  // 3 February 2005
    std::unique_ptr<peers::UkHost> host_;
};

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
