// The G and H modules on a real line: each message is packed by operation
// 23, framed as the send program frames it, carried by the engine's host
// session over loopback TCP to the ISO 8583 card host of tests/peers (its
// German and European dialects), which reads it with its own decoder and
// answers by its script; the reply comes back through the modules'
// operations in the order of the host exchange. The engine's clock runs ten
// times faster than the wall, so that its waits for a silent host are short.
//
// The reversal file is tested across a crash: a first process of this test
// program sends a sale, finds no answer and dies; a second process, started
// afresh, sends the kept reversal before its own sale.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "comms/comms.h"
#include "comms/host_exchange_state.h"
#include "comms/host_journal.h"
#include "comms/session.h"
#include "core/retry_question.h"
#include "hosts_iso8583_gh/gh_test_support.h"
#include "peers/fast_clock.h"
#include "peers/iso_host.h"
#include "platform/files.h"
#include "support/tcp_session.h"

extern char** environ;

namespace {

using namespace nvx;

constexpr char kStx = 2;
constexpr char kEtx = 3;

// The variant of one run: its merchant and its host's dialect and framing.
struct Variant {
    char letter;
    std::string dialect;
    std::string in;
};

const Variant kG{'G', "packed-g", "raw"};
const Variant kH{'H', "packed-h", "stx-status"};

class GhLink : public test::GhTest {
  public:
    void SetUp() override {
        GhTest::SetUp();
        platform::SetClock(&fast_);
        ProcStore(TodayDate(), CurrentDate);
        ASSERT_EQ(peers::IsoHost::Missing(), "");
    }
    void TearDown() override {
        StopCloserThread();
        closecom();
        GhTest::TearDown();
    }

    void Arrange(const Variant& v) {
        if (v.letter == 'H')
            MerchantH();
        else
            MerchantG('N');
    }

    std::unique_ptr<peers::IsoHost> StartHost(const Variant& v,
                                              const std::vector<std::string>& actions) {
        auto host = std::make_unique<peers::IsoHost>(
            peers::IsoHostOptions{v.dialect, -1, v.in, "raw", actions},
            dir.file("host" + std::to_string(++hosts_) + ".log"));
        EXPECT_TRUE(host->Running());
        return host;
    }

    // Sends HostRecord as the send program does: operation 36's options,
    // operation 23's packing, the frame when its answer asks for one (STX,
    // the status letter, the message, ETX and the check), the session over
    // TCP; then the sent text in HostRecord, the reply in ResponseText and
    // operation 27. False when no reply came.
    bool Send(int port) {
        ProcStoreNum(91, SessionKeepOpenTicks);
        ProcStoreNum(0, SessionHoldCheck);
        Op(36);
        const std::string status = Op(23);
        std::string message = ProcFetch(HostRecord);
        if (status != "-0") {
            const std::string body =
                ProcFetch(MessageHeader) + status + message + std::string(1, kEtx);
            message = std::string(1, kStx) + body + static_cast<char>(TextLrc(body));
        }
        const std::string reply = test::SessionOverTcp(message, port, "N");
        ProcStore(message, HostRecord);
        ProcStore(reply.empty() ? MessageText(104) : reply, ResponseText);
        ProcStoreNum(reply.empty() ? 2 : 0, EscTimeoutClass);
        Op(27);
        return !reply.empty();
    }

    // The messages of one transaction as the host exchange runs them: the
    // message is built and checked (operation 43), sent, the reply checked
    // (29), judged (2), the reversal step taken (20) and analysed (9), whose
    // answer names the message that follows.
    struct Outcome {
        std::vector<std::string> bodies;
        std::string flag;
        std::string text;
    };
    Outcome Authorize(int port) {
        Outcome o;
        for (int guard = 0; guard < 12; ++guard) {
            o.bodies.push_back(ProcFetch(MessageBody));
            Build();
            const std::string local = Op(43);
            bool answered = false;
            if (LeftText(local, 1) == "0") {
                ProcStore(MidTextFrom(local, 2), ResponseText);
                ProcStoreNum(0, EscTimeoutClass);
            } else {
                answered = Send(port);
            }
            Op(29);
            int32_t replyClass = -1;
            ClassifyEscTimeout(replyClass);
            o.flag = Op(2);
            ProcStoreNum(TextToNum(o.flag), AuthOK);
            ProcStoreNum(TextToNum(o.flag), AuthorizeOKStore);
            ProcStoreNum(answered || LeftText(local, 1) == "0" ? 0 : -1, ReverseStore);
            Op(20);
            const std::string next = Op(9);
            if (next.size() < 2) break;
            ProcStore(next, MessageBody);
        }
        o.text = Op(3);
        return o;
    }

    std::vector<std::string> Types(const peers::IsoHost& host) {
        std::vector<std::string> types;
        for (const auto& r : host.Requests()) {
            EXPECT_EQ(r.check, "ok") << r.raw;
            types.push_back(r.mti);
        }
        return types;
    }

