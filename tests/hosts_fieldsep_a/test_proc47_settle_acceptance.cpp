// Settlement and setup download of processor "Y" the way a user's request
// goes: a working directory made of the shipped data and the demonstration
// directory, its merchants switched to processor "Y", started by "I1" in
// live mode, the host link pointed at the "Y" host of tests/peers on
// loopback TCP. The engine's clock runs ten times faster than the wall.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "batch/settlement.h"
#include "comms/comms.h"
#include "comms/session.h"
#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "peers/hosts/fs_host_proc47_settle.h"
#include "support/eventually.h"
#include "support/file_contents.h"
#include "support/golden_bytes.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"

namespace {

using namespace nvx;
using test::TextLines;

const std::string kSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
std::string Sale(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"" + amount + "\"";
}
const std::vector<std::string> kAmounts = {"75.00", "60.25", "51.10"};
const char kProc47SettleAcceptanceFs = 0x1C;

class YSettleAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
        // Both card merchants of the demonstration go to processor "Y".
        for (int line : {3, 4}) {
            const std::vector<std::string> v = test::QuotedValues(TextLines(test::ReadFile(File("NORVALEX.SET")))[line - 1]);
            std::string out;
            for (size_t i = 0; i < v.size(); ++i)
                out += (i ? "," : "") + std::string("\"") + (i == 15 || i == 16 ? std::string("Y") : v[i]) + "\"";
            test::ReplaceLine(File("NORVALEX.SET"), line, out);
        }
        test::ReplaceLine(File("NORVALEX.SET"), 10,
                          "\"TCP1~127.0.0.1:" + std::to_string(host_.port()) +
                              R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    void TearDown() override {
        // Whatever the scenario, the host found every settlement and
        // download message as its record tables lay it out.
        EXPECT_EQ(host_.Deviations(), 0) << host_.DeviationText();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    void Start() {
        StartOrFail("");
        ASSERT_EQ(ProcFetchNum(MerchantProcessor2), 'Y');
        host_.SetHeader(KeyedText(4, 0));
    }
    void Sales() {
        for (const std::string& a : kAmounts) ASSERT_EQ(LeftText(Request(Sale(a)), 1), "Y") << a;
    }
    std::vector<peers::Proc47HostMessage> Of(const std::string& kind) {
        std::vector<peers::Proc47HostMessage> out;
        for (const auto& m : host_.Messages())
            if (m.kind == kind) out.push_back(m);
        return out;
    }
    std::string Read(const std::string& name) const { return test::ReadFile(File(name)); }
    // The sales of a batch file with their stored answers (value 25).
    std::vector<std::vector<std::string>> SalesIn(const std::string& name) {
        std::vector<std::vector<std::string>> out;
        const std::vector<std::string> lines = TextLines(Read(name));
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].rfind("\"C1\",", 0) != 0) continue;
            std::vector<std::string> v = test::QuotedValues(lines[i]);
            const std::vector<std::string> more = test::QuotedValues(lines[i + 1]);
            v.insert(v.end(), more.begin(), more.end());
            out.push_back(v);
        }
        return out;
    }
    // The engine's traces and logs of the host link, all together.
    std::string Traces() {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string n = e.path().filename().string();
            if (n.find(".LOG") != std::string::npos || n.find("DBG") != std::string::npos ||
                n.find(".dbg") != std::string::npos)
                all += Read(n);
        }
        return all;
    }
    std::string Archive() { return "NORVALEV." + DateWithSlash(TodayDate()).substr(1, 3); }

    peers::FastClock fast_{10};
    peers::FsHostProc47Settle host_{""};
};

std::string Digits(const std::string& amount, size_t n) {
    std::string d;
    for (char c : amount)
        if (c >= '0' && c <= '9') d.push_back(c);
    return std::string(n - d.size(), '0') + d;
}

