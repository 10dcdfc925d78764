// Settlement against the ISO 8583 card host of tests/peers on loopback TCP,
// the whole road through D32NXProcess: a working directory made of the
// shipped data and the demonstration directory, started by "I1" in live
// mode, with the settlement request of its shipped record file. The engine's clock
// runs ten times faster than the wall.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "core/comms_trace.h"
#include "core/dates.h"
#include "core/message_table.h"
#include "peers/fast_clock.h"
#include "settlement_fixture.h"
#include "support/eventually.h"
#include "support/iso_host_engine.h"
#include "support/kept_secrets.h"
#include "support/started_engine.h"
#include "txn/batch_append.h"

namespace {

using namespace nvx;
using settle_test::TextLines;

const std::string kSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
std::string Sale(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"" + amount + "\"";
}
// Above the demonstration's floor limit, so that each goes to the host.
const std::vector<std::string> kAmounts = {"75.00", "60.25", "51.10"};

class IsoSettlement : public test::IsoHostEngine {
  public:
    platform::Clock& EngineClock() override { return fast_; }
    // The card host with its script; the settlement request with its message
    // type and processing code is the shipped one (the installation's group
    // "C^X").
    void Host(const std::vector<std::string>& actions) {
        StartHost(peers::IsoHostOptions{dialect_, -1, "raw", "", actions}, "", "30");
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
    // What the host read, for the messages of a failure.
    std::string Seen() {
        std::string out;
        for (const auto& r : host_->Requests()) out += r.mti + ":" + r.action + " ";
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
    // The host is started with the actions, the engine in live mode, and
    // the three sales approved.
    void Prepare(std::vector<std::string> actions) {
        actions.insert(actions.begin(), kAmounts.size(), "approve");
        Host(actions);
        StartOrFail("");
        Sales();
    }
    // The engine of this process lets go of its line and state, so that
    // another process can take the working directory.
    void Release() {
        StopCloserThread();
        closecom();
        ResetEngineForTests();
    }
    // Every sale is in exactly one of the open batch and the archive.
    void ExpectEachSaleOnce(const std::vector<std::string>& sales) {
        std::vector<std::string> seen = SalesIn("NORVALEV.000");
        if (Exists(Archive())) {
            const std::vector<std::string> archived = SalesIn(Archive());
            seen.insert(seen.end(), archived.begin(), archived.end());
        }
        std::vector<std::string> a = sales, b = seen;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(b, a);
    }
    // The month archive of the open batch of today.
    std::string Archive() {
        const std::string ymd = DateWithSlash(TodayDate());
        return "NORVALEV." + ymd.substr(1, 3);
    }

    peers::FastClock fast_{10};
    std::string dialect_ = "default";
};

TEST_F(IsoSettlement, EmptyBatchAnswersNothingSettledWithoutAConnection) {
    Host({"approve"});
    StartOrFail("");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer, "N" + MessageText(675));
    EXPECT_TRUE(host_->Requests().empty());
}

// A record of a sent settlement that cannot be read keeps the batch from
// being settled afresh: the settlement is refused saying so, nothing at all
// reaches the host (no settlement, and none of the batch's records sent
// again as if the host had declined it), and the batch stays whole.
TEST_F(IsoSettlement, DamagedRecordOfASentSettlementKeepsItFromGoingOut) {
    Prepare({"approve"});
    const std::string before = Read("NORVALEV.000");
    test::WriteFile(File("NORVALEV.SPR"), std::string("\0\xff not a record\n", 17));
    const size_t sent = host_->Requests().size();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer, "NSETTLEMENT REFUSED - NORVALEV.SPR cannot be read");
    EXPECT_EQ(host_->Requests().size(), sent) << Seen();
    EXPECT_EQ(Read("NORVALEV.000").substr(0, before.size()), before);
    EXPECT_FALSE(Exists(Archive()));
    EXPECT_TRUE(Exists("NORVALEV.SPR"));
}

// Swiped sales leave no card number in clear in any file the engine writes:
// the open batch keeps it scrambled, the archive that the settlement makes
// of it too, and so do the engine log and trace; the host still received
// the real account in each sale's track.
TEST_F(IsoSettlement, NoFileKeepsTheCardNumberThroughSalesAndSettlement) {
    Prepare({"approve"});
    const std::string card = "4111111111111111";
    const std::string open = Read("NORVALEV.000");
    EXPECT_EQ(open.find(card), std::string::npos) << open;
    EXPECT_EQ(SalesIn("NORVALEV.000").size(), kAmounts.size());
    size_t authorizations = 0;
    for (const auto& r : host_->Requests()) {
        if (r.mti != "0100") continue;
        ++authorizations;
        EXPECT_EQ(r.fields.at(35).rfind(card + "=3012", 0), 0u) << r.raw;
    }
    EXPECT_EQ(authorizations, kAmounts.size());
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const std::vector<std::string> archived = SalesIn(Archive());
    ASSERT_EQ(archived.size(), kAmounts.size());
    for (const std::string& line : archived) EXPECT_NE(line.find("\"eE"), std::string::npos) << line;
    std::vector<std::string> extra;
    if (!CommsTraceFileName().empty()) extra.push_back(CommsTraceFileName());
    std::vector<test::KeptSecret> kept;
    for (const test::KeptSecret& k : test::FilesKeeping(dir.path(), {card}, extra))
        if (std::filesystem::path(k.file).filename() != "host.log") kept.push_back(k);
    EXPECT_TRUE(kept.empty()) << test::Describe(kept);
}

// The settlement report asked right after a settlement lists the sales it
// settled: the settled records' backup is the report file the "SP" request
// reads, one name for both.
TEST_F(IsoSettlement, SettlementReportRightAfterASettlementListsItsSales) {
    Prepare({"approve"});
    ASSERT_EQ(LeftText(Request("\"ST\""), 1), "Y") << Seen();
    ASSERT_EQ(SalesIn("NORVALEV.STT").size(), kAmounts.size());
    // The report's fields: the selection, then the printer (here a file).
    EXPECT_EQ(Request("\"SP\",\"\",\"SP.PRN\""), "YOK");
    const std::string printed = Read("SP.PRN");
    for (const std::string& a : kAmounts) EXPECT_NE(printed.find(a), std::string::npos) << a << "\n" << printed;
}

// A host that echoes the sale's track two (field 35) in its reply: in the
// printable message, and in the packed one of letter I, whose track has "D"
// for its separator. The batch keeps the reply with the track masked, and
// neither it, its sequence file, the backup nor the archive of the
// settlement holds the account, a track or its data.
struct EchoCase {
    const char* name;
    const char* letter;  // the definition letter; empty: the demonstration's own
    const char* dialect;
};

class IsoTrackEcho : public IsoSettlement, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(IsoTrackEcho, NoStoredReplyKeepsTheTrack) {
    const EchoCase c = GetParam();
    dialect_ = c.dialect;
    if (*c.letter)
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","","^","^","VISA","HEADER    001000N)" +
                              std::string(c.letter) + R"(","","","")");
    Host({"approve+35", "approve+35", "approve+35", "approve"});
    StartOrFail("");
    Sales();
    for (const auto& r : host_->Requests())
        if (r.mti == "0100") EXPECT_EQ(r.fields.count(35), 1u) << r.raw;
    // The replies came back with the track, which the batch keeps masked.
    const std::string open = Read("NORVALEV.000");
    const std::string separator = *c.letter ? "D" : "=";
    EXPECT_NE(open.find("411111******1111" + separator + "****"), std::string::npos) << open;
    const std::string sequence = Read("NORVALEV.SEQ");
    ASSERT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    EXPECT_TRUE(Exists("NORVALEV.STT"));
    EXPECT_EQ(SalesIn(Archive()).size(), kAmounts.size());
    // The account, both separator forms of the track and its data.
    const std::vector<std::string> secrets = {"4111111111111111", "=3012", "D3012", "0000000000888",
                                              "1000000000777"};
    std::vector<test::KeptSecret> kept;
    for (const test::KeptSecret& k : test::FilesKeeping(dir.path(), secrets))
        if (std::filesystem::path(k.file).filename() != "host.log") kept.push_back(k);
    EXPECT_TRUE(kept.empty()) << test::Describe(kept);
    for (const std::string& secret : secrets) EXPECT_EQ(sequence.find(secret), std::string::npos) << sequence;
}

