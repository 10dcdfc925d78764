// The files the G/Z and H modules share with every program on a working
// directory, the way a shop meets them: tills (processes of their own, each
// started by its own "I1", every request through D32NXProcess) sell to a G
// or H merchant against the ISO 8583 card host of tests/peers, which checks
// each message of the G or H dialect, on loopback TCP. A till is killed with
// the approval in hand, meets a batch that cannot take the approval, sells
// while another till's sale is with the host, sends its offline sales while
// another till sends them too, or runs the batch delete while another till's
// sale is in flight. Whatever the host took of a sale stands in the batch or
// is reversed; no till reverses a sale another till has in flight; no
// offline sale is sent twice.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "comms/comms.h"
#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/iso8583_gh/variant_h.h"
#include "peers/fast_clock.h"
#include "support/gh_merchant.h"
#include "support/iso_host_engine.h"
#include "support/messages_seen.h"
#include "support/settings_lines.h"
#include "support/till_processes.h"
#include "txn/batch_line.h"

namespace gh_shared_files {

using namespace nvx;
using test::Till;

std::string SaleLine(const std::string& amount) {
    return R"("C1","4111111111111111","1230",")" + amount + "\"";
}


int64_t Cents(const std::string& amount) {
    const size_t dot = amount.find('.');
    return std::stoll(amount.substr(0, dot)) * 100 + std::stoll(amount.substr(dot + 1));
}

// ---- The tills' own orders -----------------------------------------------------------
//
// "#fast": the till's clock goes ten times the wall's pace, as the test's
// engine's does. "#kill answered": the till is killed once the module has
// taken the host's approval, before the journal holds it. "#stop upload":
// the till stops ("P 1") once it has begun to send its offline file, until
// "go". "#batch gone at store": when the approval's record is about to be
// written, the batch is taken away (a directory stands under its name);
// "#batch back" puts it back.

ProcessorModule gFamily = nullptr;
bool gKillAnswered = false;
bool gStopAtUpload = false;
std::string gBatchAway;

void WatchedFamily() {
    gFamily();
    if (ProcFetchNum(OpCode) != ModuleOp::NextMessageBody) return;
    if (gKillAnswered && ProcFetchNum(AuthorizeOKStore) != 0 && ProcFetch(ResultText).empty())
        ::kill(::getpid(), SIGKILL);
    if (gStopAtUpload && hv::State().offlineFile != 0) {
        gStopAtUpload = false;
        test::TillSays("P 1");
        for (std::string line; test::TillHears(line) && line != "go";) {
        }
    }
}

void WatchFamily() {
    if (gFamily == nullptr) gFamily = RegisterProcessorModule('^', &WatchedFamily);
}

void TakeBatchAway() {
    SetStoreStepHook(nullptr);
    gBatchAway = BatchDataPath(ProcFetch(BatchFileName));
    std::filesystem::rename(gBatchAway, gBatchAway + ".away");
    std::filesystem::create_directory(gBatchAway);
}

void GhTillOrder(const std::string& line) {
    if (line == "#fast") {
        static peers::FastClock clock(10);
        platform::SetClock(&clock);
    } else if (line == "#kill answered") {
        WatchFamily();
        gKillAnswered = true;
    } else if (line == "#stop upload") {
        WatchFamily();
        gStopAtUpload = true;
    } else if (line == "#batch gone at store") {
        SetStoreStepHook(&TakeBatchAway);
    } else if (line == "#batch back") {
        std::filesystem::remove(gBatchAway);
        std::filesystem::rename(gBatchAway + ".away", gBatchAway);
    }
}

// ---- The floor -----------------------------------------------------------------------

class GhSharedFiles : public test::IsoHostEngine {
  public:
    platform::Clock& EngineClock() override { return fast_; }

  protected:
    void TearDown() override {
        floor_.reset();
        test::IsoHostEngine::TearDown();
    }

