// The batch-file door from outside: several processes appending to and
// changing one batch at once lose and double nothing; a lock held by a
// stopped program is waited for a bounded time and then refused, saying so;
// a letter that a settlement holds refuses every change of its open batch; a
// record changed by what it was is refused once another program changed it;
// a full disk leaves the batch as it was.
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "batchfile/batch_door.h"
#include "support/file_contents.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace {

using nvx::batchfile::RecordChange;
using nvx::batchfile::Result;

std::string Record(int n) {
    return "\"C1\",\"4111\",\"" + std::to_string(n) + "\"\r\n\"2026-12-17\",\"<K>" +
           std::to_string(n) + "\"\r\n";
}

// The keys of the records a batch holds, each as often as it stands.
std::multiset<std::string> KeysIn(const std::string& text) {
    std::multiset<std::string> keys;
    for (const std::string& line : test::TextLines(text)) {
        const size_t at = line.find("<K>");
        if (at == std::string::npos) continue;
        const size_t end = line.find('"', at);
        keys.insert(line.substr(at + 3, end - at - 3));
    }
    return keys;
}

struct ChangeCase {
    const char* what;
    std::string text;
    std::vector<RecordChange> changes;
    Result::Kind kind;
    std::string after;
};

class DoorChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(DoorChanges, ApplyToTheTextAsItIsNow) {
    const ChangeCase& c = GetParam();
    std::string out;
    const Result r = nvx::batchfile::ApplyRecordChangesTo(c.text, c.changes, out);
    EXPECT_EQ(r.kind, c.kind) << r.why;
    if (r.ok()) EXPECT_EQ(out, c.after);
}

INSTANTIATE_TEST_SUITE_P(Records, DoorChanges,
                         ::testing::Values(ChangeCase{"ReplacedWhereItStands",
                                                      "\"D\"\r\na\r\nb\r\nc\r\n",
                                                      {{{"b"}, {"B1", "B2"}}},
                                                      Result::Done,
                                                      "\"D\"\r\na\r\nB1\r\nB2\r\nc\r\n"},
                                           ChangeCase{"RemovedWhole",
                                                      "\"D\"\r\na\r\nb\r\nc\r\n",
                                                      {{{"a", "b"}, {}}},
                                                      Result::Done,
                                                      "\"D\"\r\nc\r\n"},
                                           ChangeCase{"LineEndsKeptOnAnLfBatch",
                                                      "\"D\"\na\nb\n",
                                                      {{{"b"}, {"X"}}},
                                                      Result::Done,
                                                      "\"D\"\na\nX\n"},
                                           ChangeCase{"ChangedMeanwhileIsRefused",
                                                      "\"D\"\r\na\r\nb2\r\n",
                                                      {{{"b"}, {"X"}}},
                                                      Result::Moved,
                                                      ""},
                                           ChangeCase{"BothLinesMustStandInARow",
                                                      "\"D\"\r\na\r\nz\r\nb\r\n",
                                                      {{{"a", "b"}, {}}},
                                                      Result::Moved,
                                                      ""},
                                           ChangeCase{"ALineCutShortIsNoRecord",
                                                      "\"D\"\r\na\r\nb",
                                                      {{{"b"}, {"X"}}},
                                                      Result::Moved,
                                                      ""},
                                           ChangeCase{"ALaterChangeSeesTheEarlierOnes",
                                                      "\"D\"\r\na\r\nb\r\n",
                                                      {{{"a"}, {"A"}}, {{"A"}, {"AA"}}},
                                                      Result::Done,
                                                      "\"D\"\r\nAA\r\nb\r\n"},
                                           ChangeCase{"OneRefusalRefusesAll",
                                                      "\"D\"\r\na\r\nb\r\n",
                                                      {{{"a"}, {"A"}}, {{"q"}, {}}},
                                                      Result::Moved,
                                                      ""}),
                         [](const ::testing::TestParamInfo<ChangeCase>& i) {
                             return std::string(i.param.what);
                         });

class BatchDoor : public ::testing::Test {
  protected:
    void TearDown() override { nvx::batchfile::SetLockWaitMs(0); }
    test::TempDir dir;
    std::string batch = dir.file("NORVALEA.000");
};

// Three programs append while a fourth changes the records one by one, by
// what they were: every appended record stands once, every change is made.
TEST_F(BatchDoor, ProgramsAppendingAndChangingAtOnceLoseAndDoubleNothing) {
    test::WriteFile(batch, "\"2026-12-17\"\r\n");
    constexpr int kTills = 3, kEach = 60;
    std::vector<pid_t> children;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    for (int t = 0; t < kTills + 1; ++t) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid != 0) {
            children.push_back(pid);
            continue;
        }
        ::close(go[1]);
        char b;
        (void)!::read(go[0], &b, 1);
        int failures = 0;
        if (t < kTills) {
            for (int n = 0; n < kEach; ++n)
                if (!nvx::batchfile::Append(batch, Record(t * 1000 + n)).ok()) ++failures;
        } else {
            // The changer marks each record it finds, as a void does.
            for (int round = 0; round < kTills * kEach * 2; ++round) {
                const std::string now = test::ReadFile(batch);
                for (const std::string& line : test::TextLines(now)) {
                    if (line.find("<K>") == std::string::npos ||
                        line.find("VOID") != std::string::npos)
                        continue;
                    const Result r =
                        nvx::batchfile::ApplyRecordChanges(batch, {{{line}, {line + ",\"VOID\""}}});
                    if (!r.ok() && r.kind != Result::Moved) ++failures;
                    break;
                }
            }
        }
        ::_exit(failures == 0 ? 0 : 1);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string after = test::ReadFile(batch);
    const std::multiset<std::string> keys = KeysIn(after);
    std::multiset<std::string> expected;
    for (int t = 0; t < kTills; ++t)
        for (int n = 0; n < kEach; ++n) expected.insert(std::to_string(t * 1000 + n));
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(test::CopiesLeftBeside(batch).empty());
}

