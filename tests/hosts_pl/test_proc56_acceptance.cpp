// Processor "b" the way a merchant's terminal uses it: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1" in live mode, with the demonstration's Visa entry switched
// to processor "b" and the host link pointed at the Polish card host of
// tests/peers on loopback TCP. Every request goes through D32NXProcess.
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "peers/hosts/pl/pl_host.h"
#include "support/damaged_counter.h"
#include "support/golden_bytes.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kVisa = "4929123456789012";

std::string Sale(const std::string& amount = "25.00") {
    return "\"C1\",\"" + kVisa + "\",\"0512\",\"" + amount + "\",\"\"";
}

// A clock ten times faster than the real one, from 3 February 2005.
class PlClock : public peers::FastClock {
  public:
    int64_t WallSeconds() override { return 1107424800 + (MonotonicMs() - 1000000) / 1000; }
};

class PlAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
    }
    void TearDown() override {
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    // A working directory started again with a new host and its script; the
    // batch stays from case to case.
    void Fresh(const std::vector<std::string>& script, const std::string& setup = "5501") {
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        test::StartedEngine::TearDown();
        test::StartedEngine::SetUp();
        platform::SetClock(&fast_);
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","","b","b","VISA~PLHOST01XX",")" +
                              setup + R"(","","","")");
        test::SetInstallValue(File("NORVALEX.SET"), 11, "b");
        host_ = std::make_unique<peers::PlHost>(peers::PlTerminal{"PLHOST01", "XX", "5501"}, script);
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        StartOrFail("");
    }
    size_t Approved() {
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty()) return 0;
        BatchFileReader reader(name);
        BatchValues v;
        size_t n = 0;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "C1" && LeftText(v[25], 1) == "A") ++n;
        return n;
    }

    PlClock fast_;
    // The wall clock held at 10:00:00, 3 February 2005, for known times.
    class HeldClock : public peers::FastClock {
      public:
        int64_t WallSeconds() override { return 1107424800; }
    } held_;
    std::unique_ptr<peers::PlHost> host_;
};

// "00" approves a sale and the request is the golden one; "GB" approves
// only a settlement; a decline, garbage, another request's reply and
// silence (with its three resends) are each "N" without an approved line.
TEST_F(PlAcceptance, RepliesToAKeyedSale) {
    const struct {
        const char* action;
        bool approved;
        size_t messages;
    } cases[] = {
        {"approve:A12345", true, 1}, {"approve:B22222:GB", false, 1},
        {"decline:05:BRAK SRODKOW", false, 1}, {"garbage", false, 1},
        {"other:C33333", false, 1}, {"silent", false, 4},
    };
    size_t approved = 0;
    int requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        Fresh({c.action});
        const std::string answer = Request(Sale());
        EXPECT_EQ(LeftText(answer, 1), c.approved ? "Y" : "N") << answer;
        const auto messages = host_->Messages();
        ASSERT_EQ(messages.size(), c.messages) << answer;
        // The golden request is the first of the working directory; each
        // later one carries the next sequence number at 10-13.
        std::string golden = test::GoldenBytes("b", "authorization_keyed_sale.txt");
        golden.replace(9, 4, "000" + std::to_string(++requests));
        EXPECT_EQ(peers::ShowControls(messages[0].text), peers::ShowControls(golden));
        approved += c.approved ? 1 : 0;
        EXPECT_EQ(Approved(), approved);
    }
}

// "ST" sends the settlement as numbered blocks: the settlement header, the
// batch header, a detail per sale and the trailer, each SOH, its number
// from "000", STX, the record, ETX and its check; the host's tables find
// every block as laid out, the stream equals the golden one, the host's
// "GB" on the trailer settles the batch.
TEST_F(PlAcceptance, SettlementGoesAsNumberedBlocks) {
    Fresh({"approve:A12345", "approve:B22222"},
          "5501    ABCDEF**  TERM0001pl98561612345678" "00042");
    platform::SetClock(&held_);
    ASSERT_EQ(LeftText(Request(Sale("25.00")), 1), "Y");
    ASSERT_EQ(LeftText(Request(Sale("12.50")), 1), "Y");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto blocks = host_->Blocks();
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(peers::ShowControls(host_->BlockBytes()),
              peers::ShowControls(test::GoldenBytes("b", "settlement_two_sales.txt")));
    EXPECT_EQ(host_->Messages().size(), 2u);
    EXPECT_EQ(Approved(), 0u);  // the batch is closed
}

}  // namespace
namespace {

// A swiped card's sale at or under the card range's floor limit is approved
// here; the merchant's counter of local approvals ("B" and the batch
// letter) sends every seventh to the host. That counter made unreadable:
// the sale is refused with the counter's answer and the host sees nothing;
// put right, the next card's sale is approved here and counted as the next.
TEST_F(PlAcceptance, ACounterOfLocalApprovalsThatCannotBeReadRefusesTheSale) {
    const test::CounterDamage damages[] = {test::CounterDamage::Directory,
                                           test::CounterDamage::NoCount};
    Fresh({});
    // Each sale with a card of its own: a card seen just before goes to
    // the host.
    int card = 10;
    const auto swiped = [&]() {
        const std::string account = "49291234567890" + std::to_string(card++);
        return "\"C1\",\"" + account + "\",\"0512%B" + account + "^DOE/JOHN^0512101000000000777?;" +
               account + "=05121011234567890?\",\"1.00\",\"\"";
    };
    ASSERT_EQ(Request(swiped()), "Y01016");
    const std::string counter =
        File(test::SeqFileName("B" + MidText(ProcFetch(MerchantLetters), 1, 1)));
    for (const test::CounterDamage damage : damages) {
        SCOPED_TRACE(test::DamageName(damage));
        const long before = test::CounterCount(test::ReadFile(counter));
        ASSERT_GT(before, 0);
        const size_t approved = Approved();
        test::DamagedCounter damaged(counter, damage);
        EXPECT_EQ(Request(swiped()), "N" + damaged.Answer());
        EXPECT_EQ(Approved(), approved);
        damaged.Repair();
        EXPECT_EQ(LeftText(Request(swiped()), 1), "Y");
        EXPECT_EQ(test::CounterCount(test::ReadFile(counter)), before + 1);
        EXPECT_EQ(Approved(), approved + 1);
    }
    EXPECT_EQ(host_->Messages().size(), 0u) << "a sale went to the host";
}

}  // namespace