    // The card host of the merchant's variant ('G' or 'H'), and the
    // merchant of the demonstration's first entry made a G or H merchant of
    // processor "^" whose host it is.
    void Host(char variant, const std::vector<std::string>& actions,
              const std::vector<std::string>& reversals = {}, bool control = false,
              const std::string& floorH = "00000", const std::string& timeout = "2") {
        peers::IsoHostOptions options{variant == 'H' ? "packed-h" : "packed-g", -1,
                                      variant == 'H' ? "stx-status" : "raw", "raw", actions};
        options.reversals = reversals;
        options.control = control;
        StartHost(options, "", timeout);
        test::gh::UseMerchants(File("NORVALEX.SET"),
                               variant == 'H' ? test::gh::SetupH(floorH) : test::gh::kSetupG);
    }

    test::TillFloor& Floor() {
        if (!floor_) {
            floor_ = std::make_unique<test::TillFloor>(dir.path(), dir.path(), "host.log");
            floor_->SetOrders(&GhTillOrder);
            floor_->describe = [this] {
                std::string seen;
                for (const auto& r : host_->Requests()) seen += r.mti + " ";
                return "the host read " + seen;
            };
        }
        return *floor_;
    }
    // A till started by its own "I1", given the orders; its clock fast,
    // unless it is to wait for an answer the host holds back (on the wall's
    // own clock, the host's time-out long).
    Till& StartedTill(std::vector<std::string> orders = {}, bool fast = true) {
        if (fast) orders.insert(orders.begin(), "#fast");
        return Floor().Start(orders);
    }
    std::string Answer(Till& t) { return test::AnswerText(Floor().Answer(t)); }
    std::string Ask(Till& t, const std::string& line) {
        return test::AnswerText(Floor().Ask(t, line));
    }

    // Each message the host read, as its type and amount ("0100 7500").
    std::vector<std::string> Seen() { return test::MessagesSeen(host_->Requests()); }
    std::string Sale(char variant) const { return variant == 'H' ? "0200" : "0100"; }

    // The status letters of the sale's records in the batch files, in
    // their order ("A" approved, "N" not).
    std::string Records(const std::string& amount) {
        std::string letters;
        for (const auto& [name, text] : BatchFiles()) {
            BatchFileReader reader(name, File(name));
            BatchValues v;
            while (reader.Next(v, true))
                if (v.size() > 25 && v[0] == "C1" && v[3] == amount) letters += LeftText(v[25], 1);
        }
        return letters;
    }
    // The copies of requests the reversal file holds (of the amount, when
    // one is named).
    size_t Copies(const std::string& amount = "") {
        size_t n = 0;
        for (const std::string& line : test::TextLines(test::ReadFile(File("NORVALEX.REV")))) {
            BatchValues v;
            if (ParseBatchLine(line, v) && v.size() == static_cast<size_t>(kBatchMainValues) &&
                (amount.empty() || v[3] == amount))
                ++n;
        }
        return n;
    }

    peers::FastClock fast_{10};
    std::unique_ptr<test::TillFloor> floor_;
};

// ---- The module's copy stands until the result is stored -----------------------------

class KeptReversalCopy : public GhSharedFiles, public ::testing::WithParamInterface<char> {};

