// The batch-file door from outside: several processes appending to and
// changing one batch at once lose and double nothing; a lock held by a
// stopped program is waited for a bounded time and then refused, saying so;
// a letter that a settlement holds refuses every change of its open batch at
// once, while file work on it is waited for until it lets go; one file under
// two spellings of its path is one hold; a record changed by what it was is
// refused once another program changed it; a full disk leaves the batch as
// it was.
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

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
// letter's open batch or twin gets in, and none waits for it; other files of
// the letter do, and a process that holds the letter itself changes its
// batch.
TEST_F(BatchDoor, ALetterASettlementHoldsRefusesEveryChangeOfItsBatch) {
    const std::string stem = dir.file("NORVALEA");
    for (const char* suffix :
         {nvx::batchfile::kLetterLockSuffix, nvx::batchfile::kLetterWaitSuffix}) {
        int held[2];
        ASSERT_EQ(::pipe(held), 0);
        const pid_t settlement = ::fork();
        ASSERT_GE(settlement, 0);
        if (settlement == 0) {
            // A settlement that holds the letter holds its mark with it; one
            // that waits for the letter holds the mark alone.
            nvx::batchfile::LetterLock letter, mark;
            int error = 0;
            std::string failed;
            const bool holds =
                std::string(suffix) == nvx::batchfile::kLetterLockSuffix
                    ? nvx::batchfile::TakeLetterAlone(letter, &mark, stem, {}, error, failed) ==
                          nvx::batchfile::LetterRefusal::None
                    : mark.Acquire(stem + suffix);
            (void)!::write(held[1], holds ? "1" : "0", 1);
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

// A program holding a lock, in a process of its own, until the test lets it
// go: a letter alone as file work does (a rollover, a repair), a letter as
// a settlement does (its mark with it), or a batch's lock.
class Holder {
  public:
    enum Kind { FileWork, Settlement, Batch };
    Holder(Kind kind, const std::string& path) {
        if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            nvx::batchfile::LetterLock letter, mark;
            std::optional<nvx::batchfile::BatchLock> batch;
            bool held = false;
            int error = 0;
            std::string failed;
            if (kind == Batch) {
                batch.emplace(path);
                held = batch->Held();
            } else {
                held = nvx::batchfile::TakeLetterAlone(letter, kind == Settlement ? &mark : nullptr,
                                                       path, {}, error, failed) ==
                       nvx::batchfile::LetterRefusal::None;
            }
            (void)!::write(ready_[1], held ? "1" : "0", 1);
            char b = 0;
            (void)!::read(release_[0], &b, 1);
            ::_exit(0);
        }
        char b = 0;
        held_ = ::read(ready_[0], &b, 1) == 1 && b == '1';
    }
    ~Holder() { Release(); }
    bool Held() const { return held_; }
    void Release() {
        if (pid_ <= 0) return;
        (void)!::write(release_[1], "r", 1);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
    }

  private:
    int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

// One file under two spellings of its path is one lock: a process that holds
// it under one spelling never waits for itself, nor is refused by itself,
// under another (a linked working directory, a relative one, a "./" in the
// path). Held by another process, it is held under every spelling.
struct SpellingCase {
    const char* name;
    std::string (*other)(const test::TempDir& dir, const std::string& file);
};

class OneFileTwoSpellings : public BatchDoor, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(OneFileTwoSpellings, IsOneHold) {
    const std::string other = GetParam().other(dir, "NORVALEA");
    ASSERT_NE(other, dir.file("NORVALEA"));
    test::WriteFile(batch, "\"2026-12-17\"\r\n");
    nvx::batchfile::SetLockWaitMs(2000);
    {
        // The letter alone, as a settlement holds it: its close-out appends
        // to the batch under the other spelling.
        nvx::batchfile::LetterLock letter, mark;
        int error = 0;
        std::string failed;
        ASSERT_EQ(
            nvx::batchfile::TakeLetterAlone(letter, &mark, dir.file("NORVALEA"), {}, error, failed),
            nvx::batchfile::LetterRefusal::None);
        EXPECT_TRUE(nvx::batchfile::ProcessHoldsLetter(other));
        const auto from = std::chrono::steady_clock::now();
        const Result r = nvx::batchfile::Append(other + ".000", Record(1));
        EXPECT_EQ(r.kind, Result::Done) << r.why;
        // Taken at once, not after a wait for itself.
        EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::milliseconds(2000));
    }
    {
        // The batch's lock, nested under the other spelling.
        nvx::batchfile::BatchLock outer(batch);
        ASSERT_TRUE(outer.Held());
        {
            const auto from = std::chrono::steady_clock::now();
            nvx::batchfile::BatchLock inner(other + ".000");
            EXPECT_TRUE(inner.Held()) << inner.Why();
            EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::milliseconds(2000));
        }
        // The inner holder's end lets nothing go: another program still waits.
        nvx::batchfile::SetLockWaitMs(200);
        const pid_t other_program = ::fork();
        ASSERT_GE(other_program, 0);
        if (other_program == 0) {
            nvx::batchfile::BatchLock lock(other + ".000");
            ::_exit(lock.Held() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(other_program, &status, 0), other_program);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was let go";
    }
    EXPECT_EQ(test::ReadFile(batch), "\"2026-12-17\"\r\n" + Record(1));
}

const SpellingCase kSpellings[] = {
    {"ThroughALinkedDirectory",
     [](const test::TempDir& d, const std::string& file) {
         std::filesystem::create_directory_symlink(d.path(), d.file("linked"));
         return d.file("linked/" + file);
     }},
    {"RelativeToTheWorkingDirectory",
     [](const test::TempDir&, const std::string& file) {
         return file;  // the test's working directory is the directory
     }},
    {"WithADotInThePath",
     [](const test::TempDir& d, const std::string& file) { return d.path() + "/./" + file; }},
};
INSTANTIATE_TEST_SUITE_P(BatchDoor, OneFileTwoSpellings, ::testing::ValuesIn(kSpellings),
                         [](const ::testing::TestParamInfo<SpellingCase>& i) {
                             return std::string(i.param.name);
                         });

// A change waits for another program's file work on the letter (a start's
// rollover holds it alone for a moment) and goes in once it lets go; a
// settlement it never waits for. The wait ends when the holder lets go: the
// test lets it go once the waiting change has opened the letter's lock file.
TEST_F(BatchDoor, AChangeWaitsForFileWorkOnItsLetterAndNeverForASettlement) {
    const std::string stem = dir.file("NORVALEA");
    test::WriteFile(batch, "\"2026-12-17\"\r\n");
    nvx::batchfile::SetLockWaitMs(60000);
    {
        Holder settlement(Holder::Settlement, stem);
        ASSERT_TRUE(settlement.Held());
        const Result r = nvx::batchfile::Append(batch, Record(1));
        EXPECT_EQ(r.kind, Result::Locked);
        EXPECT_EQ(r.why, "BATCH LOCKED: NORVALEA.SLK a settlement holds the letter");
    }
    Holder rollover(Holder::FileWork, stem);
    ASSERT_TRUE(rollover.Held());
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (stem + ".SLK").c_str(), IN_OPEN), 0);
    Result r;
    std::thread change([&] { r = nvx::batchfile::Append(batch, Record(2)); });
    // The change opens the letter's lock file; the first open is its own.
    alignas(inotify_event) char events[4096];
    EXPECT_GT(::read(watch, events, sizeof events), 0);
    rollover.Release();
    change.join();
    ::close(watch);
    EXPECT_EQ(r.kind, Result::Done) << r.why;
    EXPECT_EQ(test::ReadFile(batch), "\"2026-12-17\"\r\n" + Record(2));
}

