// The first "I1" of a new day, killed with SIGKILL while its daily rollover
// moves yesterday's approved sales: the next start puts back or completes
// what the rollover left, says so in the engine log and in its status, and
// every approved sale is afterwards in exactly one of the open batches and
// the month archives, through further starts on later days too. A batch
// whose first line is no date leaves the start free and stays whole.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "setup/setup.h"
#include "support/local_time.h"
#include "support/started_engine.h"

namespace {

using namespace nvx;

// The status texts the engine sends its caller.
std::vector<std::string>& Statuses() {
    static std::vector<std::string> said;
    return said;
}
int KeepStatus(const char* text) {
    Statuses().push_back(text ? text : "");
    return 0;
}

// Training mode, with the engine log written to NORVALEX.DBG.
constexpr const char* kSwitches = "-D -XF";

int gKillAtStep = 0;
void KillAtStep(int32_t step) {
    if (step == gKillAtStep) ::kill(::getpid(), SIGKILL);
}

class RolloverCrash : public test::StartedEngine {
  protected:
    // "I1" on the working directory with the status texts kept.
    test::EntryAnswer StartKeepingStatus() {
        ResetEngineForTests();
        Statuses().clear();
        const std::string line = "\"I1\",\"" + std::string(kSwitches) + " -E" + dir.path() + "\"";
        return test::SendRequest(line, reinterpret_cast<void*>(&KeepStatus));
    }
    // Approved sales of the day, each with an amount of its own.
    std::vector<std::string> Sell(int count, int first) {
        std::vector<std::string> amounts;
        for (int k = 0; k < count; ++k) {
            const int cents = 1000 + first + k;
            const std::string amount = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                                       std::to_string(cents % 100);
            const std::string answer = Request("\"C1\",\"4111111111111111\",\"1249\",\"" + amount + "\"");
            EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
            amounts.push_back(amount);
        }
        return amounts;
    }
    // How often each approved sale's amount is stored in the open batches
    // and the month archives of the demonstration's batch base.
    std::map<std::string, int> Stored() {
        std::map<std::string, int> seen;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            const std::string ext = e.path().extension().string();
            if (name.rfind("NORDEMO", 0) != 0 || ext.size() != 4) continue;
            // The open batch, and archives: a year digit and a month.
            const bool archive = std::isdigit(static_cast<unsigned char>(ext[1])) && ext != ".000" &&
                                 ext.substr(2) >= "01" && ext.substr(2) <= "12";
            if (ext != ".000" && !archive) continue;
            BatchFileReader reader(name, e.path().string());
            BatchValues v;
            while (reader.Next(v, true))
                if (v.size() > 25 && v[0] == "C1" && LeftText(v[25], 1) == "A") ++seen[v[3]];
        }
        return seen;
    }
    void ExpectEachOnce(const std::vector<std::string>& amounts, const std::string& when) {
        const std::map<std::string, int> seen = Stored();
        for (const std::string& a : amounts) {
            const auto at = seen.find(a);
            EXPECT_EQ(at == seen.end() ? 0 : at->second, 1) << "sale of " << a << " " << when;
        }
    }
    // A start in a child process that dies at a step of the rollover;
    // false when the start ended without reaching it.
    bool StartKilledAtStep(int step) {
        const pid_t child = ::fork();
        if (child == 0) {
            gKillAtStep = step;
            SetDailyRolloverStepHook(&KillAtStep);
            ResetEngineForTests();
            Start(kSwitches);
            ::_exit(3);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    void SetDay(int year, int month, int day) { clock.SetWall(test::LocalSeconds(year, month, day, 10, 5)); }
    bool Exists(const std::string& name) { return std::filesystem::exists(File(name)); }
    std::string Leftovers() {
        std::string out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string ext = e.path().extension().string();
            if (ext == ".RLW" || ext == ".STT") out += e.path().filename().string() + " ";
        }
        return out;
    }
};

// The steps of the rollover at which the start dies, on a new day of the
// month (the letter's rollover keeps the sales) and on the first day of a
// new month.
struct KillCase {
    int step;
    int month, day;  // of the start that is killed
    bool closesByItself;  // the letter's batch closes every day (rollover with archive)
};

class RolloverKilled : public RolloverCrash, public ::testing::WithParamInterface<KillCase> {};

TEST_P(RolloverKilled, NextStartRepairsAndSaysSo) {
    const KillCase c = GetParam();
    // Settlement hour 55: the letters close by themselves.
    if (c.closesByItself) test::SetLineValue(File("NORVALEX.SET"), 2, 9, "55");
    SetDay(2003, 3, 5);
    StartOrFail(kSwitches);
    const std::vector<std::string> sold = Sell(30, 1);
    ExpectEachOnce(sold, "after the sales");

    SetDay(2003, c.month, c.day);
    ASSERT_TRUE(StartKilledAtStep(c.step)) << "the start reached no step " << c.step << " of a rollover";
    // A rollover that archives leaves its backup for the repair; one that
    // keeps every record writes the batch anew in one rename and leaves
    // nothing to repair.
    EXPECT_EQ(Leftovers().empty(), !c.closesByItself) << Leftovers();
    // Another program changes a record before the next start does its day's
    // work (a till whose letter was busy for it): the batch as it stands is
    // the batch. (The copy a rollover that keeps every record left was
    // merged with it, and every record stood twice.)
    const std::string batchName = RightText(ProcFetch(BatchFileName), 12);
    std::string text = Exists(batchName) ? test::ReadFile(File(batchName)) : std::string();
    if (const size_t at = text.find("\"10:05:"); at != std::string::npos) {
        text.replace(at, 7, "\"10:06:");
        test::WriteFile(File(batchName), text);
    }

    const test::EntryAnswer again = StartKeepingStatus();
    ASSERT_EQ(again.result, 0);
    // The start says what it repaired: in its status and in the log.
    std::string said;
    for (const std::string& s : Statuses())
        if (s.find("ollover") != std::string::npos || s.find("put back") != std::string::npos) said += s + "\n";
    // A backup beside the new batch is what a finished rollover leaves.
    const bool nothingToRepair = !c.closesByItself || c.step == 3;
    EXPECT_EQ(said.empty(), nothingToRepair) << "the start said: " << said;
    const std::string log = LogsAndTraces();
    for (const std::string& s : Statuses())
        if (s.find("ollover") != std::string::npos || s.find("put back") != std::string::npos)
            EXPECT_NE(log.find(s), std::string::npos) << s;
    EXPECT_EQ(Leftovers().find(".RLW"), std::string::npos) << Leftovers();
    ExpectEachOnce(sold, "after the start that repaired");

    // More sales, and the starts of the next days: nothing lost, nothing
    // twice, and no backup a start left stands for a sale the batch lost.
    const std::vector<std::string> later = Sell(5, 200);
    SetDay(2003, c.month, c.day + 1);
    ASSERT_EQ(StartKeepingStatus().result, 0);
    SetDay(2003, c.month + 1, 1);
    ASSERT_EQ(StartKeepingStatus().result, 0);
    ExpectEachOnce(sold, "two days on");
    ExpectEachOnce(later, "two days on");
}

INSTANTIATE_TEST_SUITE_P(Steps, RolloverKilled,
                         ::testing::Values(KillCase{1, 3, 6, false}, KillCase{2, 3, 6, false},
                                           KillCase{3, 3, 6, false}, KillCase{1, 4, 1, false},
                                           KillCase{2, 4, 1, false}, KillCase{3, 4, 1, false},
                                           KillCase{1, 3, 6, true}, KillCase{2, 3, 6, true},
                                           KillCase{3, 3, 6, true}));

// The first start of a new day over a few thousand records of the day
// before, with the engine log off and on: the batch begins again with the
// new date and keeps every record as the record writer writes it, byte for
// byte and in their order (the records the sales wrote, each line ended by
// a line feed). The pass that totals the batch and the rollover that
// rewrites it leave no trace of the log in the records.
class NewDayRecords : public RolloverCrash, public ::testing::WithParamInterface<const char*> {};

TEST_P(NewDayRecords, EveryRecordKeptByteForByte) {
    constexpr int kCopies = 500;  // of four sales: 2,000 records
    SetDay(2003, 3, 5);
    ASSERT_EQ(Start(GetParam()).result, 0);
    Sell(4, 1);
    std::string path;
    std::vector<std::string> lines;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("NORDEMO", 0) != 0 || e.path().extension() != ".000") continue;
        const std::vector<std::string> held = test::TextLines(test::ReadFile(e.path().string()));
        if (held.size() > 1) {
            path = e.path().string();
            lines = held;
        }
    }
    ASSERT_EQ(lines.size(), 9u) << "the date line and four sales of two lines each in " << path;
    std::string yesterday = "\"03-05-2003\"\r\n";
    std::string expected = "\"03-06-2003\"\n";
    for (int copy = 0; copy < kCopies; ++copy) {
        for (size_t i = 1; i < lines.size(); ++i) {
            yesterday += lines[i] + "\r\n";
            expected += lines[i] + "\n";
        }
    }
    ASSERT_EQ(lines[0], "\"03-05-2003\"");
    test::WriteFile(path, yesterday);

    SetDay(2003, 3, 6);
    ResetEngineForTests();
    ASSERT_EQ(Start(GetParam()).result, 0);
    const std::string after = test::ReadFile(path);
    const auto differ = std::mismatch(after.begin(), after.end(), expected.begin(), expected.end());
    const size_t at = static_cast<size_t>(differ.first - after.begin());
    EXPECT_EQ(after.size(), expected.size());
    EXPECT_EQ(after.substr(at, 200), expected.substr(at, 200)) << "the batch differs from byte " << at;
}

