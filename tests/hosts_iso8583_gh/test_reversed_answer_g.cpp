// A G merchant's sale whose answer the host holds and the till must not
// keep, the way a shop meets it: a till started by "I1" sells through
// D32NXProcess against the ISO 8583 card host of tests/peers (its G dialect,
// on loopback TCP, keeping a ledger of what it holds); the host approves the
// sale and the batch is taken away just as the approval's record is
// written, or the host approves only part of the amount. The answer is
// reversed under the sale's own trace number, and the sale never goes again.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "comms/comms.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "support/file_contents.h"
#include "support/gh_merchant.h"
#include "support/iso_host_engine.h"
#include "support/messages_seen.h"
#include "support/settings_lines.h"
#include "txn/batch_line.h"

namespace gh_reversed_answer {

using namespace nvx;

std::string SaleLine(const std::string& amount) {
    return R"("C1","4111111111111111","1230",")" + amount + "\"";
}

// The batch is taken away (a directory stands under its name) when the
// approval's record is about to be written, and put back afterwards.
std::string gBatchAway;
void TakeBatchAway() {
    SetStoreStepHook(nullptr);
    gBatchAway = BatchDataPath(ProcFetch(BatchFileName));
    std::filesystem::rename(gBatchAway, gBatchAway + ".away");
    std::filesystem::create_directory(gBatchAway);
}
void PutBatchBack() {
    if (gBatchAway.empty()) return;
    std::filesystem::remove(gBatchAway);
    std::filesystem::rename(gBatchAway + ".away", gBatchAway);
    gBatchAway.clear();
}

class ReversedAnswerG : public test::IsoHostEngine {
  public:
    platform::Clock& EngineClock() override { return fast_; }

  protected:
    void TearDown() override {
        SetStoreStepHook(nullptr);
        PutBatchBack();
        test::IsoHostEngine::TearDown();
    }

    // The G card host, answering the first sale as told, approving every
    // later one and answering reversals as listed, and the demonstration's
    // first merchants made G merchants of processor "^" whose host it is.
    void Host(const std::string& sale, const std::vector<std::string>& reversals) {
        peers::IsoHostOptions options{"packed-g", -1, "raw", "raw", {sale, "approve"}};
        options.reversals = reversals;
        options.ledger = File("ledger.log");
        StartHost(options, "", "2");
        test::gh::UseMerchants(File("NORVALEX.SET"), test::gh::kSetupG);
    }

    // Each message the host read: its type, amount and trace number
    // ("0100 7500 000012").
    std::vector<std::string> Seen() { return test::MessagesSeen(host_->Requests(), true); }

    // How many approvals the host holds after the last request it took.
    int HeldAtTheHost() {
        const std::string ledger = test::ReadFile(File("ledger.log"));
        const size_t at = ledger.rfind("\"held\":");
        return at == std::string::npos ? 0 : std::atoi(ledger.c_str() + at + 7);
    }


    peers::FastClock fast_{10};
};

// How the host answers the sale and its reversals (a sale "approve" is one
// the batch cannot take), what the clerk is told, what the host read of the
// sale (each message's type, up to the next sale's own), and how many
// approvals it holds between the two sales.
struct AnswerRow {
    const char* name;
    const char* sale;
    std::vector<std::string> reversals;
    const char* answer;
    std::vector<std::string> messages;
    int heldBetween;
};
void PrintTo(const AnswerRow& row, std::ostream* os) { *os << row.name; }
const char* const kNotStored = "NAPPROVED BUT NOT STORED IN BATCH NORVALEV.000";
const AnswerRow kAnswerRows[] = {
    {"NotStoredReversalTakenBack", "approve", {"approve"}, kNotStored, {"0100", "0400"}, 0},
    // The reversal and its repeat unanswered: after the network check the
    // reversal goes again as its repeat, never the sale.
    {"NotStoredTakenBackAfterTheNetworkCheck",
     "approve",
     {"silent", "silent", "approve"},
     kNotStored,
     {"0100", "0400", "0401", "0800", "0401"},
     0},
    // Unanswered again: the exchange ends after one more network check; the
    // copy stands, and the next sale reverses it before it goes.
    {"NotStoredNeverAnswered",
     "approve",
     {"silent", "silent", "silent", "approve"},
     kNotStored,
     {"0100", "0400", "0401", "0800", "0401", "0800", "0400"},
     1},
    // A partial approval refused takes the same road.
    {"PartialApprovalTakenBackAfterTheNetworkCheck",
     "approve:10:0.5",
     {"silent", "silent", "approve"},
     "NPARTIAL APPROVAL 37.50 REFUSED",
     {"0100", "0400", "0401", "0800", "0401"},
     0},
};

class ReversedAnswer : public ReversedAnswerG, public ::testing::WithParamInterface<AnswerRow> {};

// The clerk is told what became of the sale, and its answer is reversed
// under the sale's own trace number, the reversal repeated as long as the
// module repeats one. The sale goes to the host once; the host never holds
// a second approval of it, and once the next sale is answered it holds that
// sale's approval alone. The module used to send an approval the batch
// could not take again as its repeat, then a reversal under a trace number
// of its own that the host could not match (the host kept the approval, and
// the module dropped its copy); and once a reversal and its repeat went
// unanswered, it sent the sale again after the network check as a new
// request under a new trace number, approved once more in every round.
TEST_P(ReversedAnswer, IsReversedUnderTheSalesTraceAndTheSaleGoesOnce) {
    const AnswerRow& row = GetParam();
    Host(row.sale, row.reversals);
    StartOrFail("");
    if (std::string(row.sale) == "approve") SetStoreStepHook(&TakeBatchAway);
    const std::string first = Request(SaleLine("75.00"));
    SetStoreStepHook(nullptr);
    PutBatchBack();
    const std::vector<std::string> before = Seen();
    const int heldBefore = HeldAtTheHost();
    const std::string second = Request(SaleLine("80.00"));
    std::string read;
    for (const std::string& m : Seen()) read += m + ", ";
    SCOPED_TRACE("the host read " + read + "the till answered " + first + " and " + second);

    EXPECT_EQ(first, row.answer);
    EXPECT_EQ(LeftText(second, 1), "Y");
    ASSERT_FALSE(before.empty());
    const std::string trace = before.front().substr(before.front().rfind(' ') + 1);
    std::vector<std::string> sale;
    for (const std::string& m : Seen()) {
        if (m.find(" 8000 ") != std::string::npos) continue;
        sale.push_back(m.substr(0, 4));
        // Every message of the sale carries its trace number (the network
        // check the module's current number).
        if (m.find(" 7500 ") != std::string::npos) EXPECT_EQ(m, sale.back() + " 7500 " + trace);
    }
    EXPECT_EQ(sale, row.messages);
    // Before the next sale the host holds the approval only while its
    // reversal stands, and never twice.
    EXPECT_EQ(heldBefore, row.heldBetween);
    EXPECT_EQ(HeldAtTheHost(), 1);
    EXPECT_EQ(ApprovedSales("75.00"), 0);
    EXPECT_EQ(ApprovedSales("80.00"), 1);
    EXPECT_EQ(test::ReadFile(File("NORVALEX.REV")), "");
}

INSTANTIATE_TEST_SUITE_P(G, ReversedAnswer, ::testing::ValuesIn(kAnswerRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace gh_reversed_answer