    peers::FastClock fast_{10};
    int hosts_ = 0;
};

struct ScriptCase {
    std::string name;
    Variant variant;
    std::vector<std::string> actions;
    std::vector<std::string> received;  // the message types the host reads
    std::string flag;
    std::string text;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

const ScriptCase kScripts[] = {
    {"GApprovedSale", kG, {"approve"}, {"0100"}, "-1", "A00001 000001"},
    {"GDeclinedSale", kG, {"decline:05:NICHT ERLAUBT"}, {"0100"}, " 0", "NICHT ERLAUBT"},
    {"GLostReplyEndsInAReversal",
     kG,
     {"silent", "silent", "approve"},
     {"0100", "0101", "0400"},
     " 0",
     "NO ANSWER"},
    {"GNetworkManagementAfterAGiveUpCode",
     kG,
     {"decline:96:SYSTEMFEHLER", "approve"},
     {"0100", "0800", "0100"},
     "-1",
     "A00003 000003"},
    {"HApprovedSale", kH, {"approve"}, {"0200"}, "-1", "000001A00001  "},
    {"HDeclinedSale", kH, {"decline:05"}, {"0200"}, " 0", "Code: 05"},
    {"HLostReplyEndsInAReversal",
     kH,
     {"silent", "approve"},
     {"0200", "0400"},
     " 0",
     "REVERSAL COMPLETED"},
    {"HNetworkManagementAfterCode98",
     kH,
     {"decline:98", "approve"},
     {"0200", "0800", "0200"},
     "-1",
     "000502A00502  "},
};

class GhLinkScripts : public GhLink, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(GhLinkScripts, HostReadsEveryMessage) {
    const ScriptCase& c = GetParam();
    Arrange(c.variant);
    auto host = StartHost(c.variant, c.actions);
    ASSERT_TRUE(host->Running());
    KeyedSale();
    const Outcome o = Authorize(host->port());
    EXPECT_EQ(Types(*host), c.received);
    EXPECT_EQ(o.flag, c.flag);
    EXPECT_EQ(o.text, c.text);
    for (const auto& r : host->Requests()) {
        if (c.variant.letter == 'H')
            EXPECT_EQ(r.status, "0") << r.raw;  // the send program's status letter
        if (r.mti != "0800") {
            EXPECT_EQ(r.fields.at(2), "4111111111111111") << r.raw;
            EXPECT_EQ(r.fields.at(4), "000000001000") << r.raw;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, GhLinkScripts, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return info.param.name; });

// The host's 0810 gives G its sequence number and H its trace number, its
// clock (logged) and its limits.
TEST_F(GhLink, NetworkManagementRepliesAreTaken) {
    Arrange(kG);
    {
        auto host = StartHost(kG, {"decline:96:SYSTEMFEHLER", "approve"});
        KeyedSale();
        Authorize(host->port());
        const auto requests = host->Requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[1].fields.at(25), "52");
        // The host's number, and the one after it for the next message.
        EXPECT_EQ(ProcFetch(SequenceNumber), "000502");
    }
    Arrange(kH);
    auto host = StartHost(kH, {"decline:98", "approve"});
    KeyedSale();
    Authorize(host->port());
    const auto requests = host->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].fields.at(3), "900005");
    EXPECT_EQ(requests[1].fields.at(60), "0256" + std::string(48, '0'));
    EXPECT_EQ(requests[2].fields.at(11), "000502");  // the host's number, moved on
    EXPECT_NE(LogText().find("Host date and time:"), std::string::npos);
}

// Offline approvals of domestic cards wait in the offline file; settlement
// sends them before the batch, and the file is empty afterwards.
TEST_F(GhLink, OfflineTransactionsAreSentAtSettlement) {
    Arrange(kH);
    for (const std::string amount : {"1100", "1200", "1300"}) OfflineSale(amount);
    ASSERT_EQ(platform::SplitLines(test::ReadFile(dir.file("NORVALEX.OFF"))).size(), 6u);
    auto host = StartHost(kH, {"approve"});
    // Settlement: its start, then its step, which takes the offline records
    // one by one; each goes to the host as its own exchange.
    ProcStoreNum(1, SettleFlag);
    ProcStore("-1", SettleState);
    Op(5);
    ProcStoreNum(0, SettleFlag);
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStore("SETTLEMENT REQUEST", SettleHeader);
    std::vector<std::string> amounts;
    for (int guard = 0; guard < 5 && ProcFetch(SettleState) != "0"; ++guard) {
        EXPECT_EQ(Op(19), "1");
        if (ProcFetch(SettleState) == "0") break;
        ProcStore(TxCodeMapping(ProcFetchNum(MerchantIndex), 0), MessageBody);
        Authorize(host->port());
    }
    EXPECT_EQ(ProcFetch(SettleState), "0");
    EXPECT_EQ(ProcFetch(HostRecord), "SETTLEMENT REQUEST");
    for (const auto& r : host->Requests()) amounts.push_back(r.fields.at(4));
    EXPECT_EQ(amounts, (std::vector<std::string>{"000000001100", "000000001200", "000000001300"}));
    EXPECT_TRUE(test::ReadFile(dir.file("NORVALEX.OFF")).empty());
}

