// Messages joined on one connection the way a shop meets them: tills
// (programs of their own, each started by its own "I1", every request
// through D32NXProcess) on one working directory whose first merchant is a
// Visa-format merchant of code v that starts in offline mode and keeps its
// line open ("B"). Its sales are kept in the inbound file, and the batch
// transmit ("BT") sends them on one connection that answers several at
// once: each message carries the joined mark in its header and waits for
// its answer in the saved-request ring with its journal record, and the
// ring calls for the line's replies with the header alone. The checking
// Visa host reads the mark against the merchant's settings and keeps its
// ledger.
//
// A till is killed in the middle of the transmit; the next start (another
// program's "I1") finishes each record: whatever the host approved stands
// in the books exactly once or, where the till never heard the answer and
// the module has no reversal, is shown to the clerk as of unknown outcome;
// nothing is lost, nothing doubled, and a start after it finds nothing left.
// The next till then runs the transmit again: it sends what never left,
// never a record whose message the start stored or showed to the clerk.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comms/host_journal.h"
#include "hosts_visa/visa_acceptance.h"
#include "peers/hosts/visa/visa_host.h"
#include "support/file_contents.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "support/till_processes.h"
#include "txn/batch_line.h"

namespace joined_roads {

using namespace nvx;

const std::string kLogName = "visa-host.log";

// A keyed sale of the mail-order form (name, card, expiry, amount, value,
// postal code).
std::string Sale(const std::string& amount) {
    return "\"C1\",\"<CMN>JOHN DOE\",\"4111111111111111\",\"3012\",\"" + amount +
           "\",\"123\",\"62701\"";
}

// The host's amount field of a sale ("7500" for 75.00).
std::string HostAmount(const std::string& amount) {
    std::string digits;
    for (char c : amount)
        if (c != '.') digits += c;
    return digits;
}

struct Row {
    const char* name;
    const char* second;   // the host's action for the second sale
    bool killAtStore;     // killed once the first approval is in hand, before it is stored
    size_t hostApproved;  // the sales the host approved
    // The sales the clerk is shown as of unknown outcome after the next start.
    size_t unknownAfter;
    // The sale the next till's transmit sends (the host's amount; none: "").
    const char* sentByNextRun;
    // The clerk acknowledges the approvals of unknown outcome before the
    // transmit runs: that decides nothing about sending them again.
    bool acknowledged;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class JoinedRoads : public test::StartedEngine, public ::testing::WithParamInterface<Row> {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        ASSERT_TRUE(test::visa::UseVisaFixture(dir.path(), "mail_order"));
        ASSERT_TRUE(test::visa::UseMailOrderForms(File("NORVALEX.REC")));
        using test::fsy::SetSettingsValue;
        // The store starts in offline mode ...
        ASSERT_TRUE(SetSettingsValue(File("NORVALEX.SET"), 2, 13, "Y"));
        // ... and keeps the host's line open ("B").
        ASSERT_TRUE(SetSettingsValue(File("NORVALEX.SET"), 17, 5, "B"));
    }
    void TearDown() override {
        floor_.reset();
        if (host_) EXPECT_EQ(host_->DeviationCount(), 0) << Deviations();
        host_.reset();
        StartedEngine::TearDown();
    }