INSTANTIATE_TEST_SUITE_P(Log, NewDayRecords, ::testing::Values("-D", "-D -XF"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param).find("-XF") != std::string::npos ? "LogOn" : "LogOff";
                         });

// Rounds as a shop would live them: sales, a new day's start killed at a
// step drawn from a fixed seed (or left to end), now and then a batch whose
// first line was damaged. Every approved sale stays stored exactly once
// (the damaged batches are put right by hand between rounds, as a user
// would after reading the log).
TEST_F(RolloverCrash, KilledStartsOverManyDays) {
    std::mt19937 random(20030306);
    std::vector<std::string> sold;
    int month = 3, day = 5;
    SetDay(2003, month, day);
    StartOrFail(kSwitches);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::string> now = Sell(12, round * 20 + 1);
        sold.insert(sold.end(), now.begin(), now.end());
        if (++day > 28) {
            day = 1;
            ++month;
        }
        SetDay(2003, month, day);
        const int step = static_cast<int>(random() % 4);  // 0: no kill
        if (step != 0) StartKilledAtStep(step);
        ASSERT_EQ(StartKeepingStatus().result, 0);
        ExpectEachOnce(sold, "after the start");
        if (HasFailure()) break;
    }
}

// A backup beside no batch where the month archive already holds the
// backup's finished records: the rollover that wrote it had archived them,
// and either ran to its end (the batch was deleted by hand afterwards) or
// was killed after the archive was written. The next start, on the same day
// or in a later month (whose archive is another file), archives nothing
// twice, and the sales of the following days are kept once as well.
struct BackupCase {
    const char* name;
    int killStep;     // 0: the rollover ends, and the batch is deleted by hand
    int month, day;   // of the start that finds the backup
};