INSTANTIATE_TEST_SUITE_P(Settlement, IsoTrackEcho,
                         ::testing::Values(EchoCase{"Printable", "", "default"}, EchoCase{"PackedLetterI", "I", "packed"}),
                         [](const ::testing::TestParamInfo<EchoCase>& i) { return std::string(i.param.name); });

// Cents of a two-decimal text.
int64_t Cents(const std::string& t) {
    const size_t dot = t.find('.');
    int64_t c = std::stoll(t.substr(0, dot)) * 100;
    if (dot != std::string::npos) c += std::stoll((t.substr(dot + 1) + "00").substr(0, 2));
    return c;
}

TEST_F(IsoSettlement, ApprovedSettlementArchivesTheBatchWithItsSummary) {
    Prepare({"approve"});
    const std::vector<std::string> sales = SalesIn("NORVALEV.000");
    ASSERT_EQ(sales.size(), kAmounts.size());
    const std::string merchantBefore = Read("NORVALEV.CTR");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;

    // The host read one settlement, approved it, and its totals are the
    // sales'.
    int64_t net = 0;
    for (const std::string& a : kAmounts) net += Cents(a);
    const auto settlements = Settlements();
    ASSERT_EQ(settlements.size(), 1u);
    EXPECT_EQ(settlements[0].check, "ok") << settlements[0].raw;
    EXPECT_EQ(settlements[0].mti, "0500");
    EXPECT_EQ(settlements[0].action, "settled");
    EXPECT_EQ(settlements[0].fields.at(97), "D" + std::string(16 - std::to_string(net).size(), '0') + std::to_string(net));

    // The open batch starts afresh under today's date; the sales and the
    // summary are in the archive of the day.
    const std::vector<std::string> open = TextLines(Read("NORVALEV.000"));
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(open[0], "\"" + TodayDate() + "\"");
    EXPECT_TRUE(SalesIn("NORVALEV.000").empty());
    ExpectEachSaleOnce(sales);
    const std::vector<std::string> summaries = Summaries(Archive());
    ASSERT_EQ(summaries.size(), 1u);
    const std::vector<std::string> fields = test::QuotedValues(TextLines(summaries[0]).at(0));
    ASSERT_GE(fields.size(), 5u);
    EXPECT_EQ(Cents(fields[1]), net) << summaries[0];
    EXPECT_EQ(fields[2], std::to_string(kAmounts.size())) << summaries[0];
    // This family counts the returns there: none.
    EXPECT_EQ(fields[3], "0000") << summaries[0];
    EXPECT_EQ(Cents(fields[4]), 0) << summaries[0];
    EXPECT_EQ(test::QuotedValues(TextLines(summaries[0]).at(1)).at(3), "S");
    for (const char* work : {"NORVALEV.SW1", "NORVALEV.SW2", "NORVALEV.SW3", "NORVALEV.SCM"})
        EXPECT_FALSE(Exists(work)) << work;
    EXPECT_NE(Read("NORVALEV.CTR"), merchantBefore);
    // Settled once: a second settlement finds nothing to send.
    EXPECT_EQ(Request("\"ST\""), "N" + MessageText(675));
    EXPECT_EQ(Settlements().size(), 1u);
}