// A program stopped while it holds the letter alone for file work keeps a
// change waiting no longer than the limit; the refusal says so.
TEST_F(BatchDoor, FileWorkHeldByAStoppedProgramIsRefusedAfterTheLimit) {
    const std::string stem = dir.file("NORVALEA");
    test::WriteFile(batch, "\"2026-12-17\"\r\n");
    nvx::batchfile::SetLockWaitMs(300);
    Holder rollover(Holder::FileWork, stem);
    ASSERT_TRUE(rollover.Held());
    const auto from = std::chrono::steady_clock::now();
    const Result r = nvx::batchfile::Append(batch, Record(1));
    EXPECT_GE(std::chrono::steady_clock::now() - from, std::chrono::milliseconds(300));
    EXPECT_EQ(r.kind, Result::Locked);
    EXPECT_EQ(r.why, "BATCH LOCKED: NORVALEA.SLK held by another program for more than 0.3 s");
    EXPECT_EQ(test::ReadFile(batch), "\"2026-12-17\"\r\n");
}

// A settlement never waits for another settlement of the letter: its mark
// is refused at once, whatever the wait it was given; file work waits for
// a program's transaction (the letter held shared) and takes the letter
// once it ends.
TEST_F(BatchDoor, ALetterTakenAloneWaitsForTransactionsNeverForASettlement) {
    const std::string stem = dir.file("NORVALEA");
    nvx::batchfile::LetterWait longWait;
    longWait.limitMs = 60000;
    {
        Holder settlement(Holder::Settlement, stem);
        ASSERT_TRUE(settlement.Held());
        nvx::batchfile::LetterLock letter, mark;
        int error = 0;
        std::string failed;
        EXPECT_EQ(nvx::batchfile::TakeLetterAlone(letter, &mark, stem, longWait, error, failed),
                  nvx::batchfile::LetterRefusal::Settlement);
        EXPECT_EQ(failed, stem + ".SLW");
        EXPECT_EQ(nvx::batchfile::TakeLetterAlone(letter, nullptr, stem, longWait, error, failed),
                  nvx::batchfile::LetterRefusal::Settlement);
    }
    int held[2], release[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t transaction = ::fork();
    ASSERT_GE(transaction, 0);
    if (transaction == 0) {
        nvx::batchfile::LetterLock letter;
        int error = 0;
        std::string failed;
        const bool ok = nvx::batchfile::HoldLetterShared(letter, stem, error, failed);
        (void)!::write(held[1], ok ? "1" : "0", 1);
        char b = 0;
        (void)!::read(release[0], &b, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    nvx::batchfile::LetterWait told = longWait;
    told.waiting = [&] { (void)!::write(release[1], "r", 1); };
    nvx::batchfile::LetterLock letter;
    int error = 0;
    std::string failed;
    EXPECT_EQ(nvx::batchfile::TakeLetterAlone(letter, nullptr, stem, told, error, failed),
              nvx::batchfile::LetterRefusal::None);
    EXPECT_TRUE(letter.Held());
    ::waitpid(transaction, nullptr, 0);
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

// A file that a run writes over several steps (an "SX" run's results) is
// made beside the name it is known by, under a name of its own, and moved
// into place whole: a link planted under the known name is never written
// through, a write the disk cannot take fails Finish and leaves nothing
// beside, and a file given up is removed.
TEST_F(BatchDoor, AFileWrittenOverStepsIsMadeBesideAndNeverThroughALink) {
    const std::string known = dir.file("NORVALEX.WRK");
    const std::string outside = dir.file("elsewhere");
    const std::string results = dir.file("RESULTS.OUT");
    test::WriteFile(outside, "kept\r\n");
    ASSERT_EQ(::symlink(outside.c_str(), known.c_str()), 0);
    nvx::batchfile::FileBeside file;
    std::string why;
    ASSERT_TRUE(file.Open(known, why)) << why;
    EXPECT_EQ(file.Name().rfind(known + ".", 0), 0u) << file.Name();
    EXPECT_TRUE(file.Put("\"first\"\r\n"));
    EXPECT_TRUE(file.Sync(why)) << why;
    EXPECT_TRUE(file.Put(std::string(3 << 20, 'r') + "\r\n"));
    ASSERT_TRUE(file.Finish(why)) << why;
    ASSERT_TRUE(nvx::batchfile::MoveOver(file.Name(), results, why)) << why;
    file.Drop();
    EXPECT_EQ(test::ReadFile(results).size(), 9u + (3u << 20) + 2u);
    EXPECT_EQ(test::ReadFile(outside), "kept\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(known));
    struct stat st {};
    ASSERT_EQ(::stat(results.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "not the user's alone";
    {
        nvx::batchfile::FileBeside dropped;
        ASSERT_TRUE(dropped.Open(results, why)) << why;
        EXPECT_TRUE(dropped.Put("given up\r\n"));
    }
    EXPECT_TRUE(test::CopiesLeftBeside(results).empty());
    std::filesystem::remove(results);
    test::SmallFileSystem::Run(dir.path(), 256 * 1024, [&](test::SmallFileSystem& fs) {
        nvx::batchfile::FileBeside full;
        std::string reason;
        ASSERT_TRUE(full.Open(results, reason)) << reason;
        fs.Fill();
        full.Put(std::string(2 << 20, 'x'));
        EXPECT_FALSE(full.Finish(reason));
        EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
        EXPECT_TRUE(test::CopiesLeftBeside(results).empty());
        fs.Free();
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

// A record marked where it stands: only the line the look takes is marked,
// in place, so that a reader holding the file open sees the mark; a line
// that is not there, or not the one the look names, is left as it was.
struct MarkCase {
    const char* what;
    int64_t offset;
    Result::Kind kind;
    const char* after;  // the file afterwards
    const char* seen;   // the line the look was given ("-" for none)
};

constexpr const char* kUnmarked =
    "\"C1\",\"75.00\"\r\n\"C1\",\"76.00\"\r\nXC1\",\"77.00\"\r\n\"C1\",\"cut";

class DoorMarks : public BatchDoor, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(DoorMarks, MarkOnlyTheRecordTheLookTakes) {
    const MarkCase& c = GetParam();
    const std::string inbound = dir.file("NORVALE.INB");
    test::WriteFile(inbound, kUnmarked);
    // A reader that holds the file open, as a transmit run does.
    const int reader = ::open(inbound.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    std::string seen = "-";
    const Result r =
        nvx::batchfile::MarkRecordAt(inbound, c.offset, 'X',
                                     [&](const std::optional<std::string>& line,
                                         const nvx::batchfile::MarkedFile&, std::string& why) {
                                         if (!line) return nvx::batchfile::Verdict::Refuse;
                                         seen = *line;
                                         if (line->rfind("X", 0) == 0)
                                             return nvx::batchfile::Verdict::Keep;
                                         if (line->find("76.00") == std::string::npos) {
                                             why = "another record";
                                             return nvx::batchfile::Verdict::Refuse;
                                         }
                                         return nvx::batchfile::Verdict::Write;
                                     });
    EXPECT_EQ(r.kind, c.kind) << r.why;
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(test::ReadFile(inbound), c.after);
    if (c.kind == Result::Done) {
        char first = 0;
        EXPECT_EQ(::pread(reader, &first, 1, c.offset), 1);
        EXPECT_EQ(first, 'X');
    }
    ::close(reader);
}

const MarkCase kMarkCases[] = {
    {"TheRecordNamed", 14, Result::Done,
     "\"C1\",\"75.00\"\r\nXC1\",\"76.00\"\r\nXC1\",\"77.00\"\r\n\"C1\",\"cut", "\"C1\",\"76.00\""},
    {"AnotherRecordThere", 0, Result::Moved, kUnmarked, "\"C1\",\"75.00\""},
    {"MarkedAlready", 28, Result::Unchanged, kUnmarked, "XC1\",\"77.00\""},
    {"ALineCutShort", 42, Result::Moved, kUnmarked, "-"},
    {"PastTheEnd", 400, Result::Moved, kUnmarked, "-"},
};
INSTANTIATE_TEST_SUITE_P(Records, DoorMarks, ::testing::ValuesIn(kMarkCases),
                         [](const ::testing::TestParamInfo<MarkCase>& i) {
                             return std::string(i.param.what);
                         });

// A link under the name of the file a record is marked in is refused and
// its target left as it was.
TEST_F(BatchDoor, AMarkIsNeverWrittenThroughALink) {
    const std::string target = dir.file("elsewhere");
    test::WriteFile(target, "\"C1\",\"76.00\"\r\n");
    const std::string inbound = dir.file("NORVALE.INB");
    ASSERT_EQ(::symlink(target.c_str(), inbound.c_str()), 0);
    EXPECT_EQ(nvx::batchfile::MarkRecordAt(
                  inbound, 0, 'X',
                  [](const std::optional<std::string>&, const nvx::batchfile::MarkedFile&,
                     std::string&) { return nvx::batchfile::Verdict::Write; })
                  .kind,
              Result::Failed);
    EXPECT_EQ(test::ReadFile(target), "\"C1\",\"76.00\"\r\n");
}

}  // namespace
