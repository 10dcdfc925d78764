// Processor "T" with the fixed record, on the polled network that the
// merchant's network address "N" names: the host polls and selects the
// station by its one-character identifier ("N41": the character "A"). Two
// pseudo-terminals joined by socat stand for the cable: the engine's host
// port (COM1) on one end, a modem with the polled host behind it on the
// other. The working directory is the shipped data and the demonstration
// directory, started by a real "I1"; every request goes through
// D32NXProcess. The engine's clock runs five times faster than the wall.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "hosts_fieldsep_batch_check/test_proc42_support.h"
#include "peers/fast_clock.h"
#include "peers/hayes_modem.h"
#include "peers/hosts/fs_host_proc42_polled.h"
#include "peers/socat_pty.h"
#include "support/golden_bytes.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;
using proc42_test::kSetupItem;

constexpr const char* kPolledAccount = "4111111111111111";
const std::string kKeyedSale = std::string("\"C1\",\"") + kPolledAccount + "\",\"1230\",\"75.00\"";

class Proc42Polled : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        ASSERT_TRUE(cable_.ok()) << cable_.report();
        ::setenv("NVX_COM1", cable_.first().c_str(), 1);
        SetModemLines(&wire_);
        // The demonstration's first merchant on processor "T" under the
        // merchant number its host knows it by, reached by dialling the
        // host's number; its network address "N41" asks for the fixed
        // record on the polled network, station "A".
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            R"("4455667","5551234","0","N41","","0","","","0","","","0","","","","T","T","VISA",")" +
                kSetupItem + R"(","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            R"("COM1","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        farEnd_ = peers::OpenRawDevice(cable_.second());
        ASSERT_GE(farEnd_, 0);
        modem_ = std::make_unique<peers::HayesModem>(farEnd_, &wire_);
        modem_->SetEvenParity(true);
        modem_->SetHost([this](const std::string& in) { return host_.Feed(in); });
        modem_->Start();
    }
    void TearDown() override {
        // Whatever the scenario, the host found every request as its
        // record tables lay it out.
        EXPECT_EQ(host_.Deviations(), 0) << host_.DeviationText();
        EXPECT_EQ(host_.BadFrames(), 0);
        if (modem_) modem_->Stop();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
        SetModemLines(nullptr);
        if (farEnd_ >= 0) ::close(farEnd_);
        ::unsetenv("NVX_COM1");
    }
    std::vector<BatchValues> Sales() { return test::OpenBatchSales(); }
    // Every log and trace of the working directory.
    std::string LogsAndTraces() {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string ext = UpperText(e.path().extension().string());
            if (ext == ".LOG" || ext == ".DBG") all += test::ReadFile(e.path().string());
        }
        return all;
    }

    peers::FastClock fast_{5};
    peers::SocatPty cable_;
    peers::ModemWire wire_;
    int farEnd_ = -1;
    std::unique_ptr<peers::HayesModem> modem_;
    peers::PolledProc42Host host_{'A'};
};

struct Scenario {
    const char* name;
    const char* action;
    std::string approval;  // the code of an approval
    int32_t message;       // the message of a decline (0: no reply of the host's)
};

void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

class Proc42PolledSale : public Proc42Polled, public ::testing::WithParamInterface<Scenario> {};