// The settlement's summary record is a record of its own: its record key is
// none of the settled sales' (a reprint or update by key would find the
// summary for the last sale otherwise).
TEST_F(IsoSettlement, SummaryRecordTakesARecordKeyOfItsOwn) {
    Prepare({"approve"});
    ASSERT_EQ(LeftText(Request("\"ST\""), 1), "Y") << Seen();
    BatchFileReader reader(Archive(), File(Archive()));
    BatchValues v;
    std::map<std::string, std::vector<std::string>> keys;
    while (reader.Next(v, true)) {
        if (v.size() < static_cast<size_t>(kBatchRecordValues)) continue;
        const std::string& block = v[kBatchMainValues + 4];
        ASSERT_GE(block.size(), 12u) << block;
        keys[block.substr(5, 7)].push_back(v[0]);
    }
    EXPECT_EQ(keys.size(), kAmounts.size() + 1);
    for (const auto& [key, codes] : keys) EXPECT_EQ(codes.size(), 1u) << "record key " << key;
}

// A host that refuses the batch: the letter keeps its batch.
struct RefusalCase {
    const char* name;
    const char* action;  // the host's action for every settlement
    bool summaryN;       // the close-out records an "N" summary
    size_t totals;       // settlement totals (0500) the host read
    size_t repeats;      // their repeats (0501)
};

