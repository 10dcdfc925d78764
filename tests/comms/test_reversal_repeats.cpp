// What finishes a reversal, the way a shop meets it: a till started by a
// real "I1" sells through D32NXProcess against the ISO 8583 card host of
// tests/peers on loopback TCP, whose reversals draw the answers of a table
// (taken back, a malfunction "96", silence), and the till starts again, or
// sells on after its clock moved. A reversal is finished only when the host
// took it back; once it may have reached the host, every later try is its
// repeat (0401), also after a restart; a try the host did not take back
// comes again after a pause on the monotonic clock, whatever the wall
// clock does; and a clerk's sale, or a start, spends at most one host
// time-out on the records it finds open. At the end the host's ledger holds no approval
// that the batch does not, and the journal is empty. Also the approval of
// unknown outcome of a module without a reversal, shown as money.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comms/comms.h"
#include "comms/host_journal.h"
#include "comms/session.h"
#include "core/engine_reset.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/hosts/fs_host_proc72.h"
#include "support/file_contents.h"
#include "support/iso_host_engine.h"
#include "support/line_wait_clock.h"
#include "support/settings_lines.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kRepeatCard = "\"4111111111111111\",\"3012\"";
std::string RepeatSale(const std::string& amount) {
    return "\"C1\"," + kRepeatCard + ",\"" + amount + "\"";
}
std::string RepeatVoid(const std::string& amount) {
    return "\"C2\"," + kRepeatCard + ",\"" + amount + "\"";
}
const std::string kFinishingStatus = "FINISHING EARLIER TRANSACTIONS AT THE HOST ";

int64_t RepeatCents(const std::string& amount) {
    const size_t dot = amount.find('.');
    return std::stoll(amount.substr(0, dot)) * 100 + std::stoll(amount.substr(dot + 1));
}

// What the engine shows while a request runs: each status text.
std::vector<std::string>* gRepeatStatuses = nullptr;
int RepeatStatus(const char* text) {
    if (gRepeatStatuses != nullptr && text != nullptr) gRepeatStatuses->push_back(text);
    return 0;
}

class ReversalRepeats : public test::IsoHostEngine {
  public:
    platform::Clock& EngineClock() override { return clock_; }

  protected:
    void TearDown() override {
        gRepeatStatuses = nullptr;
        test::IsoHostEngine::TearDown();
    }

    void Host(const std::vector<std::string>& actions, const std::vector<std::string>& reversals) {
        peers::IsoHostOptions options{"default", -1, "raw", "", actions};
        options.reversals = reversals;
        options.ledger = dir.file("ledger.log");
        StartHost(options, "", "2");
    }
    // A request through D32NXProcess; the status texts it showed in shown.
    std::string Ask(const std::string& line, std::vector<std::string>& shown) {
        shown.clear();
        gRepeatStatuses = &shown;
        const std::string answer =
            test::SendRequest(line, reinterpret_cast<void*>(&RepeatStatus)).text;
        gRepeatStatuses = nullptr;
        return answer;
    }
    // A new program's "I1" on the working directory; its status texts in shown.
    void Restart(std::vector<std::string>& shown) {
        StopCloserThread();
        closecom();
        ResetEngineForTests();
        shown.clear();
        gRepeatStatuses = &shown;
        const test::EntryAnswer a = test::SendRequest("\"I1\",\" -E" + dir.path() + "\"",
                                                      reinterpret_cast<void*>(&RepeatStatus));
        gRepeatStatuses = nullptr;
        ASSERT_EQ(a.result, 0) << a.text;
    }
    // The trace number of the sale's authorization.
    std::string TraceOf(const std::string& amount) {
        for (const auto& r : host_->Requests())
            if (r.mti == "0100" && r.fields.count(4) &&
                std::stoll(r.fields.at(4)) == RepeatCents(amount))
                return r.fields.at(11);
        return std::string();
    }
    // The message types the host read for the trace number, from its n-th
    // request on, each read without a deviation.
    std::vector<std::string> MessagesOfTrace(const std::string& trace, size_t from = 0) {
        std::vector<std::string> out;
        const std::vector<peers::IsoHostRequest> all = host_->Requests();
        for (size_t i = from; i < all.size(); ++i) {
            EXPECT_EQ(all[i].check, "ok") << all[i].raw;
            if (all[i].fields.count(11) && all[i].fields.at(11) == trace) out.push_back(all[i].mti);
        }
        return out;
    }
    // How many approvals the host holds after the last request it took.
    int HeldAtTheHost() {
        const std::string ledger = test::ReadFile(dir.file("ledger.log"));
        const size_t at = ledger.rfind("\"held\":");
        return at == std::string::npos ? -1 : std::atoi(ledger.c_str() + at + 7);
    }
    // How often the open batch holds the sale approved.
    int Stored(const std::string& amount) {
        int n = 0;
        BatchFileReader reader("NORVALEV.000", File("NORVALEV.000"));
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "C1" && v[3] == amount && LeftText(v[25], 1) == "A") ++n;
        return n;
    }

    test::LineWaitClock clock_{1046858709};
};