TEST_F(YSettleAcceptance, SettlementSendsTheBatchAndClosesIt) {
    Start();
    // The trace of the host link is on.
    ProcStoreNum(2, DebugMode);
    Sales();
    const auto batch = SalesIn("NORVALEV.000");
    ASSERT_EQ(batch.size(), kAmounts.size());
    const auto auths = Of("auth");
    ASSERT_EQ(auths.size(), kAmounts.size());

    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;

    const auto headers = Of("header");
    ASSERT_EQ(headers.size(), 1u);
    ASSERT_EQ(headers[0].pieces.size(), 3u) << headers[0].text;
    EXPECT_EQ(headers[0].pieces[0], "960");
    EXPECT_EQ(headers[0].pieces[1].size(), 19u);
    // The engine's version, from its log title, in the header.
    const std::string title = ProcFetch(LogTitle);
    const size_t colon = title.find(':');
    ASSERT_NE(colon, std::string::npos) << title;
    EXPECT_EQ(headers[0].pieces[1], "00000000000" + title.substr(colon + 2, 8)) << title;
    EXPECT_EQ(headers[0].pieces[2], "0028");

    const auto details = Of("detail");
    ASSERT_EQ(details.size(), batch.size());
    const std::string mmdd = DateDigits(TodayDate()).substr(0, 4);
    for (size_t i = 0; i < details.size(); ++i) {
        SCOPED_TRACE(details[i].text);
        const std::vector<std::string>& p = details[i].pieces;
        ASSERT_GE(p.size(), 4u);
        // Type, batch number, reference, sale, account.
        EXPECT_EQ(p[0].substr(0, 8), "966B0042");
        EXPECT_EQ(p[0].substr(18, 2), "05");
        EXPECT_EQ(p[0].substr(20), "4111111111111111");
        // Date, amount, record number, approval code the host gave.
        EXPECT_EQ(p[1].substr(0, 4), mmdd);
        EXPECT_EQ(p[1].substr(4, 7), Digits(kAmounts[i], 7));
        EXPECT_EQ(p[1].substr(16, 6), auths[i].text.empty() ? "" : "31000" + std::to_string(i + 1));
        // Swiped: entry code 2.
        EXPECT_EQ(p[2], "00000020" "40");
        EXPECT_EQ(p[3].substr(0, 3), "065");
        EXPECT_NE(p.back().find("\x1b" "0160\x1b"), std::string::npos);
    }
    const auto trailers = Of("trailer");
    ASSERT_EQ(trailers.size(), 1u);
    const std::string& t = trailers[0].text;
    EXPECT_EQ(t.substr(0, 8), "968B0042");
    EXPECT_EQ(t.substr(8, 6), DateDigits(TodayDate()));
    // The merchant's batch number of the settlement follows a "0".
    EXPECT_EQ(t.substr(14, 1), "0");
    EXPECT_EQ(t.size(), 14u + 1 + 3 + 3 + 8 + 3 + 8) << t;
    int64_t net = 0;
    for (const std::string& a : kAmounts) net += std::stoll(Digits(a, 8));
    // Counts and totals of the batch: three sales, no returns.
    EXPECT_EQ(t.substr(t.size() - 22, 3), "003") << t;
    EXPECT_EQ(t.substr(t.size() - 19, 8), Digits(std::to_string(net), 8)) << t;
    EXPECT_EQ(t.substr(t.size() - 11), "000" "00000000") << t;

    // The batch was closed out: the open batch starts afresh, the sales are
    // in the archive with the settlement's summary.
    EXPECT_TRUE(SalesIn("NORVALEV.000").empty());
    EXPECT_EQ(SalesIn(Archive()).size(), kAmounts.size());
    EXPECT_NE(Read(Archive()).find("\"ST\","), std::string::npos);

    // The records went through the trace with the card number masked.
    const std::string traces = Traces();
    EXPECT_NE(traces.find("966B0042"), std::string::npos);
    EXPECT_EQ(traces.find("4111111111111111"), std::string::npos) << traces;
}

// The whole settlement stream of three sales is the golden one written from
// the record tables: the header, one detail per sale, the trailer, each
// behind the merchant's host header.
TEST_F(YSettleAcceptance, SettlementStreamIsTheGoldenStream) {
    Start();
    Sales();
    ASSERT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    std::string stream;
    for (const auto& m : host_.Messages())
        if (m.kind == "header" || m.kind == "detail" || m.kind == "trailer")
            stream += std::string(1, peers::kStx) + m.raw + std::string(1, peers::kEtx);
    EXPECT_EQ(peers::ShowControls(stream),
              peers::ShowControls(test::GoldenBytes("Y", "settlement_three_sales.txt")));
}