class IsoRefusal : public IsoSettlement, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(IsoRefusal, LetterKeepsItsBatch) {
    const RefusalCase& c = GetParam();
    Prepare({c.action});
    const std::string before = Read("NORVALEV.000");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    size_t totals = 0, repeats = 0;
    std::string trace;
    // A settlement the host may have counted is asked again, never
    // reversed.
    for (const auto& r : host_->Requests()) EXPECT_NE(r.mti.substr(1, 1), "4") << Seen();
    for (const auto& r : Settlements()) {
        totals += r.mti == "0500" ? 1 : 0;
        repeats += r.mti == "0501" ? 1 : 0;
        // A repeat carries the trace number of the message it repeats.
        if (r.mti == "0500") trace = r.fields.at(11);
        if (r.mti == "0501") EXPECT_EQ(r.fields.at(11), trace) << Seen();
    }
    EXPECT_EQ(totals, c.totals) << Seen();
    EXPECT_EQ(repeats, c.repeats) << Seen();
    EXPECT_EQ(Settled(), 0);
    const std::string after = Read("NORVALEV.000");
    EXPECT_EQ(after.substr(0, before.size()), before);
    const std::vector<std::string> s = Summaries("NORVALEV.000");
    if (c.summaryN) {
        ASSERT_EQ(s.size(), 1u) << after;
        EXPECT_EQ(test::QuotedValues(TextLines(s[0]).at(1)).at(3), "N");
    } else {
        EXPECT_TRUE(s.empty()) << after;
    }
    EXPECT_FALSE(Exists(Archive()));
    EXPECT_FALSE(Exists("NORVALEV.SCM"));
}