class BackupBesideNoBatch : public RolloverCrash, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(BackupBesideNoBatch, ArchivedRecordsAreNotArchivedAgain) {
    const BackupCase c = GetParam();
    test::SetLineValue(File("NORVALEX.SET"), 2, 9, "55");  // the letters close by themselves
    SetDay(2003, 3, 30);
    StartOrFail(kSwitches);
    const std::vector<std::string> sold = Sell(8, 1);
    const std::string batchName = RightText(ProcFetch(BatchFileName), 12);
    ASSERT_TRUE(Exists(batchName)) << batchName;
    SetDay(2003, 3, 31);
    if (c.killStep == 0) {
        ASSERT_EQ(StartKeepingStatus().result, 0);
        ASSERT_TRUE(Exists(batchName));
        ASSERT_TRUE(std::filesystem::remove(File(batchName)));
    } else {
        ASSERT_TRUE(StartKilledAtStep(c.killStep));
        ASSERT_FALSE(Exists(batchName));
    }
    ASSERT_NE(Leftovers().find(".STT"), std::string::npos) << Leftovers();
    ExpectEachOnce(sold, "before the start that finds the backup");

    SetDay(2003, c.month, c.day);
    ASSERT_EQ(StartKeepingStatus().result, 0);
    ExpectEachOnce(sold, "after the start that found the backup");
    // The start says what it found, in its status and its log.
    std::string said;
    for (const std::string& s : Statuses())
        if (s.find("already archived") != std::string::npos) said += s;
    EXPECT_FALSE(said.empty());
    EXPECT_NE(LogsAndTraces().find(said), std::string::npos) << said;