// Polled, the station sends the golden fixed record; selected, it takes
// the host's fixed reply, whose result digit decides: "0" approves with the
// code behind it, any other declines with the text of its digit. Without a
// selection the sale is declined as unanswered. Only an approval is kept
// as one, and no log or trace holds the card number (the fixed reply echoes
// it, and the trace takes a reply one character at a time).
TEST_P(Proc42PolledSale, FixedRecordGoesWhenPolledAndTheAnswerWhenSelected) {
    const Scenario& c = GetParam();
    host_.Script({c.action});
    StartOrFail("-XF");
    const std::string answer = Request(kKeyedSale);
    const auto commands = modem_->Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "ATDT5551234"), commands.end());
    const auto requests = host_.Requests();
    ASSERT_EQ(requests.size(), 1u) << answer;
    EXPECT_TRUE(requests[0].fixed) << requests[0].raw;
    EXPECT_EQ(
        peers::ShowControls(requests[0].raw),
        peers::ShowControls(test::GoldenBytes("T", "authorization_fixed_record_keyed_sale.txt")));
    const bool approved = !c.approval.empty();
    if (approved)
        EXPECT_EQ(answer, "Y" + c.approval);
    else if (c.message != 0)
        EXPECT_EQ(answer, "N" + MessageText(c.message));
    else
        EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    // Selected, the station acknowledged the selection and the block.
    if (std::string(c.action) != "silent")
        EXPECT_EQ(peers::ShowControls(host_.Controls()), "<ACK><ACK>");
    const auto sales = Sales();
    if (approved) {
        ASSERT_EQ(sales.size(), 1u);
        EXPECT_EQ(sales[0][1], kPolledAccount);
        EXPECT_EQ(sales[0][3], "75.00");
        EXPECT_EQ(LeftText(sales[0][25], 1), "A") << sales[0][25];
    } else {
        for (const auto& s : sales) EXPECT_NE(LeftText(s[25], 1), "A") << s[25];
    }
    const std::string logs = LogsAndTraces();
    EXPECT_FALSE(logs.empty());
    EXPECT_EQ(logs.find(kPolledAccount), std::string::npos);
}

const Scenario kScenarios[] = {
    {"Approved", "fixed-approve:654321", "654321", 0},
    // Result digit 6: insufficient funds.
    {"Declined", "fixed-decline:6", "", 694},
    {"Silent", "silent", "", 0},
};
INSTANTIATE_TEST_SUITE_P(Host, Proc42PolledSale, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });


// The fixed record has six places for the amount (32-37). With the
// merchant's largest amount out of the way, 9,999.99 goes with every place
// taken, as the golden record, and is approved; 10,000.00 would reach the
// host as "000000", so it is refused on the terminal with "AMOUNT TOO HIGH":
// the host receives nothing and the batch keeps what it held, byte for
// byte, with no approval behind it.
struct FixedWidthCase {
    const char* name;
    const char* amount;
    const char* golden;  // empty: refused before anything goes out
};

void PrintTo(const FixedWidthCase& c, std::ostream* os) { *os << c.name; }

class Proc42PolledWidth : public Proc42Polled, public ::testing::WithParamInterface<FixedWidthCase> {};

TEST_P(Proc42PolledWidth, WidestFixedRecordGoesWholeAndOneCentMoreIsRefused) {
    const FixedWidthCase& c = GetParam();
    host_.Script({"fixed-approve:654321"});
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    StartOrFail("-XF");
    const std::map<std::string, std::string> before = BatchFiles();
    const std::string answer =
        Request(std::string("\"C1\",\"") + kPolledAccount + "\",\"1230\",\"" + c.amount + "\"");
    const auto requests = host_.Requests();
    const std::string golden = c.golden;
    if (golden.empty()) {
        EXPECT_EQ(answer, "NAMOUNT TOO HIGH");
        EXPECT_TRUE(requests.empty()) << requests[0].raw;
        // The refusal is at most noted behind what the batch held, as
        // refused, never as approved.
        const std::map<std::string, std::string> after = BatchFiles();
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [name, held] : before)
            EXPECT_EQ(after.at(name).substr(0, held.size()), held) << name;
        for (const auto& s : Sales()) EXPECT_NE(LeftText(s[25], 1), "A") << s[25];
        return;
    }
    EXPECT_EQ(answer, "Y654321");
    ASSERT_EQ(requests.size(), 1u) << answer;
    EXPECT_TRUE(requests[0].fixed) << requests[0].raw;
    EXPECT_EQ(peers::ShowControls(requests[0].raw),
              peers::ShowControls(test::GoldenBytes("T", golden)));
    const auto sales = Sales();
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(sales[0][3], c.amount);
    EXPECT_EQ(LeftText(sales[0][25], 1), "A") << sales[0][25];
}

const FixedWidthCase kFixedWidths[] = {
    {"Widest", "9999.99", "authorization_fixed_record_widest_sale.txt"},
    {"OneCentMore", "10000.00", ""},
};
INSTANTIATE_TEST_SUITE_P(Widths, Proc42PolledWidth, ::testing::ValuesIn(kFixedWidths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