    // The tills are forked before the host's thread runs: a process forked
    // while another thread holds the allocator's lock would wait for it.
    void StartHost(const std::vector<std::string>& script) {
        floor_ = std::make_unique<test::TillFloor>(dir.path(), dir.path(), kLogName);
        floor_->describe = [this] { return Seen(); };
        first_ = &floor_->Fork();
        next_ = &floor_->Fork();
        last_ = &floor_->Fork();
        peers::VisaMerchant m = test::visa::PeerMerchant();
        // Offline mode with the line kept open: the header says the request
        // joins a connection that answers several.
        m.headerChar2 = '4';
        host_ = std::make_unique<peers::VisaHost>(m, script);
        host_->LogTo(File(kLogName));
        host_->ServeTcp();
        ASSERT_TRUE(test::visa::SwitchFirstMerchant(
            File("NORVALEX.SET"), "v", "TCP1~127.0.0.1:" + std::to_string(host_->port())));
    }
    std::string Seen() {
        std::string out;
        for (const auto& r : host_->Requests())
            out += r.kind + ":" + r.amount + ":" + r.action + " ";
        return out;
    }
    std::string Deviations() {
        std::string out;
        for (const auto& d : host_->Deviations())
            out += d.message + " " + d.field + ": expected " + d.expected + ", got " +
                   test::visa::Shown(d.got) + "\n";
        return out;
    }
    // The host's ledger: each sale (sequence and amount) it approved, once
    // however often it was asked, whether its answer went out or not.
    std::map<std::string, int> Ledger() {
        std::map<std::string, std::string> bySequence;
        for (const auto& r : host_->Requests())
            if (r.kind == "credit" && r.deviations == 0 &&
                (r.action.rfind("approve", 0) == 0 || r.action.rfind("lost", 0) == 0))
                bySequence[r.sequence] = r.amount;
        std::map<std::string, int> out;
        for (const auto& [sequence, amount] : bySequence) ++out[amount];
        return out;
    }
    size_t SalesAsked(const std::string& amount) {
        size_t n = 0;
        for (const auto& r : host_->Requests()) n += r.kind == "credit" && r.amount == amount;
        return n;
    }
    // The books: each approved sale of the letters' open batches, by the
    // host's amount.
    std::map<std::string, int> Books() {
        std::map<std::string, int> out;
        for (const auto& [name, text] : BatchFiles()) {
            BatchFileReader reader(name, File(name));
            BatchValues v;
            while (reader.Next(v, true))
                if (v.size() > 25 && v[0] == "C1" && LeftText(v[25], 1) == "A")
                    ++out[HostAmount(v[4])];
        }
        return out;
    }
    // The records the journal file holds open (an S line and no C line of
    // its id after it), and which of those are of unknown outcome (U).
    std::map<std::string, bool> OpenInJournal() const {
        std::map<std::string, bool> open;
        for (const std::string& line :
             test::TextLines(test::ReadFile(File(journal::kJournalName)))) {
            const size_t bar = line.find('|', 2);
            if (line.size() < 3 || line[1] != '|' || bar == std::string::npos) continue;
            const std::string id = line.substr(2, bar - 2);
            if (line[0] == 'S') open[id] = false;
            if (line[0] == 'U' && open.count(id)) open[id] = true;
            if (line[0] == 'C') open.erase(id);
        }
        return open;
    }