// The trailer holds the net total in eight places. Y's request takes a
// sale of at most 99,999.99, so eleven sales reach the edge: ten of them
// and one of 0.09 settle with every place taken, the trailer as its golden
// message; a last sale of 0.10 (1,000,000.00 in all) refuses the
// settlement before its header goes, the batch byte for byte, where the
// trailer used to carry "00000000".
TEST_F(YSettleAcceptance, NetTotalAtTheEdgeOfTheTrailer) {
    const struct {
        const char* last;
        const char* golden;  // empty: refused
    } cases[] = {{"0.09", "settlement_widest_total_trailer.txt"}, {"0.10", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        // The merchant's largest amount, in whole units, above the sales.
        test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
        Start();
        for (int i = 0; i < 10; ++i) ASSERT_EQ(LeftText(Request(Sale("99999.99")), 1), "Y") << i;
        ASSERT_EQ(LeftText(Request(Sale(c.last)), 1), "Y");
        const std::string kept = Read("NORVALEV.000");
        const size_t headers = Of("header").size();
        const std::string answer = Request("\"ST\"");
        if (*c.golden == '\0') {
            EXPECT_EQ(answer, "NSETTLEMENT REFUSED - TOTALS TOO LARGE");
            EXPECT_EQ(Of("header").size(), headers);
            EXPECT_EQ(Read("NORVALEV.000"), kept);
        } else {
            EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
            const auto trailers = Of("trailer");
            ASSERT_EQ(trailers.size(), 1u);
            EXPECT_EQ(peers::ShowControls(std::string(1, peers::kStx) + trailers[0].raw +
                                          std::string(1, peers::kEtx)),
                      peers::ShowControls(test::GoldenBytes("Y", c.golden)));
        }
        ResetEngineForTests();
        std::filesystem::remove(File("NORVALEV.000"));
    }
}

// Each detail holds the amount its sale settles for (slot 146) in seven
// places, and behind the reply's piece the reference amount (slot 148) in
// seven. Y's request takes a sale of at most 99,999.99, which settles
// with every place of both taken, the detail as its golden message. No
// request goes wider, so one cent more is proven on the same sale whose
// stored status says it settles for 100,000.00, or keeps a reference
// amount of 100,000.00: the settlement is refused before its header goes,
// the batch byte for byte, where the detail used to carry "0000000".
TEST_F(YSettleAcceptance, DetailAmountAtTheEdgeOfItsPlaces) {
    const struct {
        const char* settlesFor;  // the stored status amount; empty: as approved
        const char* golden;      // empty: refused
    } cases[] = {{"", "settlement_widest_detail.txt"},
                 {"10000000", ""},
                 // Settled for 99,999.99, its reference amount (slot 148,
                 // behind the reply's piece) one cent more.
                 {"9999999~10000000", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settlesFor);
        // The merchant's largest amount, in whole units, above the sale.
        test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
        Start();
        ASSERT_EQ(LeftText(Request(Sale("99999.99")), 1), "Y");
        if (*c.settlesFor != '\0') {
            std::string held = Read("NORVALEV.000");
            const std::string status = "\"A9999999\"";
            const size_t at = held.find(status);
            ASSERT_NE(at, std::string::npos) << held;
            held.replace(at, status.size(), "\"A" + std::string(c.settlesFor) + "\"");
            test::WriteFile(File("NORVALEV.000"), held);
        }
        const std::string kept = Read("NORVALEV.000");
        const size_t headers = Of("header").size();
        const size_t details = Of("detail").size();
        const std::string answer = Request("\"ST\"");
        if (*c.golden == '\0') {
            EXPECT_EQ(answer, "NSETTLEMENT REFUSED - TOTALS TOO LARGE");
            EXPECT_EQ(Of("header").size(), headers);
            EXPECT_EQ(Of("detail").size(), details);
            EXPECT_EQ(Read("NORVALEV.000"), kept);
        } else {
            EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
            const auto sent = Of("detail");
            ASSERT_EQ(sent.size(), details + 1);
            EXPECT_EQ(peers::ShowControls(std::string(1, peers::kStx) + sent.back().raw +
                                          std::string(1, peers::kEtx)),
                      peers::ShowControls(test::GoldenBytes("Y", c.golden)));
        }
        ResetEngineForTests();
        std::filesystem::remove(File("NORVALEV.000"));
    }
}

// Behind the reply's piece a retail detail also holds the amount its sale
// was approved for (slot 149, its stored status) in seven places; the
// widest, 99,999.99, is in the golden detail above. A sale with a tip
// settles for its status less the tip, so a status of 100,000.00 with a
// tip of 0.01 keeps the amount to settle at 99,999.99 and only slot 149
// too wide: the settlement is refused before its header goes, the batch
// byte for byte, where the detail used to carry "0000000".
TEST_F(YSettleAcceptance, ApprovedAmountBehindTheReplyPieceIsHeldToItsPlaces) {
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    const std::string shipped = "\"A:C1 020000,ACT EXP AMT CVV ZIP CMN\"";
    const size_t form = rec.find(shipped);
    ASSERT_NE(form, std::string::npos);
    rec.replace(form, shipped.size(), "\"A:C1 020000,ACT EXP AMT TIP CVV ZIP CMN\"");
    test::WriteFile(File("NORVALEX.REC"), rec);
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    Start();
    ASSERT_EQ(LeftText(Request("\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"75.00\",\"0.01\""),
                       1),
              "Y");
    std::string held = Read("NORVALEV.000");
    const std::string status = "\"A7501\"";
    const size_t at = held.find(status);
    ASSERT_NE(at, std::string::npos) << held;
    held.replace(at, status.size(), "\"A10000000\"");
    test::WriteFile(File("NORVALEV.000"), held);
    const size_t headers = Of("header").size();
    EXPECT_EQ(Request("\"ST\""), "NSETTLEMENT REFUSED - TOTALS TOO LARGE");
    EXPECT_EQ(Of("header").size(), headers);
    EXPECT_TRUE(Of("detail").empty());
    EXPECT_EQ(Read("NORVALEV.000"), held);
}

// Each detail also holds the sale's second amount ("AMN", slot 145) in
// seven places. The amount to settle is the amount with the second one, so
// a second amount one cent too wide beside a sale of 75.00 is refused with
// it. A negative one beside a sale of 99,999.99 leaves the amount to settle
// at -0.01 and only the second amount too wide: the settlement is refused
// before its header goes, the batch byte for byte, where the detail used to
// carry "-000000".
TEST_F(YSettleAcceptance, SecondAmountIsHeldToItsPlaces) {
    const struct {
        const char* amount;  // the sale's
        const char* second;  // the stored second amount
    } cases[] = {{"75.00", "100000.00"}, {"99999.99", "-100000.00"}};
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    const std::string shipped = "\"A:C1 020000,ACT EXP AMT CVV ZIP CMN\"";
    const size_t form = rec.find(shipped);
    ASSERT_NE(form, std::string::npos);
    rec.replace(form, shipped.size(), "\"A:C1 020000,ACT EXP AMT AMN CVV ZIP CMN\"");
    test::WriteFile(File("NORVALEX.REC"), rec);
    // The merchant's largest amount, in whole units, above the sale.
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        Start();
        ASSERT_EQ(LeftText(Request("\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"" +
                                   c.amount + "\",\"0.00\""),
                           1),
                  "Y");
        std::string held = Read("NORVALEV.000");
        const std::string stored = "\"0.00\"";
        const size_t at = held.find(stored);
        ASSERT_NE(at, std::string::npos) << held;
        held.replace(at, stored.size(), "\"" + std::string(c.second) + "\"");
        test::WriteFile(File("NORVALEV.000"), held);
        const size_t headers = Of("header").size();
        const size_t details = Of("detail").size();
        EXPECT_EQ(Request("\"ST\""), "NSETTLEMENT REFUSED - TOTALS TOO LARGE");
        EXPECT_EQ(Of("header").size(), headers);
        EXPECT_EQ(Of("detail").size(), details);
        EXPECT_EQ(Read("NORVALEV.000"), held);
        ResetEngineForTests();
        std::filesystem::remove(File("NORVALEV.000"));
    }
}

