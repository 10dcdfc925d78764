// Card sales of G and H merchants the way a caller sends them (above the
// card range's floor limit, so that they go to the host): a working
// directory made of the shipped data and the demonstration directory, the
// merchant's setup naming variant G or H, the host line pointing at the ISO
// 8583 card host of tests/peers on a loopback port, started with "I1", and
// each sale through D32NXProcess. The sale goes from the transaction program
// to the host authorization program and program "C", which carry it to the
// host and back through the module.
//
// A kept reversal across a crash: a first process of this test program
// starts the engine on a shared directory, sends a sale that gets no answer
// and dies; a second process starts the engine there anew and sends its
// sale, which the kept reversal precedes.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch.h"
#include "comms/comms.h"
#include "comms/session.h"
#include "core/message_table.h"
#include "core/program_entries.h"
#include "core/slots.h"
#include "peers/fast_clock.h"
#include "peers/iso_host.h"
#include "platform/files.h"
#include "support/gh_merchant.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "txn/batch_line.h"

extern char** environ;

namespace {

using namespace nvx;

// The G and H setup items of the test merchants (section 2), without a floor
// limit, so that every sale goes to the host.
const std::string& kSetupG = test::gh::kSetupG;
const std::string kSetupH = test::gh::SetupH("00000");

// Stands for the routing program while this build has none: the sale goes
// to the host authorization program and comes back to be answered from the
// exchange's outcome.
void RoutingStandIn() {
    const std::string queue = ProcFetch(PGMS);
    if (ProcFetchNum(ProgramOption) == 'A') {
        int32_t approval = ProcFetchNum(AuthorizeOKStore);
        std::string answer, ps2000;
        BankMessage(answer, approval, ps2000);
        ProcStore(approval != 0 ? "Y" : "N", AnswerFlag);
        ProcStore(answer, AnswerText);
        ProcStore("1T" + queue, PGMS);
        return;
    }
    ProcStore("A 2A" + queue, PGMS);
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

class GhAcceptance : public test::StartedEngine, public ::testing::WithParamInterface<char> {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast);
        if (!RegisteredLoopProgram(LoopProgram::Report)) {
            previousRouting = RegisterLoopProgram(LoopProgram::Report, &RoutingStandIn);
            standIn = true;
        }
        ASSERT_EQ(peers::IsoHost::Missing(), "");
    }
    void TearDown() override {
        host.reset();
        StopCloserThread();
        closecom();
        if (standIn) RegisterLoopProgram(LoopProgram::Report, previousRouting);
        StartedEngine::TearDown();
    }