// ---- Across a crash ----------------------------------------------------------

// The roles of the two processes, run by this program when the environment
// names one (they are left out of ordinary runs).
std::string HostLinkGhEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

class GhCrash : public GhLink {
  public:
    // The engine works in the directory the test shares with its processes.
    void UseSharedDirectory() {
        const std::string shared = HostLinkGhEnv("NVX_GH_DIR");
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::copy(e.path(), shared + "/" + e.path().filename().string(),
                                  std::filesystem::copy_options::overwrite_existing);
        ProcStore(shared + "/", ProgramDir);
        ProcStore(shared + "/", DataDir);
        ProcStore(shared + "/NORVALEX.", DataPath);
    }
    Variant Role() const { return HostLinkGhEnv("NVX_GH_LETTER") == "H" ? kH : kG; }
    // The journal's record of the message about to leave, as the host
    // exchange writes it (its letter and trace number, the module's copy
    // undoing it), claimed by this process.
    void JournalTheMessage() {
        journal::Entry e;
        e.id = journal::NewId();
        e.letter = "C";
        e.processor = '^';
        e.code = "C1";
        e.txnType = 1;
        e.trace = ProcFetch(TraceNumber);
        e.amount = ProcFetch(TxnAmount);
        e.batch = ProcFetch(BatchBase) + e.letter + ".000";
        e.road = journal::Road::ModuleFile;
        std::string why;
        ASSERT_TRUE(journal::Claim(e.id));
        ASSERT_TRUE(journal::Record(e, why)) << why;
    }
};

TEST_F(GhCrash, DISABLED_FirstProcessDiesWaiting) {
    UseSharedDirectory();
    const Variant v = Role();
    Arrange(v);
    KeyedSale("C1", "1000");
    Build();
    Op(43);
    JournalTheMessage();
    Send(std::atoi(HostLinkGhEnv("NVX_GH_PORT").c_str()));
    // The process ends here without a word: no reply was analysed, nothing
    // was cleaned up but its own scratch directory.
    std::error_code ec;
    std::filesystem::remove_all(dir.path(), ec);
    std::_Exit(7);
}

TEST_F(GhCrash, DISABLED_SecondProcessSendsTheReversalFirst) {
    UseSharedDirectory();
    const Variant v = Role();
    Arrange(v);
    KeyedSale("C1", "2000");
    // Before the first message of the letter the exchange finishes what
    // the journal holds of it: the record the first process left is handed
    // to the module's copy.
    FinishJournalBeforeMessage("C");
    const Outcome o = Authorize(std::atoi(HostLinkGhEnv("NVX_GH_PORT").c_str()));
    EXPECT_EQ(o.flag, "-1");
    EXPECT_EQ(ProcFetch(TxnAmount), "2000");
    // The exchange's end: the sale answered, its copy goes too.
    Op(45);
    EXPECT_TRUE(test::ReadFile(HostLinkGhEnv("NVX_GH_DIR") + "/NORVALEX.REV").empty());
    EXPECT_TRUE(journal::OpenRecords().empty());
}

// Runs this test program as one of the roles; its exit status.
int RunRole(const std::string& role, const std::string& shared, int port, char letter) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=GhCrash.DISABLED_" + role;
    std::vector<std::string> args = {self, filter, "--gtest_also_run_disabled_tests"};
    std::vector<std::string> env = {"NVX_GH_DIR=" + shared, "NVX_GH_PORT=" + std::to_string(port),
                                    std::string("NVX_GH_LETTER=") + letter};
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

class GhCrashRecovery : public GhLink, public ::testing::WithParamInterface<Variant> {};

TEST_P(GhCrashRecovery, KeptReversalIsSentByTheNextProcess) {
    const Variant& v = GetParam();
    auto host = StartHost(v, {"silent", "approve"});
    const std::string shared = dir.file("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(RunRole("FirstProcessDiesWaiting", shared, host->port(), v.letter), 7);
    ASSERT_FALSE(test::ReadFile(shared + "/NORVALEX.REV").empty());
    ASSERT_EQ(RunRole("SecondProcessSendsTheReversalFirst", shared, host->port(), v.letter), 0);
    const auto requests = host->Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string sale = v.letter == 'H' ? "0200" : "0100";
    EXPECT_EQ(requests[0].mti, sale);
    EXPECT_EQ(requests[1].mti, "0400");
    EXPECT_EQ(requests[2].mti, sale);
    // The reversal is the first process's sale: its amount and trace number.
    EXPECT_EQ(requests[1].fields.at(4), "000000001000");
    EXPECT_EQ(requests[1].fields.at(11), requests[0].fields.at(11));
    EXPECT_EQ(requests[2].fields.at(4), "000000002000");
}

INSTANTIATE_TEST_SUITE_P(Variants, GhCrashRecovery, ::testing::Values(kG, kH),
                         [](const auto& info) { return std::string(1, info.param.letter); });

}  // namespace
