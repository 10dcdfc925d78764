// Settlement against the ISO 8583 card host of tests/peers on loopback TCP,
// the whole road through D32NXProcess: a working directory made of the
// shipped data and the demonstration directory, started by "I1" in live
// mode, with the settlement request in its record file. The engine's clock
// runs ten times faster than the wall.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "peers/fast_clock.h"
#include "peers/iso_host.h"
#include "settlement_fixture.h"
#include "support/started_engine.h"

namespace {

using namespace nvx;
using settle_test::TextLines;
using settle_test::Values;

const std::string kSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
std::string Sale(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"" + amount + "\"";
}
// Above the demonstration's floor limit, so that each goes to the host.
const std::vector<std::string> kAmounts = {"75.00", "60.25", "51.10"};

class IsoSettlement : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        ASSERT_TRUE(peers::IsoHost::Install()) << "installing the card host's package failed";
        // The settlement request with its message type and processing code.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST 050000\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    void TearDown() override {
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    void Host(const std::vector<std::string>& actions) {
        host_ = std::make_unique<peers::IsoHost>(peers::IsoHostOptions{"default", -1, "raw", "", actions},
                                                 dir.file("host.log"));
        ASSERT_TRUE(host_->Running());
        test::ReplaceLine(File("NORVALEX.SET"), 10,
                          "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                              R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    // The three sales, each approved by the host.
    void Sales() {
        for (const std::string& a : kAmounts) ASSERT_EQ(LeftText(Request(Sale(a)), 1), "Y") << a;
    }
    std::vector<peers::IsoHostRequest> Settlements() {
        std::vector<peers::IsoHostRequest> out;
        for (const auto& r : host_->Requests())
            if (r.mti.size() == 4 && r.mti[1] == '5') out.push_back(r);
        return out;
    }
    int Settled() {
        int n = 0;
        for (const auto& r : Settlements()) n += r.action == "settled" ? 1 : 0;
        return n;
    }
    std::string Read(const std::string& name) const { return test::ReadFile(File(name)); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }
    std::vector<std::string> SalesIn(const std::string& name) {
        std::vector<std::string> out;
        for (const std::string& l : TextLines(Read(name)))
            if (l.rfind("\"C1\",", 0) == 0) out.push_back(l);
        return out;
    }
    std::vector<std::string> Summaries(const std::string& name) {
        std::vector<std::string> out;
        const std::vector<std::string> lines = TextLines(Read(name));
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].rfind("\"ST\",", 0) == 0) out.push_back(lines[i] + "\n" + lines[i + 1]);
        return out;
    }
    // The month archive of the open batch of today.
    std::string Archive() {
        const std::string ymd = DateWithSlash(TodayDate());
        return "NORVALEA." + ymd.substr(1, 3);
    }

    peers::FastClock fast_{10};
    std::unique_ptr<peers::IsoHost> host_;
};

TEST_F(IsoSettlement, EmptyBatchAnswersNothingSettledWithoutAConnection) {
    Host({"approve"});
    StartOrFail("");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer, "N" + MessageText(675));
    EXPECT_TRUE(host_->Requests().empty());
}

}  // namespace