// ---- The table -------------------------------------------------------------------

enum class Road {
    // A sale approved for half its amount, the approval reversed in the
    // sale's own exchange; then `restarts` new starts.
    PartialApproval,
    // A sale approved, then its void; then a new start.
    Void,
    // A sale approved for half its amount whose reversal and repeat drew
    // nothing; the wall clock set back a day, the pause passed on the
    // monotonic clock, and the next sale.
    ClockSetBack,
    // Three sales approved for half, their reversals unanswered; the pause
    // passed, a fourth sale, then a new start.
    OthersOpen,
    // Three sales approved for half, their reversals unanswered; a start
    // the host does not answer, then a start it answers.
    OthersOpenAtStart,
};

struct ReversalCase {
    const char* name;
    Road road;
    std::vector<std::string> actions;    // the host's to the sales, in turn
    std::vector<std::string> reversals;  // the host's to reversals, in turn
    int restarts;
    // What the host read for the first sale's trace number (the void's, on
    // the void's road).
    std::vector<std::string> messages;
    // Approvals the host's ledger holds at the end; none where the host
    // answers for a message its ledger says it holds.
    std::optional<int> held;
};

std::ostream& operator<<(std::ostream& os, const ReversalCase& c) { return os << c.name; }

class ReversalTable : public ReversalRepeats, public ::testing::WithParamInterface<ReversalCase> {};

