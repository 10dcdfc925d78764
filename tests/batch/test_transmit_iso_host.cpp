// Batch transmit in live mode to the ISO 8583 card host of tests/peers on a
// loopback TCP port: the demonstration's processor "^" (definition letter
// A) builds each record's request with the family's module, program "C"
// sends it, and the module judges the host's reply. A working directory
// made of the shipped data and the demonstration, started by "I1".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_helpers.h"
#include "comms/comms.h"
#include "comms/session.h"
#include "core/engine_reset.h"
#include "core/slots.h"
#include "peers/fast_clock.h"
#include "peers/iso_host.h"
#include "platform/files.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

std::string Sale(const std::string& account, const std::string& amount) {
    return "\"C1\",\"" + account + "\",\"3012\",\"" + amount + "\",\"123\",\"12345\"";
}

const std::vector<std::string> kAccounts = {"4111111111111111", "4012888888881881",
                                            "5555555555554444", "5105105105105100"};

class TransmitIsoHost : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast);
        // The transmit requests of the test's record file, the sale carrying
        // the processing code that the ISO module puts in its message.
        test::CopyDirectoryFiles(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/transmit",
                                 dir.path());
        test::ReplaceLine(
            File("NORVALEX.REC"), 2,
            R"("S1","A:C1 020000,ACT EXP AMT CVV ZIP ZP2 ZP3 CMG STD FRQ INX LPD cMD")");
        ASSERT_EQ(peers::IsoHost::Missing(), "");
    }
    void TearDown() override {
        host.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    void Host(const std::vector<std::string>& actions,
              const std::vector<std::string>& reversals = {}) {
        // A host of its own log: nothing of an earlier host is read as its.
        host.reset();
        std::filesystem::remove(dir.file("host.log"));
        peers::IsoHostOptions options{"default", -1, "raw", "", actions};
        options.reversals = reversals;
        host = std::make_unique<peers::IsoHost>(options, dir.file("host.log"));
        ASSERT_TRUE(host->Running());
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    std::string Group() const {
        std::string path = ProcFetch(InboundBatchFile);
        ResolveDataPath(path, 0, kBaseDataDir);
        return path;
    }
    void WriteGroup(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l + "\r\n";
        ASSERT_TRUE(platform::WriteFileAtomic(Group(), text));
    }
    // A host time-out of ten minutes of the engine's time: the engine waits
    // on a held answer until it is killed, and a slow host is never late.
    void LongHostTimeout() {
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host->port()) +
                R"(","","N","600","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    // A file of the merchant's batch names with another ending.
    std::string Kept(const std::string& ending) const {
        const std::string group = Group();
        return group.substr(0, group.rfind('.')) + ending;
    }
    std::string Rejects() const {
        return ProcFetch(RequestDataDir) + ProcFetch(BatchBase) + "X.bxx";
    }
    static std::vector<std::string> NonEmptyLines(const std::string& path) {
        std::vector<std::string> out;
        for (const std::string& l : platform::ReadLines(path).value_or(std::vector<std::string>()))
            if (!l.empty()) out.push_back(l);
        return out;
    }
    // The answers of an answer file (its extension lines hold the answer
    // text third).
    static std::vector<std::string> Answers(const std::string& path) {
        std::vector<std::string> out;
        for (const std::string& l : NonEmptyLines(path)) {
            BatchValues v;
            if (ParseBatchLine(l, v) && v.size() == 6) out.push_back(v[2]);
        }
        return out;
    }
    std::string Log() const { return test::ReadFile(ProcFetch(DataPath) + "DBG"); }

    peers::FastClock fast{10};
    std::unique_ptr<peers::IsoHost> host;
};

TEST_F(TransmitIsoHost, OfflineGroupGoesToTheCardHostRecordByRecord) {
    Host({"approve", "decline:05:DO NOT HONOR", "approve"});
    StartOrFail("");
    WriteGroup(
        {Sale(kAccounts[0], "60.00"), Sale(kAccounts[1], "61.00"), Sale(kAccounts[2], "62.00")});
    const std::string answer = Request(R"("BT")");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    const std::vector<peers::IsoHostRequest> requests = host->Requests();
    ASSERT_EQ(requests.size(), 3u) << Log();
    const char* amounts[] = {"000000006000", "000000006100", "000000006200"};
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].check, "ok") << requests[i].raw;
        EXPECT_EQ(requests[i].mti, "0100");
        EXPECT_EQ(requests[i].fields.at(2), kAccounts[i]);
        EXPECT_EQ(requests[i].fields.at(4), amounts[i]);
    }
    // One answer per record, the refusal with the host's text; the group
    // put aside with every line marked; the refused record kept.
    const std::vector<std::string> answers = Answers(Kept(".OTB"));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].substr(0, 1), "Y") << answers[0];
    EXPECT_EQ(answers[1].substr(0, 1), "N") << answers[1];
    EXPECT_NE(answers[1].find("DO NOT HONOR"), std::string::npos) << answers[1];
    EXPECT_EQ(answers[2].substr(0, 1), "Y") << answers[2];
    EXPECT_FALSE(std::filesystem::exists(Group()));
    const std::vector<std::string> backup = NonEmptyLines(Kept(".BXX"));
    ASSERT_EQ(backup.size(), 3u);
    for (const std::string& l : backup) EXPECT_EQ(l.substr(0, 1), "X") << l;
    const std::vector<std::string> rejects = NonEmptyLines(Rejects());
    ASSERT_EQ(rejects.size(), 1u);
    EXPECT_NE(rejects[0].find(kAccounts[1]), std::string::npos) << rejects[0];
}

