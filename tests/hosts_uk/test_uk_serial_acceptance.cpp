// The UK card host on its leased line: the checking host on one end of a
// socat pty cable, the engine's first port on the other, nothing dialled.
// The line is seven bits with even parity, as the module asks for it. A
// keyed sale is approved and its request is the golden one; a decline stays
// a decline.
#include <cstdlib>
#include <memory>

#include "hosts_uk/uk_acceptance.h"
#include "peers/socat_pty.h"

namespace {

using namespace nvx;
using namespace uk_acceptance;

class UkLine : public UkAcceptance {
  public:
    void TearDown() override {
        if (line_) line_->Stop();
        UkAcceptance::TearDown();
        ::unsetenv("NVX_COM1");
    }
    void LineHost(const std::vector<std::string>& script) {
        ASSERT_TRUE(cable_.ok()) << cable_.report();
        host_ = std::make_unique<peers::UkHost>(Terminal(), script);
        peers::UkHost* host = host_.get();
        line_ = std::make_unique<peers::LinePeer>(
            cable_.second(), [host](const std::string& in) { return host->Feed(in); },
            /*evenParity=*/true);
        ASSERT_TRUE(line_->ok());
        line_->Start();
        // A ninety-second answer time-out, nine seconds of real time on the
        // tests' clock: a loaded machine still carries the answer in time.
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            R"("COM1 N","","N","90","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        // Each link of the UK entries at 9600 on a packet-network line
        // ("X"): no number to dial.
        for (int line : {3, 4})
            for (int field : {3, 6, 9, 12}) {
                test::SetLineValue(File("NORVALEX.SET"), line, field, "9600");
                test::SetLineValue(File("NORVALEX.SET"), line, field + 1, "X");
            }
        ::setenv("NVX_COM1", cable_.first().c_str(), 1);
    }
    peers::SocatPty cable_;
    std::unique_ptr<peers::LinePeer> line_;
};

TEST_F(UkLine, KeyedSaleOverTheLeasedLine) {
    LineHost({"approve:A12345", "decline:05:DECLINED"});
    StartOrFail("");
    std::string answer = Request(Sale(kSwitch, "25.00", "", "01"));
    EXPECT_EQ(LeftText(answer, 7), "YA12345") << answer;
    auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u) << answer;
    EXPECT_EQ(peers::ShowControls(messages[0].text),
              peers::ShowControls(test::GoldenBytes("a", "authorization_keyed_sale.txt")));
    answer = Request(Sale(kVisa));
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_EQ(host_->Messages().size(), 2u);
    EXPECT_EQ(Approved(), 1u);
}

}  // namespace