TEST_P(ReversalTable, AReversalEndsOnlyWhenTheHostTookItBack) {
    const ReversalCase& c = GetParam();
    Host(c.actions, c.reversals);
    StartOrFail("");
    std::vector<std::string> shown;
    std::string trace;
    switch (c.road) {
        case Road::PartialApproval: {
            EXPECT_EQ(LeftText(Ask(RepeatSale("75.00"), shown), 1), "N");
            trace = TraceOf("75.00");
            for (int i = 0; i < c.restarts; ++i) ASSERT_NO_FATAL_FAILURE(Restart(shown));
            break;
        }
        case Road::Void: {
            ASSERT_EQ(LeftText(Ask(RepeatSale("75.00"), shown), 1), "Y");
            const size_t before = host_->Requests().size();
            EXPECT_EQ(LeftText(Ask(RepeatVoid("75.00"), shown), 1), "N");
            ASSERT_GT(host_->Requests().size(), before);
            trace = host_->Requests()[before].fields.at(11);
            for (int i = 0; i < c.restarts; ++i) ASSERT_NO_FATAL_FAILURE(Restart(shown));
            EXPECT_EQ(Stored("75.00"), 0);
            break;
        }
        case Road::ClockSetBack: {
            EXPECT_EQ(LeftText(Ask(RepeatSale("75.00"), shown), 1), "N");
            trace = TraceOf("75.00");
            const size_t before = host_->Requests().size();
            clock_.SetWall(clock_.WallSeconds() - 86400);
            clock_.Advance((journal::kFirstPause + 1) * 1000);
            EXPECT_EQ(LeftText(Ask(RepeatSale("80.00"), shown), 1), "Y");
            // The reversal went before the sale, once.
            EXPECT_EQ(MessagesOfTrace(trace, before).size(), 1u);
            EXPECT_EQ(Stored("80.00"), 1);
            break;
        }
        case Road::OthersOpen: {
            for (const char* amount : {"75.00", "76.00", "77.00"})
                EXPECT_EQ(LeftText(Ask(RepeatSale(amount), shown), 1), "N") << amount;
            trace = TraceOf("75.00");
            ASSERT_EQ(journal::OpenRecords().size(), 3u);
            clock_.Advance((journal::kFirstPause + 1) * 1000);
            const size_t before = host_->Requests().size();
            EXPECT_EQ(LeftText(Ask(RepeatSale("80.00"), shown), 1), "Y");
            // One unanswered reversal of the records left open, then the
            // clerk's own sale; it said what it did meanwhile.
            const std::vector<peers::IsoHostRequest> all = host_->Requests();
            size_t others = 0;
            for (size_t i = before; i < all.size() && all[i].mti != "0100"; ++i)
                others += all[i].mti[1] == '4' ? 1 : 0;
            EXPECT_EQ(others, 1u);
            EXPECT_NE(std::find(shown.begin(), shown.end(), kFinishingStatus + "1 OF 3"),
                      shown.end())
                << ::testing::PrintToString(shown);
            EXPECT_EQ(journal::OpenRecords().size(), 3u);
            // The start finishes the rest and says so, record by record.
            ASSERT_NO_FATAL_FAILURE(Restart(shown));
            for (const char* place : {"1 OF 3", "2 OF 3", "3 OF 3"})
                EXPECT_NE(std::find(shown.begin(), shown.end(), kFinishingStatus + place),
                          shown.end())
                    << place << " " << ::testing::PrintToString(shown);
            EXPECT_EQ(Stored("80.00"), 1);
            break;
        }
        case Road::OthersOpenAtStart: {
            for (const char* amount : {"75.00", "76.00", "77.00"})
                EXPECT_EQ(LeftText(Ask(RepeatSale(amount), shown), 1), "N") << amount;
            trace = TraceOf("75.00");
            ASSERT_EQ(journal::OpenRecords().size(), 3u);
            // The host silent: the start spends one time-out on the records
            // and says what it does; the rest wait.
            const size_t before = host_->Requests().size();
            ASSERT_NO_FATAL_FAILURE(Restart(shown));
            EXPECT_EQ(host_->Requests().size() - before, 1u);
            EXPECT_NE(std::find(shown.begin(), shown.end(), kFinishingStatus + "1 OF 3"),
                      shown.end())
                << ::testing::PrintToString(shown);
            EXPECT_EQ(journal::OpenRecords().size(), 3u);
            // The host answers again: the next start finishes them all.
            ASSERT_NO_FATAL_FAILURE(Restart(shown));
            for (const char* place : {"1 OF 3", "2 OF 3", "3 OF 3"})
                EXPECT_NE(std::find(shown.begin(), shown.end(), kFinishingStatus + place),
                          shown.end())
                    << place << " " << ::testing::PrintToString(shown);
            break;
        }
    }
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(MessagesOfTrace(trace), c.messages);
    const std::vector<journal::Entry> open = journal::OpenRecords();
    EXPECT_TRUE(open.empty()) << open.size() << " records open, the first " << open.front().id;
    if (c.held) EXPECT_EQ(HeldAtTheHost(), *c.held);
    // A further start finds nothing left to send.
    const size_t finished = host_->Requests().size();
    ASSERT_NO_FATAL_FAILURE(Restart(shown));
    EXPECT_EQ(host_->Requests().size(), finished);
}

const std::string kMalfunction = "decline:96:SYSTEM MALFUNCTION";