// The till is killed once the module has the host's approval in hand, before
// the journal holds it: the next till starts and sells, and the host hears
// the reversal of the first sale before the second; the batch never holds
// the first. The module used to drop its copy as soon as the host answered,
// and the journal cleared the record of a module's copy whatever stood.
TEST_P(KeptReversalCopy, ATillKilledWithTheApprovalInHandHasItsSaleReversed) {
    const char variant = GetParam();
    Host(variant, {"approve"});
    Till& killed = StartedTill({"#kill answered"});
    killed.Send(SaleLine("75.00"));
    EXPECT_TRUE(Floor().AwaitEnd(killed));
    Till& next = StartedTill();
    EXPECT_EQ(LeftText(Ask(next, SaleLine("80.00")), 1), "Y");
    EXPECT_EQ(Seen(), (std::vector<std::string>{Sale(variant) + " 7500", "0400 7500",
                                                Sale(variant) + " 8000"}));
    EXPECT_EQ(ApprovedSales("75.00"), 0);
    EXPECT_EQ(ApprovedSales("80.00"), 1);
    EXPECT_EQ(Copies(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, KeptReversalCopy, ::testing::Values('G', 'H'),
                         [](const auto& info) { return std::string(1, info.param); });

// ---- Only a reversal taken back drops the copy --------------------------------------

// How the host answers every reversal, and whether that answer ends it: "00"
// takes it back and "25" names the original unknown to the host; a
// malfunction, a refusal, no answer or an answer to another message leaves
// the cardholder's money held.
struct ReversalAnswerRow {
    const char* name;
    const char* action;
    bool ends;
};
const ReversalAnswerRow kReversalAnswers[] = {
    {"TakenBack", "approve", true},
    {"OriginalUnknown", "decline:25:UNKNOWN", true},
    {"Malfunction", "decline:96:MALFUNCTION", false},
    {"Refused", "decline:05:REFUSED", false},
    {"NoAnswer", "silent", false},
    // An approval that carries another trace number answers another
    // message: the reversal is not answered at all.
    {"AnotherTrace", "trace", false},
};

class ReversalAnswer : public GhSharedFiles,
                       public ::testing::WithParamInterface<std::tuple<char, ReversalAnswerRow>> {};

// The till is killed with the approval in hand; the next till's two sales
// each begin with the reversal of the first sale's kept copy. An answer that
// ends the reversal drops the copy, and nothing of the first sale goes
// again; any other leaves the copy in the reversal file and the reversal is
// sent again. The modules used to drop the copy on any answer but the few
// that start a network-management exchange, a refusal ("05") among them.
TEST_P(ReversalAnswer, OnlyAnAnswerThatEndsTheReversalDropsTheCopy) {
    const auto& [variant, row] = GetParam();
    Host(variant, {"approve"}, {row.action});
    Till& killed = StartedTill({"#kill answered"});
    killed.Send(SaleLine("75.00"));
    EXPECT_TRUE(Floor().AwaitEnd(killed));
    Till& next = StartedTill();
    const std::string second = Ask(next, SaleLine("80.00"));
    const std::string third = Ask(next, SaleLine("85.00"));
    const std::vector<std::string> seen = Seen();
    const auto count = [&](const std::string& message) {
        return std::count(seen.begin(), seen.end(), message);
    };
    const long reversals = count("0400 7500") + count("0401 7500");
    std::string read;
    for (const std::string& m : seen) read += m + ", ";
    SCOPED_TRACE("the host read " + read + "; the till answered " + second + " and " + third +
                 "; the batch holds 75.00 [" + Records("75.00") + "], 80.00 [" + Records("80.00") +
                 "], 85.00 [" + Records("85.00") + "]");
    if (row.ends) {
        EXPECT_EQ(reversals, 1);
        EXPECT_EQ(Copies(), 0u);
        EXPECT_EQ(LeftText(second, 1), "Y") << second;
        EXPECT_EQ(LeftText(third, 1), "Y") << third;
    } else {
        EXPECT_GE(reversals, 2);
        EXPECT_GE(Copies("75.00"), 1u);
        // H repeats a kept copy's reversal that stands as 0401 before it
        // gives up on it for this request.
        if (variant == 'H') EXPECT_GE(count("0401 7500"), 1);
        // A sale that never went behind the standing reversal is answered
        // as not sent, and the batch holds its own record, if any.
        if (count(Sale(variant) + " 8000") == 0) EXPECT_EQ(second, "NNO ANSWER");
        if (count(Sale(variant) + " 8500") == 0) EXPECT_EQ(third, "NNO ANSWER");
    }
    // The copy's sale goes once, and the batch holds no record of it: not
    // approved, nor declined in place of a sale the clerk asked for.
    EXPECT_EQ(count(Sale(variant) + " 7500"), 1);
    EXPECT_EQ(ApprovedSales("75.00"), 0);
    EXPECT_EQ(Records("75.00"), "");
    // A sale is stored as often as the host approved it: a refused
    // reversal's answer is no answer of the sale waiting behind it.
    EXPECT_EQ(ApprovedSales("80.00"), count(Sale(variant) + " 8000"));
    EXPECT_EQ(ApprovedSales("85.00"), count(Sale(variant) + " 8500"));
}

std::string RowName(const ::testing::TestParamInfo<ReversalAnswer::ParamType>& info) {
    return std::get<1>(info.param).name;
}
// G's "96" is one of its network give-up codes: the reversal is repeated
// after a network-management exchange, and the copy stands all the same.
INSTANTIATE_TEST_SUITE_P(G, ReversalAnswer,
                         ::testing::Combine(::testing::Values('G'),
                                            ::testing::ValuesIn(kReversalAnswers)),
                         RowName);
// H holds a reply to the trace number of the message it answers as G does
// (its own reversal goes under a number of its own, which the host echoes).
INSTANTIATE_TEST_SUITE_P(H, ReversalAnswer,
                         ::testing::Combine(::testing::Values('H'),
                                            ::testing::ValuesIn(kReversalAnswers)),
                         RowName);

// The batch cannot take H's approval: the module reverses it at once, and
// the host answers neither the reversal nor its repeats. The copy stays, and
// the till's next sale reverses the first before it goes. The module used to
// drop its copy when its reversal began.
TEST_F(GhSharedFiles, AnApprovalTheBatchCannotTakeIsReversedAfterASilentReversal) {
    Host('H', {"approve"}, {"silent", "silent", "silent", "approve"});
    Till& till = StartedTill({"#batch gone at store"});
    const std::string first = Ask(till, SaleLine("75.00"));
    EXPECT_EQ(LeftText(first, 1), "N") << first;
    till.Order("#batch back");
    EXPECT_EQ(LeftText(Ask(till, SaleLine("80.00")), 1), "Y");
    EXPECT_EQ(Seen(), (std::vector<std::string>{"0200 7500", "0400 7500", "0401 7500", "0401 7500",
                                                "0400 7500", "0200 8000"}));
    EXPECT_EQ(ApprovedSales("75.00"), 0);
    EXPECT_EQ(ApprovedSales("80.00"), 1);
    EXPECT_EQ(Copies(), 0u);
}

// ---- One till never reverses another's request in flight ------------------------------

class RequestInFlight : public GhSharedFiles, public ::testing::WithParamInterface<char> {};

// The first till's sale is with the host (its answer held back) when the
// second till sells: the second sale goes alone, no reversal of the first
// goes, and the first is answered and stored once its answer comes. The
// reversal file used to be read by every till as its own.
TEST_P(RequestInFlight, ASaleInFlightIsNotReversedByAnotherTill) {
    const char variant = GetParam();
    const std::string saleClass = variant == 'H' ? "2" : "1";
    Host(variant, {"approve"}, {}, true, "00000", "60");
    Till& first = StartedTill({}, false);
    Till& second = StartedTill({}, false);
    ASSERT_TRUE(host_->Tell("hold " + saleClass));
    first.Send(SaleLine("75.00"));
    ASSERT_TRUE(host_->AwaitRequests(1, 120));
    EXPECT_EQ(LeftText(Ask(second, SaleLine("80.00")), 1), "Y");
    ASSERT_TRUE(host_->Tell("release " + saleClass));
    EXPECT_EQ(LeftText(Answer(first), 1), "Y");
    EXPECT_EQ(Seen(), (std::vector<std::string>{Sale(variant) + " 7500", Sale(variant) + " 8000"}));
    EXPECT_EQ(ApprovedSales("75.00"), 1);
    EXPECT_EQ(ApprovedSales("80.00"), 1);
    EXPECT_EQ(Copies(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, RequestInFlight, ::testing::Values('G', 'H'),
                         [](const auto& info) { return std::string(1, info.param); });

// The batch delete ("U3") of another till while a sale is with the host
// keeps that sale's copy: its till is killed before the answer comes, and
// the next sale reverses it. The batch delete used to empty the reversal
// file whatever it held.
TEST_F(GhSharedFiles, TheBatchDeleteKeepsTheCopyOfASaleInFlight) {
    Host('G', {"approve"}, {}, true, "00000", "60");
    Till& seller = StartedTill({}, false);
    Till& clerk = StartedTill({}, false);
    EXPECT_EQ(LeftText(Ask(clerk, SaleLine("70.00")), 1), "Y");
    ASSERT_EQ(ApprovedSales("70.00"), 1);
    ASSERT_TRUE(host_->Tell("hold 1"));
    seller.Send(SaleLine("75.00"));
    ASSERT_TRUE(host_->AwaitRequests(2, 120));
    // The batch delete of the merchant's own letter (its first entry).
    const std::string deleted = Floor().Ask(clerk, "\"U3\",\"<TNR>00\"");
    EXPECT_EQ(LeftText(test::AnswerText(deleted), 1), "Y") << deleted;
    // The batch begins again; the copy of the sale in flight stays.
    EXPECT_EQ(ApprovedSales("70.00"), 0);
    EXPECT_EQ(Copies(), 1u);
    Floor().Kill(seller);
    EXPECT_EQ(LeftText(Ask(clerk, SaleLine("80.00")), 1), "Y");
    EXPECT_EQ(Seen(),
              (std::vector<std::string>{"0100 7000", "0100 7500", "0400 7500", "0100 8000"}));
    EXPECT_EQ(ApprovedSales("75.00"), 0);
    EXPECT_EQ(Copies(), 0u);
}

// ---- H's offline file --------------------------------------------------------------------

// Two tills send the offline file at once: the first has begun (and stops
// there) when the second's sale is answered in a way that starts its own
// run. The second leaves the file to the first; every offline sale reaches
// the host once, and none stays behind. Both used to send the whole file.
TEST_F(GhSharedFiles, OfflineSalesAreSentOnceWhenTwoTillsSendTheFile) {
    Host('H', {"approve"}, {}, false, "00050");
    std::string bins = test::ReadFile(File("NORVALEX.BIN"));
    bins +=
        "\"BT\",\"Girocard\",\"GIROCARD\",\"MC\",\"33\",\"01\",\"00\",\"0\",\"C\",\"D\",\"0\","
        "\"5612\",\"5612999999999999\",\"GIROCARD\",\"50\",\"50\",\"5\",\"\"\r\n";
    test::WriteFile(File("NORVALEX.BIN"), bins);
    Till& first = StartedTill({"#stop upload"});
    Till& second = StartedTill();
    EXPECT_EQ(LeftText(Ask(first, test::gh::OfflineSaleLine("11.00")), 1), "Y");
    EXPECT_EQ(LeftText(Ask(first, test::gh::OfflineSaleLine("12.00")), 1), "Y");
    EXPECT_EQ(LeftText(Ask(second, test::gh::OfflineSaleLine("13.00")), 1), "Y");
    ASSERT_TRUE(host_->Requests().empty());
    // The first till's online sale is answered: its run begins, and stops.
    first.Send(SaleLine("75.00"));
    ASSERT_TRUE(Floor().Await([&] { return !first.stops.empty(); }));
    // The second till's online sale is answered while the first sends.
    EXPECT_EQ(LeftText(Ask(second, SaleLine("80.00")), 1), "Y");
    first.Order("go");
    EXPECT_EQ(LeftText(Answer(first), 1), "Y");
    std::map<std::string, int> offline;
    for (const auto& r : host_->Requests())
        if (r.fields.count(3) && r.fields.at(3).substr(0, 2) == "88")
            ++offline[std::to_string(std::stoll(r.fields.at(4)))];
    // What the first till did not read stays in the file for the next run.
    const std::string left = test::ReadFile(File("NORVALEX.OFF"));
    for (const std::string amount : {"11.00", "12.00", "13.00"}) {
        SCOPED_TRACE(amount);
        const int sent = offline[std::to_string(Cents(amount))];
        EXPECT_LE(sent, 1);
        EXPECT_EQ(sent + (left.find("\"" + amount + "\"") != std::string::npos ? 1 : 0), 1);
    }
}

}  // namespace gh_shared_files