    std::unique_ptr<test::TillFloor> floor_;
    std::unique_ptr<peers::VisaHost> host_;
    test::Till* first_ = nullptr;
    test::Till* next_ = nullptr;
    test::Till* last_ = nullptr;
};

TEST_P(JoinedRoads, WhatTheHostApprovedStandsOnceInTheBooksOrIsShownToTheClerk) {
    const Row& row = GetParam();
    // The host would approve whatever it is asked after that: a record sent
    // again would stand twice in its ledger.
    StartHost({"approve:111111", row.second, "approve:333333", "approve:444444"});
    test::TillFloor& floor = *floor_;
    test::Till& first = *first_;
    EXPECT_EQ(floor.Ask(first, floor.StartLine()).substr(0, 2), "0 ");
    // Offline: the sales are kept for the transmit.
    for (const char* amount : {"75.00", "76.00"}) {
        const std::string a = test::AnswerText(floor.Ask(first, Sale(amount)));
        ASSERT_EQ(a.substr(0, 1), "Y") << amount << ": " << a;
    }
    ASSERT_TRUE(host_->Requests().empty()) << Seen();

    if (row.killAtStore) first.Order("#kill store");
    first.Send("\"BT\"");
    if (row.killAtStore) {
        // Killed with the first approval in hand, before it is stored.
        ASSERT_TRUE(floor.AwaitEnd(first)) << Seen();
    } else {
        // Killed once the host holds the second sale.
        ASSERT_TRUE(floor.Await([&] { return SalesAsked(HostAmount("76.00")) > 0; })) << Seen();
        floor.Kill(first);
    }
    // Every request went out joined.
    ASSERT_FALSE(host_->Requests().empty());
    for (const auto& r : host_->Requests()) EXPECT_EQ(r.header.substr(1, 1), "4") << r.kind;

    // The next start (another program's) finishes what the journal holds.
    test::Till& next = *next_;
    const std::string started = floor.Ask(next, floor.StartLine());
    EXPECT_EQ(next.lastResult, 0) << started;

    // Nothing doubled: each approval of the host stands at most once in the
    // books, and the books hold nothing the host did not approve.
    const std::map<std::string, int> ledger = Ledger();
    const std::map<std::string, int> books = Books();
    EXPECT_EQ(ledger.size(), row.hostApproved) << Seen();
    for (const auto& [amount, times] : ledger) EXPECT_EQ(times, 1) << amount << " " << Seen();
    for (const auto& [amount, times] : books) {
        EXPECT_EQ(times, 1) << amount << " " << Seen();
        EXPECT_EQ(ledger.count(amount), 1u) << amount;
    }
    // Nothing lost: what the host approved and the books do not hold stands
    // in the journal, shown to the clerk as of unknown outcome (the module
    // has no reversal); nothing else stays open.
    std::vector<std::string> missing;
    for (const auto& [amount, times] : ledger)
        if (!books.count(amount)) missing.push_back(amount);
    const std::map<std::string, bool> open = OpenInJournal();
    size_t unknown = 0;
    for (const auto& [id, isUnknown] : open) unknown += isUnknown ? 1 : 0;
    EXPECT_EQ(unknown, missing.size()) << Seen();
    EXPECT_EQ(unknown, row.unknownAfter) << Seen();
    EXPECT_EQ(open.size(), unknown) << Seen();
    for (const std::string& amount : missing) {
        bool shown = false;
        for (const std::string& s : next.statuses)
            shown = shown || (s.find("UNKNOWN OUTCOME") != std::string::npos &&
                              s.find(amount.substr(0, amount.size() - 2) + "." +
                                     amount.substr(amount.size() - 2)) != std::string::npos);
        EXPECT_TRUE(shown) << amount << " not shown to the clerk";
    }
    std::map<std::string, bool> openAfter = open;
    if (row.acknowledged)
        for (const auto& [id, isUnknown] : open)
            if (isUnknown) {
                EXPECT_EQ(test::AnswerText(floor.Ask(next, "\"UI\",\"70\",\"" + id + "\"")),
                          "YACKNOWLEDGED " + id);
                openAfter.erase(id);
            }
    // The transmit run again: what the start decided (stored, or shown as of
    // unknown outcome) is never sent again; what never left goes once.
    std::map<std::string, size_t> askedBefore;
    for (const char* amount : {"7500", "7600"}) askedBefore[amount] = SalesAsked(amount);
    const std::string ran = test::AnswerText(floor.Ask(next, "\"BT\""));
    for (const char* amount : {"7500", "7600"})
        EXPECT_EQ(SalesAsked(amount) - askedBefore[amount],
                  std::string(row.sentByNextRun) == amount ? 1u : 0u)
            << amount << " " << ran << " " << Seen();
    const std::map<std::string, int> ledgerAfterRun = Ledger();
    const std::map<std::string, int> booksAfterRun = Books();
    for (const char* amount : {"7500", "7600"}) {
        EXPECT_EQ(ledgerAfterRun.count(amount), 1u) << amount << " " << Seen();
        EXPECT_EQ(booksAfterRun.count(amount),
                  missing.end() == std::find(missing.begin(), missing.end(), amount) ? 1u : 0u)
            << amount;
    }
    for (const auto& [amount, times] : ledgerAfterRun)
        EXPECT_EQ(times, 1) << amount << " " << Seen();
    for (const auto& [amount, times] : booksAfterRun)
        EXPECT_EQ(times, 1) << amount << " " << Seen();
    // The run's answer names each record it left to the clerk, and why.
    for (const auto& [id, isUnknown] : openAfter)
        if (isUnknown) EXPECT_NE(ran.find(id + " UNKNOWN OUTCOME"), std::string::npos) << ran;
    const std::map<std::string, int> books2 = Books();

    // A start after it finds nothing more to do.
    floor.Kill(next);
    EXPECT_EQ(floor.Ask(*last_, floor.StartLine()).substr(0, 2), "0 ");
    EXPECT_EQ(OpenInJournal(), openAfter);
    EXPECT_EQ(Books(), books2);
}

// A host that answers a joined request only after a while: the transmit
// calls for the replies until the answer comes, and each sale it sends
// stands once in the books. Calling without waiting, a till asked a host on
// a fast line for its replies hundreds of times in a few milliseconds and
// gave the run up before the host had answered.
using JoinedLine = JoinedRoads;
TEST_F(JoinedLine, AnAnswerThatComesLateIsCalledForUntilItComes) {
    StartHost({"late:400", "approve:222222"});
    test::Till& first = *first_;
    EXPECT_EQ(floor_->Ask(first, floor_->StartLine()).substr(0, 2), "0 ");
    for (const char* amount : {"75.00", "76.00"}) {
        const std::string a = test::AnswerText(floor_->Ask(first, Sale(amount)));
        ASSERT_EQ(a.substr(0, 1), "Y") << amount << ": " << a;
    }
    const std::string ran = test::AnswerText(floor_->Ask(first, "\"BT\""));
    EXPECT_EQ(SalesAsked("7500"), 1u) << ran << " " << Seen();
    EXPECT_EQ(SalesAsked("7600"), 1u) << ran << " " << Seen();
    const std::map<std::string, int> books = Books();
    EXPECT_EQ(books, (std::map<std::string, int>{{"7500", 1}, {"7600", 1}})) << ran << " " << Seen();
    EXPECT_TRUE(OpenInJournal().empty()) << ran;
}

const Row kRows[] = {
    // The host approves both; the till dies with the first approval in
    // hand, before it is stored: the next start stores it, once.
    {"ApprovalInHand", "approve:222222", true, 1, 0, "7600", false},
    // The host approves the second sale and its answer never comes: the
    // next start shows it to the clerk.
    {"AnswerLost", "lost:222222", false, 2, 1, "", false},
    // The same, the clerk having acknowledged it before the transmit runs.
    {"AnswerLostAcknowledged", "lost:222222", false, 2, 1, "", true},
};
INSTANTIATE_TEST_SUITE_P(Kills, JoinedRoads, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace joined_roads