INSTANTIATE_TEST_SUITE_P(
    Answers, ReversalTable,
    ::testing::Values(
        // The reversal of the sale's own exchange answered "96": the host
        // took nothing back; the next start repeats it.
        ReversalCase{"AMalfunctionAnswerInTheSaleLeavesTheReversalStanding",
                     Road::PartialApproval,
                     {"approve:10:0.5"},
                     {kMalfunction, "approve"},
                     1,
                     {"0100", "0400", "0401"},
                     0},
        // The host answers that it holds no record of the message reversed
        // ("25"): nothing to take back, the record is finished and no
        // repeat follows.
        ReversalCase{"AnAnswerThatTheOriginalIsUnknownFinishesTheReversal",
                     Road::PartialApproval,
                     {"approve:10:0.5"},
                     {"decline:25:NO RECORD OF THE ORIGINAL"},
                     1,
                     {"0100", "0400"},
                     std::nullopt},
        // The reversal and its repeat unanswered; the next start's repeat
        // answered "96", the start after it taken back: every try after the
        // first reversal is its repeat.
        ReversalCase{"TheRecoveryRepeatsAReversalAnsweredWithAMalfunction",
                     Road::PartialApproval,
                     {"approve:10:0.5"},
                     {"silent", "silent", kMalfunction, "approve"},
                     2,
                     {"0100", "0400", "0401", "0401", "0401"},
                     0},
        // A void and its repeat unanswered: the next start sends the void's
        // repeat, never a second void, and takes the sale out once the host
        // took it.
        ReversalCase{"AVoidLeftUnansweredGoesAgainAsItsRepeat",
                     Road::Void,
                     {"approve"},
                     {"silent", "silent", "approve"},
                     1,
                     {"0400", "0401", "0401"},
                     0},
        // A clock set back a day while a reversal waits for its pause.
        ReversalCase{"AWallClockSetBackADayHoldsNoReversalBack",
                     Road::ClockSetBack,
                     {"approve:10:0.5", "approve"},
                     {"silent", "silent", "approve"},
                     0,
                     {"0100", "0400", "0401", "0401"},
                     1},
        // Three records open and a silent host: the fourth sale spends one
        // time-out on them.
        ReversalCase{
            "AClerksSaleSpendsOneTimeOutOnRecordsLeftOpen",
            Road::OthersOpen,
            {"approve:10:0.5", "approve:10:0.5", "approve:10:0.5", "approve"},
            {"silent", "silent", "silent", "silent", "silent", "silent", "silent", "approve"},
            0,
            {"0100", "0400", "0401", "0401", "0401"},
            1},
        // Three records open and a host silent to the start: the start
        // spends one time-out on them, the next start finishes them.
        ReversalCase{
            "AStartSpendsOneTimeOutOnRecordsLeftOpen",
            Road::OthersOpenAtStart,
            {"approve:10:0.5", "approve:10:0.5", "approve:10:0.5"},
            {"silent", "silent", "silent", "silent", "silent", "silent", "silent", "approve"},
            0,
            {"0100", "0400", "0401", "0401", "0401"},
            0}),
    [](const ::testing::TestParamInfo<ReversalCase>& i) { return std::string(i.param.name); });

// ---- What a repeat carries ----------------------------------------------------

// Every message that undoes or repeats a transaction's message (in the
// sale's own exchange and from the journal after a new start) carries what
// the first carried of the transaction: a void its sale's retrieval
// reference and approval code, and each the card range's code, the
// request's first field and the batch number.
struct CarriedCase {
    const char* name;
    Road road;  // Road::Void or Road::PartialApproval
    std::vector<std::string> reversals;
    int restarts;
    std::vector<std::string> messages;  // the x4xx types the host read of the trace
    // Fields of each of them, written out by hand; "" for none.
    std::map<int, std::string> fields;
};

std::ostream& operator<<(std::ostream& os, const CarriedCase& c) { return os << c.name; }

class CarriedTable : public ReversalRepeats, public ::testing::WithParamInterface<CarriedCase> {};

TEST_P(CarriedTable, EveryRepeatCarriesWhatTheFirstMessageCarried) {
    const CarriedCase& c = GetParam();
    Host({c.road == Road::Void ? "approve" : "approve:10:0.5"}, c.reversals);
    StartOrFail("");
    std::vector<std::string> shown;
    ASSERT_EQ(LeftText(Ask(RepeatSale("75.00"), shown), 1), c.road == Road::Void ? "Y" : "N");
    std::string trace = TraceOf("75.00");
    if (c.road == Road::Void) {
        const size_t before = host_->Requests().size();
        EXPECT_EQ(LeftText(Ask(RepeatVoid("75.00"), shown), 1), "N");
        ASSERT_GT(host_->Requests().size(), before);
        trace = host_->Requests()[before].fields.at(11);
    }
    for (int i = 0; i < c.restarts; ++i) ASSERT_NO_FATAL_FAILURE(Restart(shown));
    ASSERT_FALSE(trace.empty());
    std::vector<std::string> types;
    for (const peers::IsoHostRequest& r : host_->Requests()) {
        if (r.mti[1] != '4' || !r.fields.count(11) || r.fields.at(11) != trace) continue;
        types.push_back(r.mti);
        for (const auto& [n, value] : c.fields) {
            const auto got = r.fields.find(n);
            EXPECT_EQ(got == r.fields.end() ? std::string() : got->second, value)
                << r.mti << " #" << types.size() << " field " << n;
        }
    }
    EXPECT_EQ(types, c.messages);
    if (c.restarts > 0) {
        // The host took the sale back by the message that named it.
        EXPECT_TRUE(journal::OpenRecords().empty());
        EXPECT_EQ(HeldAtTheHost(), 0);
        EXPECT_EQ(Stored("75.00"), 0);
    }
}