// A program stopped while it holds the batch's lock: a writer waits for it
// no longer than the limit, and then refuses saying which lock and why.
TEST_F(BatchDoor, ALockHeldByAStoppedProgramIsRefusedAfterTheLimit) {
    test::WriteFile(batch, "\"2026-12-17\"\r\n");
    nvx::batchfile::SetLockWaitMs(400);
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        nvx::batchfile::BatchLock lock(batch);
        (void)!::write(held[1], lock.Held() ? "1" : "0", 1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    const auto from = std::chrono::steady_clock::now();
    const Result r = nvx::batchfile::Append(batch, Record(1));
    const auto waited = std::chrono::steady_clock::now() - from;
    EXPECT_EQ(r.kind, Result::Locked);
    EXPECT_EQ(r.why.rfind("BATCH LOCKED: NORVALEA.000.LCK ", 0), 0u) << r.why;
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_EQ(test::ReadFile(batch), "\"2026-12-17\"\r\n");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The holder gone, its lock is free at once.
    EXPECT_EQ(nvx::batchfile::Append(batch, Record(2)).kind, Result::Done);
}

// While a settlement holds the letter (or waits for it), no change of the
// letter's open batch or twin gets in; other files of the letter do, and a
// process that holds the letter itself changes its batch.
TEST_F(BatchDoor, ALetterASettlementHoldsRefusesEveryChangeOfItsBatch) {
    const std::string stem = dir.file("NORVALEA");
    for (const char* suffix :
         {nvx::batchfile::kLetterLockSuffix, nvx::batchfile::kLetterWaitSuffix}) {
        int held[2];
        ASSERT_EQ(::pipe(held), 0);
        const pid_t settlement = ::fork();
        ASSERT_GE(settlement, 0);
        if (settlement == 0) {
            nvx::batchfile::LetterLock letter;
            (void)!::write(held[1], letter.Acquire(stem + suffix) ? "1" : "0", 1);
            ::pause();
            ::_exit(0);
        }
        char c = 0;
        ASSERT_EQ(::read(held[0], &c, 1), 1);
        ASSERT_EQ(c, '1');
        for (const std::string& file : {stem + ".000", stem + ".999"}) {
            const Result r = nvx::batchfile::Append(file, Record(1));
            EXPECT_EQ(r.kind, Result::Locked) << file;
            EXPECT_NE(r.why.find("BATCH LOCKED: NORVALEA.SL"), std::string::npos) << r.why;
            EXPECT_FALSE(std::filesystem::exists(file));
        }
        EXPECT_EQ(nvx::batchfile::Append(stem + ".SAV", Record(1)).kind, Result::Done);
        ::kill(settlement, SIGKILL);
        ::waitpid(settlement, nullptr, 0);
        ::close(held[0]);
        ::close(held[1]);
    }
    nvx::batchfile::LetterLock own;
    ASSERT_TRUE(own.Acquire(stem + nvx::batchfile::kLetterLockSuffix));
    EXPECT_EQ(nvx::batchfile::Append(batch, Record(2)).kind, Result::Done);
}

// A change that the disk cannot take leaves the batch as it was and no file
// beside it; an append that the disk cuts short is cut back whole.
TEST_F(BatchDoor, AFullDiskLeavesTheBatchAsItWas) {
    test::WriteFile(batch, "\"2026-12-17\"\r\n" + Record(1) + Record(2));
    test::SmallFileSystem::Run(dir.path(), 256 * 1024, [&](test::SmallFileSystem& fs) {
        const std::string before = test::ReadFile(batch);
        fs.Fill();
        const std::vector<std::string> one = test::TextLines(Record(1));
        const Result changed =
            nvx::batchfile::ApplyRecordChanges(batch, {{one, {one[0] + "X", one[1]}}});
        EXPECT_EQ(changed.kind, Result::Failed);
        EXPECT_NE(changed.why.find("NORVALEA.000 No space left on device"), std::string::npos)
            << changed.why;
        EXPECT_EQ(test::ReadFile(batch), before);
        EXPECT_TRUE(test::CopiesLeftBeside(batch).empty());
        const Result appended = nvx::batchfile::Append(batch, std::string(8192, 'x') + "\r\n");
        EXPECT_EQ(appended.kind, Result::Failed);
        EXPECT_EQ(test::ReadFile(batch), before);
        fs.Free();
        EXPECT_EQ(nvx::batchfile::ApplyRecordChanges(batch, {{one, {}}}).kind, Result::Done);
        EXPECT_EQ(test::ReadFile(batch), "\"2026-12-17\"\r\n" + Record(2));
    });
}

// A link planted under the batch's name is neither read nor written
// through: its target stays as it was.
TEST_F(BatchDoor, ALinkUnderTheBatchsNameIsRefused) {
    const std::string target = dir.file("elsewhere");
    test::WriteFile(target, "kept\r\n");
    ASSERT_EQ(::symlink(target.c_str(), batch.c_str()), 0);
    EXPECT_EQ(nvx::batchfile::Append(batch, Record(1)).kind, Result::Failed);
    EXPECT_EQ(nvx::batchfile::Rewrite(
                  batch,
                  [](const std::optional<std::string>&, std::string& next, std::string&) {
                      next = "x";
                      return nvx::batchfile::Verdict::Write;
                  })
                  .kind,
              Result::Failed);
    EXPECT_EQ(test::ReadFile(target), "kept\r\n");
}

}  // namespace