    // The working directory's merchant is a G, Z or H merchant of processor
    // "^" whose host is the card host at port; a Z merchant is a G merchant
    // whose setup names Z.
    void Configure(const std::string& directory, char letter, int port) {
        const std::string setup =
            letter == 'H' ? kSetupH : kSetupG.substr(0, kSetupG.size() - 1) + letter;
        test::ReplaceLine(
            directory + "/NORVALEX.SET", 3,
            R"("VISA","","0","","","0","","","0","","","0","","","","^","^","VISA~TERM0001MERCHANT0000001",")" +
                setup + R"(","","","")");
        test::ReplaceLine(
            directory + "/NORVALEX.SET", 10,
            "\"TCP1~127.0.0.1:" + std::to_string(port) +
                R"(","","N","10","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }

    void StartHost(char letter, const std::vector<std::string>& actions) {
        host = std::make_unique<peers::IsoHost>(
            peers::IsoHostOptions{letter == 'H' ? "packed-h" : "packed-g", -1,
                                  letter == 'H' ? "stx-status" : "raw", "raw", actions},
            File("host.log"));
        ASSERT_TRUE(host->Running());
        Configure(dir.path(), letter, host->port());
    }

    std::vector<std::string> Types() {
        std::vector<std::string> types;
        for (const auto& r : host->Requests()) {
            EXPECT_EQ(r.check, "ok") << r.raw;
            types.push_back(r.mti);
        }
        return types;
    }

    std::string Sale() { return GetParam() == 'H' ? "0200" : "0100"; }

    peers::FastClock fast{10};
    std::unique_ptr<peers::IsoHost> host;
    ProgramRoutine previousRouting = nullptr;
    bool standIn = false;
};

TEST_P(GhAcceptance, ApprovedSale) {
    StartHost(GetParam(), {"approve"});
    StartOrFail("");
    const std::string answer = Request(R"("C1","4111111111111111","1230","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    ASSERT_EQ(Types(), std::vector<std::string>{Sale()});
    EXPECT_EQ(host->Requests()[0].fields.at(4), "000000007500");
}

TEST_P(GhAcceptance, DeclinedSale) {
    StartHost(GetParam(), {"decline:05:NICHT ERLAUBT"});
    StartOrFail("");
    const std::string answer = Request(R"("C1","4111111111111111","1230","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_EQ(Types(), std::vector<std::string>{Sale()});
}

TEST_P(GhAcceptance, LostReplyIsReversed) {
    const bool h = GetParam() == 'H';
    StartHost(GetParam(), h ? std::vector<std::string>{"silent", "approve"}
                            : std::vector<std::string>{"silent", "silent", "approve"});
    StartOrFail("");
    const std::string answer = Request(R"("C1","4111111111111111","1230","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    const std::vector<std::string> expected = h ? std::vector<std::string>{"0200", "0400"}
                                                : std::vector<std::string>{"0100", "0101", "0400"};
    EXPECT_EQ(Types(), expected);
}

TEST_P(GhAcceptance, NetworkManagementExchange) {
    const bool h = GetParam() == 'H';
    StartHost(GetParam(), {h ? "decline:98" : "decline:96:SYSTEMFEHLER", "approve"});
    StartOrFail("");
    const std::string answer = Request(R"("C1","4111111111111111","1230","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(Types(), (std::vector<std::string>{Sale(), "0800", Sale()}));
}

// The merchant's trace-number file ("S" and the batch letter) made a
// directory: the sale is refused with the file's name and the system's
// reason, and nothing goes to the host; the file put back, the next sale is
// approved and no trace number goes out twice.
TEST_P(GhAcceptance, ATraceFileThatCannotBeReadRefusesTheSale) {
    StartHost(GetParam(), {"approve"});
    StartOrFail("");
    const std::string sale = R"("C1","4111111111111111","1230","75.00")";
    ASSERT_EQ(LeftText(Request(sale), 1), "Y");
    std::string name;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".SEQ" && e.path().filename().string().rfind("NORVALS", 0) == 0)
            name = e.path().filename().string();
    ASSERT_FALSE(name.empty());
    const std::string kept = test::ReadFile(File(name));
    std::filesystem::remove(File(name));
    std::filesystem::create_directory(File(name));
    EXPECT_EQ(Request(sale), "N" + name + " " + MessageText(131) + ": Is a directory");
    EXPECT_EQ(Types(), std::vector<std::string>{Sale()}) << "the host was sent the refused sale";
    std::filesystem::remove(File(name));
    test::WriteFile(File(name), kept);
    ASSERT_EQ(LeftText(Request(sale), 1), "Y");
    // G checks the line with a network-management message first, as after
    // any request that drew no reply; every message goes under a number of
    // its own.
    const std::vector<std::string> types = Types();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), Sale());
    std::set<std::string> traces;
    for (const auto& r : host->Requests())
        EXPECT_TRUE(traces.insert(r.fields.at(11)).second) << "trace " << r.fields.at(11);
}

// ---- Replies for another amount or of another type ---------------------------

// The sales of the open batch, in clear, each with its extension (the status
// of the answer is value 25).
std::vector<BatchValues> SaleRecords() { return test::OpenBatchSales(); }

// A reply that names another amount than the sale's, or comes under a type
// that does not answer the sale's, is no answer to the sale: it never
// approves. G (and Z, served as G) goes its way for a reply to another
// trace: the sale again under its trace number, then its reversal when the
// repeat is answered so too. H goes its way for a reply to another
// terminal: the sale is reversed at once and the reversal's reply ends the
// exchange. A partial approval ("10" for half) is refused and reversed at
// once by both, and the clerk reads what was approved; so is a "10" that
// names no amount (the part approved unknown). Nothing of it stands
// approved in the batch: the sale is kept as one record with the status "N".
// The right reply is the control. The replies are packed: an amount of
// 75.00 puts the byte of a small letter into field 4, which is read as it
// came off the line.
TEST_P(GhAcceptance, ReplyForAnotherAmountOrTypeIsNoApproval) {
    struct Case {
        const char* name;
        char letter;
        std::vector<std::string> actions;
        std::vector<std::string> types;  // every message the host received, in turn
        std::string answer;              // "Y": approved; else the whole answer
        int32_t message = 0;             // when given, the answer is "N" and this message
    };
    const std::string partial = "NPARTIAL APPROVAL 37.50 REFUSED";
    // A "10" that names no amount approved a part nobody knows.
    const std::string partialOfNoAmount = "NPARTIAL APPROVAL REFUSED";
    constexpr int32_t gNoAnswer = 104;  // "NO ANSWER"
    constexpr int32_t hReversed = 860;  // "REVERSAL COMPLETED"
    const std::vector<std::string> gRepeatThenReverse = {"0100", "0101", "0400"};
    const std::vector<std::string> hReverse = {"0200", "0400"};
    const Case cases[] = {
        {"right reply", 'G', {"approve"}, {"0100"}, "Y"},
        {"reply without an amount", 'G', {"approve:00:-"}, {"0100"}, "Y"},
        {"twice the amount",
         'G',
         {"approve:00:2", "approve:00:2", "approve"},
         gRepeatThenReverse,
         "",
         gNoAnswer},
        {"half the amount",
         'G',
         {"approve:00:0.5", "approve:00:0.5", "approve"},
         gRepeatThenReverse,
         "",
         gNoAnswer},
        {"partial approval of half",
         'G',
         {"approve:10:0.5", "approve", "decline:05:NICHT ERLAUBT"},
         {"0100", "0400"},
         partial},
        {"partial approval without an amount",
         'G',
         {"approve:10:-", "approve", "decline:05:NICHT ERLAUBT"},
         {"0100", "0400"},
         partialOfNoAmount},
        {"reversal reply to the sale",
         'G',
         {"type:0410", "type:0410", "approve"},
         gRepeatThenReverse,
         "",
         gNoAnswer},
        {"the request's own type",
         'G',
         {"type:0100", "type:0100", "approve"},
         gRepeatThenReverse,
         "",
         gNoAnswer},
        {"right reply, Z", 'Z', {"approve"}, {"0100"}, "Y"},
        {"partial approval of half, Z",
         'Z',
         {"approve:10:0.5", "approve", "decline:05:NICHT ERLAUBT"},
         {"0100", "0400"},
         partial},
        {"right reply, H", 'H', {"approve"}, {"0200"}, "Y"},
        {"reply without an amount, H", 'H', {"approve:00:-"}, {"0200"}, "Y"},
        {"twice the amount, H", 'H', {"approve:00:2", "approve"}, hReverse, "", hReversed},
        {"half the amount, H", 'H', {"approve:00:0.5", "approve"}, hReverse, "", hReversed},
        {"partial approval of half, H",
         'H',
         {"approve:10:0.5", "approve", "decline:05"},
         hReverse,
         partial},
        {"partial approval without an amount, H",
         'H',
         {"approve:10:-", "approve", "decline:05"},
         hReverse,
         partialOfNoAmount},
        {"reversal reply to the sale, H", 'H', {"type:0410", "approve"}, hReverse, "", hReversed},
        {"the request's own type, H", 'H', {"type:0200", "approve"}, hReverse, "", hReversed},
    };
    const std::string sale = R"("C1","4111111111111111","1230","75.00")";
    const bool h = GetParam() == 'H';
    int n = 0;
    for (const Case& c : cases) {
        if ((c.letter == 'H') != h) continue;
        SCOPED_TRACE(c.name);
        // Each case on a working directory of its own, started afresh.
        const std::string work = File("case" + std::to_string(++n));
        std::filesystem::create_directory(work);
        test::CopyDirectoryFiles(dir.path(), work);
        host.reset();
        StopCloserThread();
        closecom();
        ResetEngineForTests();
        host = std::make_unique<peers::IsoHost>(
            peers::IsoHostOptions{h ? "packed-h" : "packed-g", -1, h ? "stx-status" : "raw", "raw",
                                  c.actions},
            work + "/host.log");
        ASSERT_TRUE(host->Running());
        Configure(work, c.letter, host->port());
        ASSERT_EQ(test::SendRequest("\"I1\",\" -E" + work + "\"").result, 0);
        const std::string answer = Request(sale);
        EXPECT_EQ(Types(), c.types) << answer;
        const auto requests = host->Requests();
        EXPECT_FALSE(requests.empty());
        if (requests.empty()) continue;
        const auto field = [](const peers::IsoHostRequest& r, int f) {
            const auto it = r.fields.find(f);
            return it == r.fields.end() ? std::string() : it->second;
        };
        const std::string trace = field(requests[0], 11);
        for (const peers::IsoHostRequest& r : requests) {
            // The repeat and the reversal are the sale's: its card, its
            // amount and, but for H's reversal, which takes a number of its
            // own, its trace number.
            EXPECT_EQ(field(r, 2), "4111111111111111") << r.raw;
            EXPECT_EQ(field(r, 4), "000000007500") << r.raw;
            if (!h) EXPECT_EQ(field(r, 11), trace) << r.raw;
        }
        const auto records = SaleRecords();
        EXPECT_EQ(records.size(), 1u) << answer;
        if (records.size() != 1u) continue;
        EXPECT_EQ(records[0][3], "75.00");
        if (c.answer == "Y") {
            EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
            EXPECT_NE(answer.find("A" + trace.substr(1)), std::string::npos) << answer;
            EXPECT_EQ(records[0][25], "A7500");
        } else {
            EXPECT_EQ(answer, c.message != 0 ? "N" + MessageText(c.message) : c.answer);
            EXPECT_EQ(records[0][25], "N");
        }
        EXPECT_TRUE(test::ReadFile(work + "/NORVALEX.REV").empty());
        if (c.answer == partial) {
            // The refusal answers its own sale only: the next sale, declined,
            // reads its own decline.
            const std::string next = Request(sale);
            EXPECT_EQ(LeftText(next, 1), "N") << next;
            EXPECT_EQ(next.find("PARTIAL"), std::string::npos) << next;
        }
    }
}

// ---- Across a crash ----------------------------------------------------------

TEST_P(GhAcceptance, DISABLED_FirstProcessDiesWaiting) {
    const std::string shared = Env("NVX_GH_DIR");
    test::CopyDirectoryFiles(dir.path(), shared);
    Configure(shared, GetParam(), std::atoi(Env("NVX_GH_PORT").c_str()));
    const test::EntryAnswer start = test::SendRequest("\"I1\",\" -E" + shared + "\"");
    ASSERT_EQ(start.result, 0);
    // The host stays silent: the process dies while it waits, as soon as the
    // host has read the sale and before any reply could be analysed.
    std::thread([log = Env("NVX_GH_LOG")] {
        for (;;) {
            if (!test::ReadFile(log).empty()) std::_Exit(7);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }).detach();
    Request(R"("C1","4111111111111111","1230","60.00")");
    ADD_FAILURE() << "the sale was answered";
    std::_Exit(1);
}

TEST_P(GhAcceptance, DISABLED_SecondProcessSendsTheReversalFirst) {
    const std::string shared = Env("NVX_GH_DIR");
    const test::EntryAnswer start = test::SendRequest("\"I1\",\" -E" + shared + "\"");
    ASSERT_EQ(start.result, 0);
    const std::string answer = Request(R"("C1","4111111111111111","1230","80.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
}

int RunRole(const std::string& role, char letter, const std::string& shared, int port,
            const std::string& log) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter =
        std::string("--gtest_filter=Variants/GhAcceptance.DISABLED_") + role + "/" + letter;
    std::vector<std::string> args = {self, filter, "--gtest_also_run_disabled_tests"};
    std::vector<std::string> env = {"NVX_GH_DIR=" + shared, "NVX_GH_PORT=" + std::to_string(port),
                                    "NVX_GH_LOG=" + log};
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_P(GhAcceptance, KeptReversalIsSentFirstByTheNextProcess) {
    StartHost(GetParam(), {"silent", "approve"});
    const std::string shared = File("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(
        RunRole("FirstProcessDiesWaiting", GetParam(), shared, host->port(), File("host.log")), 7);
    ASSERT_FALSE(test::ReadFile(shared + "/NORVALEX.REV").empty());
    ASSERT_EQ(RunRole("SecondProcessSendsTheReversalFirst", GetParam(), shared, host->port(),
                      File("host.log")),
              0);
    const auto requests = host->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].mti, Sale());
    EXPECT_EQ(requests[1].mti, "0400");
    EXPECT_EQ(requests[1].fields.at(4), "000000006000");
    EXPECT_EQ(requests[1].fields.at(11), requests[0].fields.at(11));
    EXPECT_EQ(requests[2].mti, Sale());
    EXPECT_EQ(requests[2].fields.at(4), "000000008000");
}

INSTANTIATE_TEST_SUITE_P(Variants, GhAcceptance, ::testing::Values('G', 'H'),
                         [](const auto& info) { return std::string(1, info.param); });

// ---- Offline sales at settlement ----------------------------------------------
// Variant H approves sales of a card it recognises up to the merchant's floor
// limit without the host, keeps them in its offline file, and sends them at
// settlement before the settlement request. (Variant G keeps no offline
// transactions: its settlement goes by the turnover file.)
class OfflineAtSettlement : public GhAcceptance {};

TEST_P(OfflineAtSettlement, OfflineSalesAreSentAndTheFileIsEmptied) {
    StartHost(GetParam(), {"approve"});
    // Both merchants are H merchants with a floor limit of 50.00.
    std::string setup = kSetupH;
    setup.replace(setup.size() - 6, 5, "00050");
    // The domestic debit cards of prefix 5612 go to the merchant of the
    // second entry; their range approves up to 50.00 without the host, five
    // at most before the host is asked again.
    std::string bins = test::ReadFile(File("NORVALEX.BIN"));
    bins +=
        "\"BT\",\"Girocard\",\"GIROCARD\",\"MC\",\"33\",\"01\",\"00\",\"0\",\"C\",\"D\",\"0\","
        "\"5612\","
        "\"5612999999999999\",\"GIROCARD\",\"50\",\"50\",\"5\",\"\"\r\n";
    test::WriteFile(File("NORVALEX.BIN"), bins);
    test::ReplaceLine(
        File("NORVALEX.SET"), 3,
        R"("VISA","","0","","","0","","","0","","","0","","","","^","^","VISA~TERM0001MERCHANT0000001",")" +
            setup + R"(","","","")");
    test::ReplaceLine(
        File("NORVALEX.SET"), 4,
        R"("MASTERCARD","","0","","","0","","","0","","","0","","","","^","^","MASTERCARD~TERM0001MERCHANT0000001",")" +
            setup + R"(","","","")");
    // The demonstration's installation settles in its group "C^X" as the
    // default ISO hosts do (0500); these "^" merchants are variant H, whose
    // settlement is "9020": the installation's own settlement form, read
    // before the shipped one. (A "z" installation has it in its shipped
    // group "Cz".)
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST 902000\"\r\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("");
    const std::string swipe =
        "2512%B5612000000000009^MUSTER/HANS^25121011234567890?;5612000000000009=25121011234567890?";
    const std::vector<std::string> amounts = {"11.00", "12.00", "13.00"};
    for (const std::string& a : amounts) {
        const std::string answer =
            Request("\"C1\",\"5612000000000009\",\"" + swipe + "\",\"" + a + "\"");
        EXPECT_EQ(LeftText(answer, 1), "Y") << a << ": " << answer;
    }
    ASSERT_TRUE(host->Requests().empty());
    ASSERT_EQ(platform::SplitLines(test::ReadFile(File("NORVALEX.OFF"))).size(),
              2 * amounts.size());

    const std::string answer = Request("\"ST\"");
    const auto requests = host->Requests();
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    std::vector<std::string> sent;
    for (const auto& r : requests) {
        EXPECT_EQ(r.check, "ok") << r.raw;
        sent.push_back(r.mti + " " + (r.fields.count(4) ? r.fields.at(4) : std::string()));
    }
    // The stored sales first, each with its own message, then the
    // settlement request with their totals.
    EXPECT_EQ(sent, (std::vector<std::string>{"0200 000000001100", "0200 000000001200",
                                              "0200 000000001300", "9020 000000003600"}));
    for (size_t i = 0; i + 1 < requests.size(); ++i)
        EXPECT_EQ(requests[i].fields.at(3).substr(0, 2), "88") << requests[i].raw;
    EXPECT_TRUE(test::ReadFile(File("NORVALEX.OFF")).empty());
}

INSTANTIATE_TEST_SUITE_P(Variants, OfflineAtSettlement, ::testing::Values('H'),
                         [](const auto& info) { return std::string(1, info.param); });

}  // namespace