const std::map<int, std::string> kVoidCarries = {
    {17, "0001"}, {37, "000000000001"},     {38, "A00001"},
    {46, "09"},   {62, "4111111111111111"}, {63, "001"}};
const std::map<int, std::string> kReversalCarries = {
    {17, "0001"}, {37, ""}, {38, ""}, {46, "09"}, {62, "4111111111111111"}, {63, "001"}};

INSTANTIATE_TEST_SUITE_P(Repeats, CarriedTable,
                         ::testing::Values(
                             // The void unanswered: its repeat in its own exchange names the
                             // sale as the void did, though the slot it read it from holds the
                             // no-answer text by then.
                             CarriedCase{"AVoidsRepeatInItsExchangeNamesTheSale",
                                         Road::Void,
                                         {"silent", "silent"},
                                         0,
                                         {"0400", "0401"},
                                         kVoidCarries},
                             // The void and its repeat unanswered: the next start's repeat,
                             // built from the journal, names the sale too, and the host takes it
                             // back.
                             CarriedCase{"AVoidsRepeatAfterARestartNamesTheSale",
                                         Road::Void,
                                         {"silent", "silent", "approve"},
                                         1,
                                         {"0400", "0401", "0401"},
                                         kVoidCarries},
                             // A sale's reversal and its repeat unanswered: the next start's
                             // repeat carries the sale's card range code, first field and batch
                             // number, not the journal's stand-ins.
                             CarriedCase{"AReversalsRepeatAfterARestartCarriesTheSalesValues",
                                         Road::PartialApproval,
                                         {"silent", "silent", "approve"},
                                         1,
                                         {"0400", "0401", "0401"},
                                         kReversalCarries}),
                         [](const ::testing::TestParamInfo<CarriedCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- A module without a reversal -----------------------------------------------

// Processor "r" has no reversal: a sale its host never answered is shown to
// the clerk as an approval of unknown outcome, its amount as money.
class NoReversalModule : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&clock_);
        test::ReplaceLine(
            File("NORVALEX.SET"), 2,
            R"("DEMO STORE","1 MAIN STREET","SPRINGFIELD, IL 62701","555-0100","NORVALE.INB","NORVALE.OTB","2","","N","0","R","0","N","N","","0","N","9999","N","Y","","N","N","N","N")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            R"("VISA","","0","","","0","","","0","","","0","","","","r","r","VISA","HEADER    001000NA","","","")");
    }
    void TearDown() override {
        gRepeatStatuses = nullptr;
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    test::LineWaitClock clock_{1046858709};
    std::unique_ptr<peers::FsHostProc72> host_;
};

TEST_F(NoReversalModule, AnApprovalOfUnknownOutcomeShowsItsAmountAsMoney) {
    host_ = std::make_unique<peers::FsHostProc72>(std::vector<std::string>{"silent"});
    test::ReplaceLine(
        File("NORVALEX.SET"), 10,
        "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
            R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    StartOrFail("");
    std::vector<std::string> shown;
    gRepeatStatuses = &shown;
    const std::string answer =
        test::SendRequest(RepeatSale("62.20"), reinterpret_cast<void*>(&RepeatStatus)).text;
    gRepeatStatuses = nullptr;
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    const std::string expected = "APPROVAL OF UNKNOWN OUTCOME 62.20 ";
    const auto found = std::find_if(shown.begin(), shown.end(), [&](const std::string& t) {
        return t.rfind(expected, 0) == 0 && t.find(" ****1111 ") != std::string::npos;
    });
    EXPECT_NE(found, shown.end()) << ::testing::PrintToString(shown);
    const std::string listed = Request("\"UI\",\"70\"");
    EXPECT_NE(listed.find(expected), std::string::npos) << listed;
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
}

}  // namespace