// A declined total is followed by the records and the total once more; a
// silent host is asked once more from the start of the letter's exchange,
// with the repeat of the message it may hold already, never a fresh one.
const RefusalCase kRefusals[] = {
    {"Declines", "decline:05:DECLINED", true, 2, 0},
    {"StaysSilentAndIsAskedOnceMore", "silent", false, 1, 2},
};
INSTANTIATE_TEST_SUITE_P(Settlement, IsoRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// Two processes settle the letter at once: while the first holds the
// letter (it stops in its close-out until told to go on), the second is
// answered message 187, and so is a sale of the second; the host settled
// the batch once.
int gPauseIn = -1, gPauseOut = -1;
void PauseAtFirstStep(int32_t step) {
    if (step != 1) return;
    char b = 'p';
    (void)!::write(gPauseOut, &b, 1);
    (void)!::read(gPauseIn, &b, 1);
}

TEST_F(IsoSettlement, SecondProcessIsRefusedWhileTheFirstSettles) {
    Prepare({"approve"});
    const std::vector<std::string> sales = SalesIn("NORVALEV.000");
    Release();
    int paused[2], resume[2];
    ASSERT_EQ(::pipe(paused), 0);
    ASSERT_EQ(::pipe(resume), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        gPauseOut = paused[1];
        gPauseIn = resume[0];
        SetCloseOutStepHook(&PauseAtFirstStep);
        test::SendRequest("\"I1\",\" -E" + dir.path() + "\"");
        const std::string answer = test::SendRequest("\"ST\"").text;
        ::_exit(LeftText(answer, 1) == "Y" ? 0 : 4);
    }
    char b = 0;
    ASSERT_EQ(::read(paused[0], &b, 1), 1);
    StartOrFail("");
    const std::string locked = MessageText(187);
    const std::string settle = Request("\"ST\"");
    EXPECT_NE(settle.find(locked), std::string::npos) << settle;
    EXPECT_EQ(Request(Sale("80.00")), "N" + locked);
    (void)!::write(resume[1], &b, 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Settlements().size(), 1u);
    EXPECT_EQ(Settled(), 1);
    EXPECT_EQ(host_->Requests().size(), kAmounts.size() + 1);
    ExpectEachSaleOnce(sales);
}

// A close-out cut short after each of its steps in turn is completed by
// the next process that starts: the host counted the batch once, and every
// sale is in exactly one of the open batch and the archive.
class IsoCrash : public IsoSettlement, public ::testing::WithParamInterface<int> {};

int gKillAt = 0;
void KillAtStep(int32_t step) {
    if (step == gKillAt) ::kill(::getpid(), SIGKILL);
}

TEST_P(IsoCrash, NextStartCompletesTheCloseOut) {
    Prepare({"approve"});
    const std::vector<std::string> sales = SalesIn("NORVALEV.000");
    Release();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        gKillAt = GetParam();
        SetCloseOutStepHook(&KillAtStep);
        test::SendRequest("\"I1\",\" -E" + dir.path() + "\"");
        test::SendRequest("\"ST\"");
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the close-out has fewer steps";
    EXPECT_TRUE(Exists("NORVALEV.SCM"));

    StartOrFail("");
    EXPECT_FALSE(Exists("NORVALEV.SCM"));
    ExpectEachSaleOnce(sales);
    EXPECT_TRUE(SalesIn("NORVALEV.000").empty());
    EXPECT_EQ(Summaries(Archive()).size(), 1u);
    EXPECT_EQ(Settled(), 1);
    // Nothing is left to settle, and the host hears of it no more.
    EXPECT_EQ(Request("\"ST\""), "N" + MessageText(675));
    EXPECT_EQ(Settlements().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Settlement, IsoCrash, ::testing::Range(1, 7));

}  // namespace

namespace {

// A process killed at the moments around the settlement message and the
// host's answer: the record of the message is on the disk before it leaves
// (moment 1), the message is with the host and unanswered (the host silent,
// or its approval held back until the engine speaks again), the approval is
// recorded and the close-out not begun (moment 2). The next process settles
// the batch with the repeat form of the same message (same trace number),
// which the host answers without settling the batch again: every batch is
// settled exactly once at the host, and every approved sale is in exactly
// one of the open batch and the archive.
struct MomentCase {
    const char* name;
    int moment;              // the process ends at this moment of its own; 0 none
    const char* action;      // the host's action for the first settlement message
    bool killWhenHostHasIt;  // the test ends the process once the host logged it
    size_t fresh;            // fresh settlement messages (x5x0) the host read
};

class IsoSettlementCrash : public IsoSettlement,
                           public ::testing::WithParamInterface<MomentCase> {};

int gKillAtMoment = 0;
void KillAtMoment(int32_t moment) {
    if (moment == gKillAtMoment) ::kill(::getpid(), SIGKILL);
}

TEST_P(IsoSettlementCrash, NextProcessRepeatsTheMessageAndTheHostSettlesOnce) {
    const MomentCase& c = GetParam();
    Prepare({c.action, "approve"});
    const std::vector<std::string> sales = SalesIn("NORVALEV.000");
    Release();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        gKillAtMoment = c.moment;
        SetSettlementMomentHook(&KillAtMoment);
        test::SendRequest("\"I1\",\" -E" + dir.path() + "\"");
        test::SendRequest("\"ST\"");
        ::_exit(3);
    }
    if (c.killWhenHostHasIt) {
        const bool seen = test::Eventually([&] { return !Settlements().empty(); });
        ::kill(child, SIGKILL);
        ASSERT_TRUE(seen) << Seen();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(Exists("NORVALEV.SPR"));
    const size_t before = Settlements().size();

    StartOrFail("");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer << " " << Seen();

    // One batch, settled once; every message of it carries the first one's
    // trace number, and every one after the first is the repeat form.
    const auto settlements = Settlements();
    ASSERT_GT(settlements.size(), before) << Seen();
    std::map<std::string, int> settledPerBatch;
    size_t fresh = 0;
    for (const auto& r : settlements) {
        EXPECT_EQ(r.check, "ok") << r.raw;
        EXPECT_EQ(r.fields.at(11), settlements[0].fields.at(11)) << r.raw;
        EXPECT_EQ(r.fields.at(63).substr(0, 3), settlements[0].fields.at(63).substr(0, 3)) << r.raw;
        if (r.action == "settled") ++settledPerBatch[r.fields.at(63).substr(0, 3)];
        fresh += r.mti == "0500" ? 1 : 0;
    }
    EXPECT_EQ(fresh, c.fresh) << Seen();
    EXPECT_EQ(settlements.back().mti, "0501") << Seen();
    ASSERT_EQ(settledPerBatch.size(), 1u) << Seen();
    EXPECT_EQ(settledPerBatch.begin()->second, 1) << Seen();

    ExpectEachSaleOnce(sales);
    EXPECT_TRUE(SalesIn("NORVALEV.000").empty());
    EXPECT_EQ(Summaries(Archive()).size(), 1u);
    EXPECT_FALSE(Exists("NORVALEV.SPR"));
    EXPECT_FALSE(Exists("NORVALEV.SCM"));
    // Nothing is left to settle, and the host hears of it no more.
    EXPECT_EQ(Request("\"ST\""), "N" + MessageText(675));
    EXPECT_EQ(Settlements().size(), settlements.size());
}

const MomentCase kMoments[] = {
    {"RecordWrittenMessageNotSent", 1, "approve", false, 0},
    {"MessageWithTheHostUnanswered", 0, "silent", true, 1},
    {"HostApprovedAnswerNotRead", 0, "late", true, 1},
    {"ApprovalRecordedCloseOutNotBegun", 2, "approve", false, 1},
};
INSTANTIATE_TEST_SUITE_P(Settlement, IsoSettlementCrash, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<MomentCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace

namespace {

// Sales that merge a waiting twin, killed with SIGKILL at a step of the
// merge, with writers adding waiting records to the twin and settlements
// between them: the next start ends the merge before anything reads,
// appends to or settles the batch, and says so. Every sale whose record
// reached the disk is stored exactly once, a sale killed before that at most
// once, and the host's settlement totals are those of the distinct sales:
// none settled twice.
int gMergeKillStep = -1;
void KillAtMergeStep(int32_t step) {
    if (step == gMergeKillStep) ::kill(::getpid(), SIGKILL);
}

std::vector<std::string>& StartStatuses() {
    static std::vector<std::string> said;
    return said;
}
int KeepStartStatus(const char* text) {
    StartStatuses().push_back(text ? text : "");
    return 0;
}

// One round along the twin's path: a sale waits in the twin, the next sale's
// merge of it dies at a step, writers add to the twin, the next start (which
// may die while it ends the cut merge), maybe a settlement, and a sale.
struct TwinRound {
    const char* name;
    int32_t mergeKill;     // the merging sale dies at this step (-1: it ends)
    int writerAdds;        // then a writer adds this many waiting records to the twin
    bool writerCut;        // and a writer dies in the middle of a record's line
    int32_t endKill;       // the next start dies at this step of ending the merge (-1: none)
    bool writerAddsAfter;  // and a writer adds one more record before the start after it
    bool settle;           // the start is followed by a settlement
};

class IsoTwinMerge : public IsoSettlement {
  protected:
    std::string NextAmount() {
        const int cents = 7000 + ++amounts_;
        return std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
               std::to_string(cents % 100);
    }
    // A live start whose status texts are kept.
    void StartKeepingStatus() {
        ResetEngineForTests();
        StartStatuses().clear();
        const std::string line = "\"I1\",\" -E" + dir.path() + "\"";
        ASSERT_EQ(test::SendRequest(line, reinterpret_cast<void*>(&KeepStartStatus)).result, 0)
            << ProcFetch(FileErrorText);
    }
    // An approved sale whose record is then taken back out of the open batch,
    // for the offline writer to leave waiting: its amount and its lines.
    std::pair<std::string, std::string> SaleTakenOut() {
        const std::string before = Read("NORVALEV.000");
        const std::string amount = NextAmount();
        EXPECT_EQ(LeftText(Request(Sale(amount)), 1), "Y") << amount;
        const std::string after = Read("NORVALEV.000");
        EXPECT_EQ(after.compare(0, before.size(), before), 0);
        test::WriteFile(File("NORVALEV.000"), before);
        return {amount, after.substr(before.size())};
    }
    // A sale whose record waits alone in the twin.
    std::string WaitingSale() {
        const auto [amount, lines] = SaleTakenOut();
        test::WriteFile(File("NORVALEV.999"), lines);
        return amount;
    }
    // The offline writer adds text to the twin, creating it.
    void AddToTwin(const std::string& text) {
        std::ofstream out(File("NORVALEV.999"), std::ios::app | std::ios::binary);
        out << text;
        ASSERT_TRUE(out.flush()) << "twin not written";
    }
    // Runs what in a child process that must die with SIGKILL: at the step of
    // the twin's path, or in what itself (step -1).
    void KilledChild(int32_t step, const std::function<void()>& what) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gMergeKillStep = step;
            SetBatchMergeStepHook(&KillAtMergeStep);
            what();
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "no step " << step << ": " << status;
    }
    void StartInChild() { test::SendRequest("\"I1\",\" -E" + dir.path() + "\""); }
    void Round(const TwinRound& c) {
        SCOPED_TRACE(c.name);
        // The writers' records are made first: a sale merges the twin.
        std::vector<std::pair<std::string, std::string>> pending;
        const int writes = c.writerAdds + (c.writerCut ? 1 : 0) + (c.writerAddsAfter ? 1 : 0);
        for (int i = 0; i < writes; ++i) pending.push_back(SaleTakenOut());
        once_.push_back(WaitingSale());
        const std::string sale = NextAmount();
        (c.mergeKill == MergeMarkerWritten ? atMostOnce_ : once_).push_back(sale);
        Release();
        if (c.mergeKill >= 0) {
            KilledChild(c.mergeKill, [&] {
                StartInChild();
                test::SendRequest(Sale(sale));
            });
            // Killed inside the merge, the marker tells the next start.
            if (c.mergeKill < MergeMarkerRemoved) EXPECT_TRUE(Exists("NORVALEV.TWM"));
        } else {
            StartKeepingStatus();
            EXPECT_EQ(LeftText(Request(Sale(sale)), 1), "Y") << sale;
            Release();
        }
        size_t write = 0;
        for (int i = 0; i < c.writerAdds; ++i, ++write) {
            AddToTwin(pending[write].second);
            once_.push_back(pending[write].first);
        }
        if (c.writerCut) {
            const std::string& lines = pending[write].second;
            KilledChild(-1, [&] {
                AddToTwin(lines.substr(0, lines.find('\n') / 2));
                ::kill(::getpid(), SIGKILL);
            });
            never_.push_back(pending[write++].first);
        }
        if (c.endKill >= 0) KilledChild(c.endKill, [&] { StartInChild(); });
        if (c.writerAddsAfter) {
            AddToTwin(pending[write].second);
            once_.push_back(pending[write++].first);
        }

        const bool cutShort = Exists("NORVALEV.TWM");
        StartKeepingStatus();
        EXPECT_FALSE(Exists("NORVALEV.TWM"));
        if (cutShort) {
            bool said = false;
            for (const std::string& s : StartStatuses())
                said = said || s.find("Twin merge") != std::string::npos;
            EXPECT_TRUE(said) << "the start said nothing of the merge it ended";
        }
        if (c.settle) {
            const std::string answer = Request("\"ST\"");
            EXPECT_EQ(LeftText(answer, 1), "Y") << answer << " " << Seen();
        }
        const std::string next = NextAmount();
        EXPECT_EQ(LeftText(Request(Sale(next)), 1), "Y") << next;
        once_.push_back(next);
    }
    // The amount of every sale in a file, as often as it is there.
    std::map<std::string, int> AmountsIn(const std::string& name) {
        std::map<std::string, int> seen;
        if (!Exists(name)) return seen;
        BatchFileReader reader(name, File(name));
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 3 && v[0] == "C1") ++seen[v[3]];
        return seen;
    }
    // After a last settlement: each sale once across the open batch and the
    // archive, which holds what was settled, each settled once and the
    // host's totals those of the archive.
    void SettleAndExpectEachSaleOnce() {
        EXPECT_EQ(LeftText(Request("\"ST\""), 1), "Y") << Seen();
        std::map<std::string, int> stored = AmountsIn("NORVALEV.000");
        const std::map<std::string, int> archived = AmountsIn(Archive());
        for (const auto& [amount, n] : archived) stored[amount] += n;
        for (const std::string& a : once_) EXPECT_EQ(stored[a], 1) << "sale of " << a;
        for (const std::string& a : atMostOnce_) EXPECT_LE(stored[a], 1) << "sale of " << a;
        for (const std::string& a : never_)
            EXPECT_EQ(stored[a], 0) << "sale of " << a << ", its line cut";
        int64_t archivedCents = 0;
        for (const auto& [amount, n] : archived) {
            EXPECT_EQ(n, 1) << "settled " << n << " times: " << amount;
            archivedCents += Cents(amount) * n;
        }
        int64_t settledCents = 0;
        for (const auto& r : Settlements()) {
            if (r.action != "settled") continue;
            const std::string net = r.fields.at(97);
            settledCents += (net[0] == 'C' ? -1 : 1) * std::stoll(net.substr(1));
        }
        EXPECT_EQ(settledCents, archivedCents) << Seen();
        EXPECT_FALSE(Exists("NORVALEV.999"));
    }
    int amounts_ = 0;
    std::vector<std::string> once_, atMostOnce_, never_;
};

// Kill steps drawn from a fixed seed; every other round a writer adds its
// waiting record to the twin between the cut merge and the next start.
TEST_F(IsoTwinMerge, KilledMergesAndSettlementsBetween) {
    Host({"approve"});
    std::mt19937 random(20030305);
    StartOrFail("");
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TwinRound c{"drawn", -1, round % 2, false, -1, false, false};
        c.mergeKill = static_cast<int32_t>(random() % 3);  // marker, twin, batch
        c.settle = random() % 2 == 0;                      // now and then a settlement
        Round(c);
        if (HasFailure()) break;
    }
    SettleAndExpectEachSaleOnce();
}

// A process killed at every step of the twin's path in turn, a writer adding
// its waiting record to the twin after each, and a settlement after the
// start.
const TwinRound kEveryTwinStep[] = {
    {"WriterCutInItsLine", -1, 1, true, -1, false, true},
    {"MarkerWritten", MergeMarkerWritten, 1, false, -1, false, true},
    {"TwinWritten", MergeTwinWritten, 1, false, -1, false, true},
    {"EndingKilledOnceTheTwinIsClean", MergeTwinWritten, 1, true, EndTwinCleaned, true, true},
    {"EndingKilledOnceTheTwinIsTheBatch", MergeTwinWritten, 1, false, EndBatchReplaced, true, true},
    {"EndingKilledBeforeItsMarkerGoes", MergeTwinWritten, 2, false, EndMarkerRemoved, false, true},
    {"BatchReplaced", MergeBatchReplaced, 1, false, -1, false, true},
    {"BatchReplacedEndingKilled", MergeBatchReplaced, 1, false, EndMarkerRemoved, true, true},
    {"MarkerRemoved", MergeMarkerRemoved, 1, false, -1, false, true},
};

TEST_F(IsoTwinMerge, KilledAtEveryStepOfTheTwinPath) {
    Host({"approve"});
    StartOrFail("");
    for (const TwinRound& c : kEveryTwinStep) {
        Round(c);
        if (HasFailure()) break;
    }
    SettleAndExpectEachSaleOnce();
}

}  // namespace