// The host answers the first record and then falls silent. Each record
// after it is sent, repeated, and reversed (the host may have taken it), is
// answered "NO ANSWER" and kept for the retransmit; the run ends and puts
// the group aside. The retransmit, with the host back, sends exactly the
// unanswered records, never the approved one.
TEST_F(TransmitIsoHost, AHostThatStopsAnsweringLeavesItsRecordsForTheRetransmit) {
    std::vector<std::string> actions = {"approve"};
    // Sale, its repeat, the reversal and its repeat for each of the two.
    for (int i = 0; i < 8; ++i) actions.push_back("silent");
    actions.push_back("approve");
    Host(actions);
    StartOrFail("");
    WriteGroup(
        {Sale(kAccounts[0], "60.00"), Sale(kAccounts[1], "61.00"), Sale(kAccounts[2], "62.00")});
    Request(R"("BT")");
    std::vector<peers::IsoHostRequest> requests = host->Requests();
    ASSERT_EQ(requests.size(), 9u) << Log();
    struct Want {
        const char* mti;
        size_t account;
    } wants[] = {{"0100", 0}, {"0100", 1}, {"0101", 1}, {"0400", 1}, {"0401", 1},
                 {"0100", 2}, {"0101", 2}, {"0400", 2}, {"0401", 2}};
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].check, "ok") << requests[i].raw;
        EXPECT_EQ(requests[i].mti, wants[i].mti);
        EXPECT_EQ(requests[i].fields.at(2), kAccounts[wants[i].account]);
    }
    const std::vector<std::string> answers = Answers(Kept(".OTB"));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].substr(0, 1), "Y") << answers[0];
    for (size_t i = 1; i < 3; ++i) EXPECT_EQ(answers[i], "NNO ANSWER");
    ASSERT_EQ(NonEmptyLines(Rejects()).size(), 2u);

    Request(R"("BT","R")");
    requests = host->Requests();
    ASSERT_EQ(requests.size(), 11u) << Log();
    EXPECT_EQ(requests[9].mti, "0100");
    EXPECT_EQ(requests[9].fields.at(2), kAccounts[1]);
    EXPECT_EQ(requests[10].mti, "0100");
    EXPECT_EQ(requests[10].fields.at(2), kAccounts[2]);
}

// The engine in a process of its own, so that it can be killed: a child of
// the test that starts the engine on the working directory with one "I1"
// (the engine log on standard error, kept in errFile) and sends "BT", both
// through D32NXProcess. Its exit status is the entry's result.
pid_t SpawnEngine(const std::string& work, const std::string& errFile) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0) ::_exit(126);
        ::dup2(err, 2);
        ResetEngineForTests();
        if (test::SendRequest("\"I1\",\"-X -E" + work + "\"").result != 0) ::_exit(125);
        ::_exit(test::SendRequest(R"("BT")").result == 0 ? 0 : 1);
    }
    return pid;
}

