// What the journal's own messages leave of the program's other business.
//
// The merchant is module H's, on its card host, a peer on loopback TCP that
// checks every message of H's dialect. Tills are programs of their own, each
// started by its own "I1", every request through D32NXProcess.

#include <memory>
#include <string>
#include <vector>

#include "comms/host_journal.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "support/file_contents.h"
#include "support/gh_merchant.h"
#include "support/iso_host_engine.h"
#include "support/messages_seen.h"
#include "support/settings_lines.h"
#include "support/till_processes.h"

namespace journal_neighbours {

using namespace nvx;
using test::Till;

std::string SaleMc(const std::string& amount) {
    return R"("C1","5555555555554444","1230",")" + amount + "\"";
}
std::string VoidMc(const std::string& amount) {
    return R"("C2","5555555555554444","1230",")" + amount + "\"";
}


// "#fast": the till's clock goes ten times the wall's pace, as the test's
// engine's does.
void TillOrder(const std::string& line) {
    if (line == "#fast") {
        static peers::FastClock clock(10);
        platform::SetClock(&clock);
    }
}

class JournalNeighbours : public test::IsoHostEngine {
  public:
    platform::Clock& EngineClock() override { return fast_; }

  protected:
    void TearDown() override {
        floor_.reset();
        test::IsoHostEngine::TearDown();
    }

    // H's host answering its reversals as reversals and its other messages
    // as actions, each in turn, and the merchants of the demonstration's
    // first entries made H merchants of processor "^" whose host it is.
    void Host(const std::vector<std::string>& actions, const std::vector<std::string>& reversals,
              const std::string& floorH = "00000") {
        peers::IsoHostOptions options{"packed-h", -1, "stx-status", "raw", actions};
        options.reversals = reversals;
        StartHost(options, "", "2");
        test::gh::UseMerchants(File("NORVALEX.SET"), test::gh::SetupH(floorH));
    }

    test::TillFloor& Floor() {
        if (!floor_) {
            floor_ = std::make_unique<test::TillFloor>(dir.path(), dir.path(), "host.log");
            floor_->SetOrders(&TillOrder);
        }
        return *floor_;
    }
    Till& StartedTill(std::vector<std::string> orders = {}) {
        orders.insert(orders.begin(), "#fast");
        return Floor().Start(orders);
    }
    std::string Ask(Till& t, const std::string& line) {
        return test::AnswerText(Floor().Ask(t, line));
    }

    // Each message the host read, as its type and amount ("0200 7500").
    std::vector<std::string> Seen() { return test::MessagesSeen(host_->Requests()); }

    peers::FastClock fast_{10};
    std::unique_ptr<test::TillFloor> floor_;
};

// ---- The module's word on its copy is for one message -------------------------------

// H approves a domestic debit card of its range under 50.00 without the host,
// having kept a copy of the message it then never sends. The till's next
// request, a void of an earlier sale that the host leaves unanswered, is
// recorded for the journal to repeat (a void is completed, never undone):
// the module's word that its copy undoes the message it kept was the local
// approval's, not the void's. It used to pass to the void, whose record was
// then left to a copy the module never kept of it, and shown to the clerk as
// of unknown outcome.
TEST_F(JournalNeighbours, ALocalApprovalLeavesTheNextMessageToTheJournal) {
    Host({"approve"}, {"silent", "silent", "silent"}, "00050");
    std::string bins = test::ReadFile(File("NORVALEX.BIN"));
    bins +=
        "\"BT\",\"Girocard\",\"GIROCARD\",\"MC\",\"33\",\"01\",\"00\",\"0\",\"C\",\"D\","
        "\"0\",\"5612\",\"5612999999999999\",\"GIROCARD\",\"50\",\"50\",\"5\",\"\"\r\n";
    test::WriteFile(File("NORVALEX.BIN"), bins);
    Till& till = StartedTill();
    EXPECT_EQ(LeftText(Ask(till, SaleMc("60.00")), 1), "Y");
    EXPECT_EQ(LeftText(Ask(till, test::gh::OfflineSaleLine("11.00")), 1), "Y");
    const std::string unanswered = Ask(till, VoidMc("60.00"));
    EXPECT_NE(LeftText(unanswered, 1), "Y") << unanswered;

    EXPECT_EQ(Seen(), (std::vector<std::string>{"0200 6000", "0400 6000"}));
    std::vector<std::string> open;
    for (const journal::Entry& e : journal::OpenRecords())
        open.push_back(e.amount + " " + static_cast<char>(e.road) + " " +
                       static_cast<char>(e.state));
    EXPECT_EQ(open, std::vector<std::string>{"6000 M S"});
}

}  // namespace journal_neighbours