TEST_F(YSettleAcceptance, RefusedSettlementLeavesTheBatch) {
    struct Case {
        const char* name;
        bool header, trailer;
    };
    const Case cases[] = {{"trailer refused", false, true}, {"header refused", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        Sales();
        host_.RefuseHeader(c.header);
        host_.RefuseTrailer(c.trailer);
        const size_t trailersBefore = Of("trailer").size();
        const auto before = SalesIn("NORVALEV.000");
        const std::string answer = Request("\"ST\"");
        EXPECT_EQ(LeftText(answer, 1), "N") << answer;
        EXPECT_EQ(SalesIn("NORVALEV.000"), before);
        EXPECT_FALSE(std::filesystem::exists(File(Archive())));
        EXPECT_EQ(Of("trailer").size() - trailersBefore, c.header ? 0u : 1u);
        ResetEngineForTests();
        std::filesystem::remove(File("NORVALEV.000"));
    }
}

// A process killed while its settlement is out: once the record of the
// settlement is on the disk and nothing has left yet, and once the host has
// taken the whole batch, trailer included, and not answered (the test ends
// the process as soon as the host logged the trailer). Processor "Y" has no
// repeat form its host knows, so the next process never sends the batch
// afresh: its settlement is refused with the text that sends the merchant
// to the host, nothing reaches the host, and the batch stays whole. A batch
// the host has is then closed with "SF" without a word to the host; one the
// host never got is sent once its record is removed. Either way the host
// took the batch's trailer exactly once, and every sale is in exactly one of
// the open batch and the archive.
int gKillAtMoment = 0;
void KillAtMoment(int32_t moment) {
    if (moment == gKillAtMoment) ::kill(::getpid(), SIGKILL);
}

TEST_F(YSettleAcceptance, SettlementOutWhenTheProcessEndsIsNeverSentAfresh) {
    struct Case {
        const char* name;
        int moment;            // the process ends at this moment of its own; 0: none
        bool hostHasTheBatch;  // the host took the trailer before the process ended
    };
    const Case cases[] = {{"record on the disk, nothing sent", 1, false},
                          {"whole batch with the host, unanswered", 0, true}};
    std::string rec = Read("NORVALEX.REC");
    // The forced close names the batch letter of the merchant it closes.
    rec.insert(rec.find("\"END\""), "\"S8\",\"A:SF FORCED CLOSE,BTP\"\r\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        // Each case starts with no batch of its own: the previous case's
        // settled batch and the backup its close-out left go together, as a
        // backup beside no batch is a rollover the start would complete.
        std::filesystem::remove(File("NORVALEV.000"));
        std::filesystem::remove(File("NORVALEV.STT"));
        Start();
        Sales();
        const auto sales = SalesIn("NORVALEV.000");
        ASSERT_EQ(sales.size(), kAmounts.size());
        const std::string batchBefore = Read("NORVALEV.000");
        const size_t trailersBefore = Of("trailer").size();
        const size_t headersBefore = Of("header").size();
        host_.SilentTrailer(c.hostHasTheBatch);
        StopCloserThread();
        closecom();
        ResetEngineForTests();

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gKillAtMoment = c.moment;
            SetSettlementMomentHook(&KillAtMoment);
            test::SendRequest("\"I1\",\" -E" + dir.path() + "\"");
            test::SendRequest("\"ST\"");
            ::_exit(3);
        }
        if (c.hostHasTheBatch) {
            const bool seen = test::Eventually([&] { return Of("trailer").size() > trailersBefore; });
            ::kill(child, SIGKILL);
            EXPECT_TRUE(seen);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        host_.SilentTrailer(false);
        EXPECT_TRUE(std::filesystem::exists(File("NORVALEV.SPR")));
        EXPECT_EQ(Of("trailer").size() - trailersBefore, c.hostHasTheBatch ? 1u : 0u);
        const size_t headersSent = Of("header").size();

        // The next process (its log on): refused, nothing sent, the batch
        // whole.
        StartOrFail("-XA");
        host_.SetHeader(KeyedText(4, 0));
        EXPECT_EQ(Request("\"ST\""), "NSETTLEMENT SENT, NO ANSWER - ASK HOST");
        EXPECT_EQ(Of("header").size(), headersSent);
        EXPECT_EQ(Read("NORVALEV.000").substr(0, batchBefore.size()), batchBefore);
        EXPECT_FALSE(std::filesystem::exists(File(Archive())));
        EXPECT_TRUE(std::filesystem::exists(File("NORVALEV.SPR")));
        EXPECT_NE(Traces().find("never answered"), std::string::npos);

        // The merchant asked the host.
        if (c.hostHasTheBatch) {
            EXPECT_EQ(LeftText(Request("\"SF\",\"V\""), 1), "Y");
            EXPECT_EQ(Of("header").size(), headersSent);
        } else {
            std::filesystem::remove(File("NORVALEV.SPR"));
            EXPECT_EQ(LeftText(Request("\"ST\""), 1), "Y");
            EXPECT_EQ(Of("header").size(), headersBefore + 1);
        }
        EXPECT_EQ(Of("trailer").size() - trailersBefore, 1u);
        EXPECT_TRUE(SalesIn("NORVALEV.000").empty());
        EXPECT_EQ(SalesIn(Archive()), sales);
        EXPECT_FALSE(std::filesystem::exists(File("NORVALEV.SPR")));
        StopCloserThread();
        closecom();
        std::filesystem::remove(File(Archive()));
    }
}

// The installation's own processor is "Y"; its record file groups are kept
// under that code, and the download request stands among the utilities,
// confirmed by the yes letter.
class YSetupDownload : public YSettleAcceptance {
  public:
    void SetUp() override {
        YSettleAcceptance::SetUp();
        test::SetInstallValue(File("NORVALEX.SET"), 11, "Y");
        std::string rec = Read("NORVALEX.REC");
        rec.replace(rec.find("\"C^\""), 4, "\"CY\"");
        rec.insert(rec.find("\"U5\""), "\"U6\",\"A:SD DOWNLOAD,YNO\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
};

TEST_F(YSetupDownload, RefusedAnswerChangesNothing) {
    const std::string fs(1, kProc47SettleAcceptanceFs);
    host_.QueueDownload("!96505067NEWID" + fs + "900" "5550100");
    Start();
    const std::string idBefore = ProcFetch(MerchantId);
    const int32_t lineFlag = ProcFetchNum(OfflineMode);
    const std::string answer = Request("\"SD\",\"Y\"");
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_EQ(Of("download").size(), 1u);
    EXPECT_EQ(ProcFetch(MerchantId), idBefore);
    EXPECT_EQ(SetupTextTableB(0, 0, 0).find("5550100"), std::string::npos);
    EXPECT_EQ(ProcFetchNum(OfflineMode), lineFlag);
    EXPECT_FALSE(std::filesystem::exists(File(ProcFetch(FilePrefix) + MessageText(508))));
}

TEST_F(YSetupDownload, SetupDownloadFilesTheHostsValues) {
    const std::string fs(1, kProc47SettleAcceptanceFs);
    host_.QueueDownload("067MID000777" + fs + "641FIRST ITEM" + fs + "193" "7");
    host_.QueueDownload("068SITE-B" + fs + "069SITE-A" + fs + "900" "9-555-0100N");
    Start();
    const int32_t lineFlag = ProcFetchNum(OfflineMode);
    const std::string answer = Request("\"SD\",\"Y\"");
    EXPECT_EQ(answer, "Y" + MessageText(182));
    const auto requests = Of("download");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, " 56200010");
    EXPECT_EQ(requests[1].text, " 56207010");
    // Both requests as the host took them are the golden ones.
    std::string stream;
    for (const auto& r : requests) stream += std::string(1, peers::kStx) + r.raw + std::string(1, peers::kEtx);
    EXPECT_EQ(peers::ShowControls(stream), peers::ShowControls(test::GoldenBytes("Y", "download_requests.txt")));
    EXPECT_EQ(ProcFetch(MerchantId), "MID000777");
    EXPECT_EQ(KeyedText(5, 0), "FIRST ITEM");
    EXPECT_EQ(ProcFetch(DownloadValue68), "SITE-B");
    EXPECT_EQ(ProcFetch(DownloadValue69), "SITE-A");
    EXPECT_EQ(SetupTextTableB(0, 0, 0), "9,555,0100");
    EXPECT_EQ(SmallIntTable(0, 0, 0), 1200);
    EXPECT_EQ(ProcFetchNum(OfflineMode), lineFlag);
    const std::string setup = Read(ProcFetch(FilePrefix) + MessageText(508));
    EXPECT_NE(setup.find("9,555,0100"), std::string::npos);
    EXPECT_NE(setup.find("FIRST ITEM"), std::string::npos);
}

}  // namespace
