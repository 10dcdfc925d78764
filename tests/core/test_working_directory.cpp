// A working directory that is removed while an engine that a real "I1"
// started on it still runs, through D32NXProcess against the ISO 8583 card
// host of the peers on loopback TCP: the next sale is refused, saying
// which file is missing, nothing goes to the host, and the directory is not
// made again (a sale into a new, empty directory would miss the merchant's
// batch and begin the trace numbers anew).
#include <filesystem>
#include <string>

#include "core/message_table.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "support/iso_host_engine.h"

namespace {

using namespace nvx;

const std::string kCard =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
std::string SwipedSale(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kCard + "\",\"" + amount + "\"";
}

class RemovedDirectory : public test::IsoHostEngine {
  protected:
    platform::Clock& EngineClock() override { return fast_; }
    peers::FastClock fast_;
};

TEST_F(RemovedDirectory, TheNextSaleIsRefusedAndTheDirectoryNotMadeAgain) {
    // The card host keeps its log outside the working directory.
    test::TempDir elsewhere;
    host_ = std::make_unique<peers::IsoHost>(peers::IsoHostOptions{}, elsewhere.file("host.log"));
    ASSERT_TRUE(host_->Running());
    test::ReplaceLine(File("NORVALEX.SET"), 10,
                      "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                          R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(SwipedSale("75.00")), 1), "Y");
    ASSERT_EQ(host_->Requests().size(), 1u);

    std::filesystem::remove_all(dir.path());
    const std::string answer = Request(SwipedSale("76.00"));
    // The first file the sale needs there, its letter's lock, is missing,
    // and the answer says so.
    EXPECT_EQ(answer, "NNORVALEV.SLK " + MessageText(131) + ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(dir.path())) << "the working directory was made again";
    EXPECT_EQ(host_->Requests().size(), 1u) << "the host was sent the sale";
}

}  // namespace
