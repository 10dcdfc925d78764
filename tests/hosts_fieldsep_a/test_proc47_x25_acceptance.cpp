// Processor "Y" in the host's fixed X layout, over the X.25 line that this
// layout belongs to: the merchant's network address begins "X" (an X.25 PAD
// is in the path) and names the DATAPAC address of the host. Two
// pseudo-terminals joined by socat stand for the cable: the engine's host
// port (COM1) on one end, the PAD on the other with the host behind it. The
// working directory is the shipped data and the demonstration directory,
// started by a real "I1"; every request goes through D32NXProcess. The
// engine's clock runs five times faster than the wall and its calendar
// stands still, so the header's time is known.
#include <cstdlib>
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/block_host.h"
#include "peers/fast_clock.h"
#include "peers/hayes_modem.h"
#include "peers/hosts/fs_host_proc47_x25.h"
#include "peers/pad_peer.h"
#include "peers/socat_pty.h"
#include "support/fs_host_proc47_setup.h"
#include "support/golden_bytes.h"
#include "support/local_time.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kX25Card = "4111111111111111";
// The host's DATAPAC address.
const std::string kAddress = "31010047";
// The merchant's network address: "X", a PAD is in the path (the port is
// wired to it, nothing is dialled); "L", the PAD is driven by the script
// that follows: wake it with CR, wait for its banner, call the host's
// address, wait for the call to connect, and after a pause the host is
// ready.
const std::string kScript = "XLS\\0D|RDATAPAC|S" + kAddress + "\\0D|RCONNECTED|P5";

std::string X25KeyedSale() { return "\"C1\",\"" + kX25Card + "\",\"1230\",\"75.00\",\"989\",\"62701\""; }

// Engine time five times faster than the wall, on a calendar that stands
// still at 10:20:00 on 14 November 2023.
class StillCalendar : public peers::FastClock {
  public:
    StillCalendar() : FastClock(5) {}
    int64_t WallSeconds() override { return test::LocalSeconds(2023, 11, 14, 10, 20, 0); }
};

class ModuleYX25 : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&clock_);
        ASSERT_TRUE(cable_.ok()) << cable_.report();
        ::setenv("NVX_COM1", cable_.first().c_str(), 1);
        // The PAD holds the line's carrier up.
        wire_.SetCarrier(true);
        SetModemLines(&wire_);
        const std::string set = File("NORVALEX.SET");
        ASSERT_TRUE(test::fsy::UseProcessorY(set, 0, "M", true));
        ASSERT_TRUE(test::fsy::SetSettingsValue(set, test::fsy::kFirstMerchantLine, 3, kScript));
        test::ReplaceLine(
            set, test::fsy::kLinkLine,
            R"("COM1","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        line_ = std::make_unique<peers::LinePeer>(
            cable_.second(), [this](const std::string& in) { return pad_.Feed(in); }, true);
        ASSERT_TRUE(line_->ok());
        line_->Start();
    }
    void TearDown() override {
        // Whatever the scenario, the host found every message as its
        // layout table lays it out.
        EXPECT_EQ(host_.Deviations(), 0) << host_.DeviationText();
        if (line_) line_->Stop();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
        SetModemLines(nullptr);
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

    StillCalendar clock_;
    peers::SocatPty cable_;
    peers::ModemWire wire_;
    // The merchant's host header, the first four characters of its setup
    // item, and the ten reference digits of a mail-order merchant.
    peers::FsHostProc47X host_{test::fsy::kHostHeader, "HEAD", "0000100001"};
    peers::PadPeer pad_{kAddress, [this](const std::string& in) { return host_.Feed(in); }};
    std::unique_ptr<peers::LinePeer> line_;
};

// The answer is the host's whole reply: the request's time and sequence
// number, and the answer letter at place 52.
const std::string kReplyHead = "102000000001" + std::string(39, ' ');

struct Scenario {
    const char* name;
    const char* action;
    bool approved;
    std::string answer;  // empty: no reply of the host's
};

class ModuleYX25Sale : public ModuleYX25, public ::testing::WithParamInterface<Scenario> {};

// The PAD is woken and called at the host's address; the request leaves
// unframed, as the golden X-layout request written from the record table;
// the host's answer letter decides, and only an approval is kept as one.
TEST_P(ModuleYX25Sale, GoesOverThePadAsTheGoldenRequest) {
    const Scenario& c = GetParam();
    host_.Script({c.action});
    StartOrFail("-XF");
    const std::string answer = Request(X25KeyedSale());
    EXPECT_EQ(pad_.CalledAddress(), kAddress);
    EXPECT_TRUE(pad_.Connected());
    const auto requests = host_.Requests();
    ASSERT_EQ(requests.size(), 1u) << answer;
    EXPECT_EQ(peers::ShowControls(requests[0].text),
              peers::ShowControls(test::GoldenBytes("Y", "authorization_x_layout_keyed_sale.txt")));
    EXPECT_EQ(LeftText(answer, 1), c.approved ? "Y" : "N") << answer;
    if (!c.answer.empty()) EXPECT_EQ(answer, c.answer);
    const auto sales = Sales();
    if (c.approved) {
        ASSERT_EQ(sales.size(), 1u);
        EXPECT_EQ(sales[0][1], kX25Card);
        EXPECT_EQ(sales[0][3], "75.00");
        EXPECT_EQ(LeftText(sales[0][25], 1), "A") << sales[0][25];
    } else {
        for (const auto& s : sales) EXPECT_NE(LeftText(s[25], 1), "A") << s[25];
    }
    const std::string logs = LogsAndTraces();
    EXPECT_FALSE(logs.empty());
    EXPECT_EQ(logs.find(kX25Card), std::string::npos);
    EXPECT_EQ(logs.find("989"), std::string::npos);
}

const Scenario kScenarios[] = {
    {"Approved", "approve:654321", true, "Y" + kReplyHead + "A6543210000"},
    {"Declined", "decline", false, "N" + kReplyHead + "D00000000"},
    {"Silent", "silent", false, ""},
};
INSTANTIATE_TEST_SUITE_P(Host, ModuleYX25Sale, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