// A run of 300 records is killed ten times while the card host holds the
// answer to a record, and each time started again; a last run with the
// host answering everything ends it (the killed runs reach 249 of them, so
// the last run still has records of its own; each record costs the engine
// a connection and a logged exchange, which a busy machine feels). Every
// record is approved exactly once: a record whose answer came back is never
// sent again, and only the record in flight at a kill goes out a second
// time, after the next start has reversed the message the killed run left
// at the host (once). The killed run's engine log names that record as the
// last one it took.
TEST_F(TransmitIsoHost, RunKilledTenTimesWhileAnAnswerIsHeldResumesWithoutSendingTwice) {
    constexpr int kRecords = 300;
    // The engine's waits between records pass forty times faster than the
    // wall; the host's answers come in real time.
    peers::FastClock faster{40};
    platform::SetClock(&faster);
    std::vector<std::string> group;
    auto amountOf = [](int i) {
        const int cents = 5001 + i;
        return std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
               std::to_string(cents % 100);
    };
    for (int i = 0; i < kRecords; ++i)
        group.push_back(Sale(kAccounts[static_cast<size_t>(i) % kAccounts.size()], amountOf(i)));
    // Records answered before the held one, run by run; 0: the first record
    // of a resumed run is held.
    const int answeredBeforeHold[] = {7, 23, 41, 3, 60, 0, 17, 35, 12, 50};
    const std::string work = dir.path();
    // The amounts (field 4) the host was asked, and approved, in every run.
    std::map<std::string, int> sent, approved, reversed;
    std::vector<std::string> inFlight;
    // The authorizations a run's host read; the reversals of the start
    // before it come first, one for the record in flight at the last kill.
    auto collect = [&](const std::vector<peers::IsoHostRequest>& requests) {
        std::vector<peers::IsoHostRequest> authorizations;
        std::vector<std::string> reversals;
        for (const peers::IsoHostRequest& r : requests) {
            EXPECT_EQ(r.check, "ok") << r.raw;
            const std::string amount = r.fields.count(4) ? r.fields.at(4) : std::string();
            if (r.mti == "0400") {
                EXPECT_TRUE(authorizations.empty()) << "a reversal after the run began: " << r.raw;
                ++reversed[amount];
                reversals.push_back(amount);
                continue;
            }
            EXPECT_EQ(r.mti, "0100") << r.raw;
            authorizations.push_back(r);
            ++sent[amount];
            if (r.action == "approve") ++approved[amount];
        }
        const std::vector<std::string> left =
            inFlight.empty() ? std::vector<std::string>{} : std::vector<std::string>{inFlight.back()};
        EXPECT_EQ(reversals, left);
        return authorizations;
    };
    bool first = true;
    for (int held : answeredBeforeHold) {
        SCOPED_TRACE(held);
        std::vector<std::string> actions(static_cast<size_t>(held), "approve");
        actions.push_back("silent");
        Host(actions, {"approve"});
        LongHostTimeout();
        if (first) {
            StartOrFail("");
            WriteGroup(group);
            ResetEngineForTests();
            first = false;
        }
        const std::string log = dir.file("run.log");
        const pid_t cli = SpawnEngine(work, log);
        ASSERT_GT(cli, 0);
        // The host's log shows the held request (a generous bound: the run
        // first answers `held` records).
        const size_t reversal = inFlight.empty() ? 0 : 1;
        const bool holding = host->AwaitRequests(reversal + static_cast<size_t>(held) + 1, 120);
        ::kill(cli, SIGKILL);
        int status = 0;
        ::waitpid(cli, &status, 0);
        ASSERT_TRUE(holding) << test::ReadFile(log);
        const std::vector<peers::IsoHostRequest> requests = collect(host->Requests());
        ASSERT_EQ(requests.size(), static_cast<size_t>(held) + 1) << test::ReadFile(log);
        const std::string amount = requests.back().fields.at(4);
        inFlight.push_back(amount);
        // The log's last record is the one in flight (its amount as the
        // request line has it).
        const std::string text = test::ReadFile(log);
        const size_t last = text.rfind("Record ");
        ASSERT_NE(last, std::string::npos) << text;
        const std::string line = text.substr(last, text.find('\n', last) - last);
        const int cents = std::stoi(amount);
        EXPECT_NE(line.find(": " + amountOf(cents - 5001) + ":"), std::string::npos)
            << line << " / " << amount;
        host.reset();
    }
    Host({"approve"});
    LongHostTimeout();
    const std::string log = dir.file("run.log");
    const pid_t cli = SpawnEngine(work, log);
    int status = 0;
    ::waitpid(cli, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::ReadFile(log);
    collect(host->Requests());

    for (int i = 0; i < kRecords; ++i) {
        const int cents = 5001 + i;
        char field[16];
        std::snprintf(field, sizeof field, "%012d", cents);
        SCOPED_TRACE(field);
        EXPECT_EQ(approved[field], 1);
        // Sent once, and once more after each kill that found it in flight,
        // its message at the kill reversed.
        const auto kills = std::count(inFlight.begin(), inFlight.end(), field);
        EXPECT_EQ(sent[field], 1 + kills);
        EXPECT_EQ(reversed[field], kills);
    }
}

}  // namespace