    const std::vector<std::string> later = Sell(4, 100);
    SetDay(2003, c.month, c.day + 1);
    ASSERT_EQ(StartKeepingStatus().result, 0);
    SetDay(2003, c.month + 1, 2);
    ASSERT_EQ(StartKeepingStatus().result, 0);
    ExpectEachOnce(sold, "two days on");
    ExpectEachOnce(later, "two days on");
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupBesideNoBatch,
                         ::testing::Values(BackupCase{"DeletedByHandSameDay", 0, 3, 31},
                                           BackupCase{"DeletedByHandNextMonth", 0, 4, 1},
                                           BackupCase{"KilledAfterTheArchiveSameDay", 2, 3, 31},
                                           BackupCase{"KilledAfterTheArchiveNextMonth", 2, 4, 1}),
                         [](const ::testing::TestParamInfo<BackupCase>& i) { return std::string(i.param.name); });

// A damaged first line: the start answers, the batch stays byte for byte,
// and the log names the batch.
class DamagedFirstLine : public RolloverCrash, public ::testing::WithParamInterface<const char*> {};

TEST_P(DamagedFirstLine, StartAnswersAndTheBatchStaysWhole) {
    SetDay(2003, 3, 5);
    StartOrFail(kSwitches);
    Sell(5, 1);
    const std::string batchName = ProcFetch(BatchFileName);
    std::string path;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string() == RightText(batchName, 12)) path = e.path().string();
    ASSERT_FALSE(path.empty()) << batchName;
    std::string text = test::ReadFile(path);
    text = std::string(GetParam()) + text.substr(text.find('\n'));
    test::WriteFile(path, text);

    // A new month, so that the start rolls the batch over; in a child, so
    // that a start that never answers fails the test instead of hanging it.
    SetDay(2003, 4, 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ResetEngineForTests();
        ::_exit(Start(kSwitches).result == 0 ? 0 : 4);
    }
    // The start ends by itself well within two minutes on any machine; one
    // that does not is stopped, and the test fails instead of hanging.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(pidfd, 0);
    pollfd p{pidfd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 120000);
    ::close(pidfd);
    if (ready != 1) ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the start did not end by itself";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::ReadFile(path), text);
    EXPECT_NE(LogsAndTraces().find("Batch first line is no date, batch left as it is: " + path),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, DamagedFirstLine,
                         ::testing::Values("X", "\"X\"", "no quotes here, 12"));

}  // namespace
