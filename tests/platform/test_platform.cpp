#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/small_file.h"
#include "support/temp_dir.h"

using namespace platform;

namespace {

// The names in the current directory: a write that is done leaves no file
// beside its target.
std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("."))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(LastError, IsPerThread) {
    SetLastErrorValue(0xE0000001u);
    uint32_t other = 1;
    std::thread([&] { other = GetLastErrorValue(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastErrorValue(), 0xE0000001u);
    SetLastErrorValue(kErrorSuccess);
}

TEST(Clock, TicksFollowAManualClock) {
    ManualClock clock(1046858400);  // 5 March 2003, 10:00 UTC
    SetClock(&clock);
    EXPECT_EQ(Ticks(), 0);
    clock.Advance(1000);
    EXPECT_EQ(Ticks(), 18);
    clock.Advance(9000);
    EXPECT_EQ(Ticks(), 182);
    EXPECT_TRUE(SleepSliced(550));
    EXPECT_EQ(Ticks(), 192);
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(SleepSliced(1000, &cancel));
    SetClock(nullptr);
}

// A clock a thread is using stays in place until the use ends: a test that
// takes its clock out and destroys it never pulls it from under a poll
// thread. The change is made from a third thread while the use waits; it
// ends only once the use has let go, and the use saw its clock throughout.
TEST(Clock, AChangeWaitsForTheClockInUse) {
    platform::ManualClock first;
    platform::ManualClock second;
    platform::SetClock(&first);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const platform::Clock* inUse = nullptr;
    const platform::Clock* afterTheChange = nullptr;
    std::thread user([&] {
        platform::UseClock([&](platform::Clock& clock) {
            inUse = &clock;
            entered.set_value();
            released.wait();
            afterTheChange = &platform::GetClock();
        });
    });
    entered.get_future().wait();
    std::future<void> change = std::async(std::launch::async, [&] { platform::SetClock(&second); });
    // Long enough for an unguarded change to have ended; a guarded one must
    // still wait, however long this is.
    EXPECT_EQ(change.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    release.set_value();
    change.get();
    user.join();
    EXPECT_EQ(inUse, &first);
    EXPECT_EQ(afterTheChange, &first);
    EXPECT_EQ(&platform::GetClock(), &second);
    // A use after the change has the new clock.
    const platform::Clock* later = nullptr;
    platform::UseClock([&](platform::Clock& clock) { later = &clock; });
    EXPECT_EQ(later, &second);
    platform::SetClock(nullptr);
}

TEST(Clock, TickArithmeticDoesNotOverflow) {
    // Forty days of milliseconds times 182 overflows 32 bits many times over.
    EXPECT_EQ(MsToTicks(int64_t{40} * 24 * 3600 * 1000), int64_t{40} * 24 * 3600 * 182 / 10);
}

TEST(Files, LineEndsAreReadInEveryForm) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"A\nB\n", {"A", "B"}},
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\r\nB", {"A", "B"}},
        {"A\r\nB\r\n\x1a", {"A", "B"}},
        {"A\r\nBC\x1a", {"A", "BC"}},
        {"A\n\nB", {"A", "", "B"}},
        {"\n", {""}},
        {"\r\n", {""}},
        {"\r", {}},
        {"A\r", {"A"}},
        {"A\rB\n", {"A\rB"}},
        {"A\r\r\nB", {"A\r", "B"}},
        {"A\n\x1a\nB\n", {"A"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
    EXPECT_EQ(JoinLines({"A", "B"}, LineEnd::CRLF), "A\r\nB\r\n");
    EXPECT_EQ(JoinLines({"A"}, LineEnd::LF), "A\n");
}

TEST(Files, NamesMatchWithoutRegardToCase) {
    test::TempDir dir;
    ::mkdir("Data", 0755);
    std::ofstream("Data/NorValex.MSG") << "x";
    EXPECT_EQ(FindFileNoCase("data/NORVALEX.msg"), std::optional<std::string>("Data/NorValex.MSG"));
    EXPECT_EQ(FindFileNoCase(dir.path() + "/DATA/norvalex.msg"),
              std::optional<std::string>(dir.path() + "/Data/NorValex.MSG"));
    EXPECT_FALSE(FindFileNoCase("data/missing.msg"));
    EXPECT_EQ(ResolveNoCase("new.txt"), "new.txt");
    EXPECT_FALSE(ReadLines("missing.txt"));
}

// Files of every size come back whole, from empty to several times the read
// block, and so do the special files whose size says nothing.
TEST(Files, WholeFileReadsEverySize) {
    test::TempDir dir;
    for (const size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{200001}}) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 300) % 256);
        std::ofstream("whole.bin", std::ios::binary | std::ios::trunc) << content;
        EXPECT_EQ(ReadWholeFile("whole.bin"), std::optional<std::string>(content)) << size;
    }
    const auto status = ReadWholeFile("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Name:"), std::string::npos);
    EXPECT_FALSE(ReadWholeFile("missing.bin"));
}

TEST(Files, AtomicWriteLeavesOldFileOnFailure) {
    test::TempDir dir;
    ASSERT_TRUE(WriteFileAtomic("batch.000", "old\r\n"));
    ASSERT_TRUE(WriteFileAtomic("batch.000", "new\r\n"));
    EXPECT_EQ(*ReadWholeFile("batch.000"), "new\r\n");
    // A target inside a missing directory cannot be written; nothing changes.
    EXPECT_FALSE(WriteFileAtomic("nodir/batch.000", "x"));
    // Renaming onto a path that cannot take it leaves the source whole.
    EXPECT_FALSE(ReplaceFile("batch.000", "nodir/other"));
    EXPECT_EQ(*ReadWholeFile("batch.000"), "new\r\n");
    std::ofstream("a.tmp") << "A";
    EXPECT_TRUE(ReplaceFile("a.tmp", "batch.000"));
    EXPECT_EQ(*ReadWholeFile("batch.000"), "A");
}

// A file written piece by piece is the pieces joined; a writer that gives up
// half way leaves the old file as it was, and no temporary beside it.
TEST(Files, AtomicWriteFromPiecesIsWholeOrNothing) {
    test::TempDir dir;
    ASSERT_TRUE(WriteFileAtomic("batch.000", "old\r\n"));
    const auto pieces = [](bool giveUp) {
        return [giveUp](const std::function<bool(std::string_view)>& put) {
            return put("\"12-15-2026\"\n") && put("") && put("\"C1\"\r\n") && !giveUp && put("\"C2\"\r\n");
        };
    };
    EXPECT_FALSE(WriteFileAtomicFrom("batch.000", pieces(true)));
    EXPECT_EQ(*ReadWholeFile("batch.000"), "old\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"batch.000"});
    ASSERT_TRUE(WriteFileAtomicFrom("batch.000", pieces(false)));
    EXPECT_EQ(*ReadWholeFile("batch.000"), "\"12-15-2026\"\n\"C1\"\r\n\"C2\"\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"batch.000"});
    EXPECT_FALSE(WriteFileAtomicFrom("nodir/batch.000", pieces(false)));
}

// A counter of the same length is written over the file it has (the same
// inode); every other file is replaced whole by a rename, which leaves a
// second name of the old file as it was.
TEST(Files, SmallFilesOfTheSameLengthAreRewrittenInPlace) {
    const std::string sector(kSectorBytes, 'x');
    const std::string overSector(kSectorBytes + 1, 'x');
    struct Case {
        const char* what;
        std::string before;  // empty: no file
        bool linked;         // a second name of the file exists
        std::string after;
        bool samePlace;
    } cases[] = {
        {"same length", "\"0000001\"\r\n", false, "\"0000002\"\r\n", true},
        {"one whole sector", sector, false, std::string(kSectorBytes, 'y'), true},
        {"longer", "\"9\"\r\n", false, "\"10\"\r\n", false},
        {"shorter", "\"10\"\r\n", false, "\"9\"\r\n", false},
        {"over a sector", overSector, false, std::string(kSectorBytes + 1, 'y'), false},
        {"a second name", "\"0000001\"\r\n", true, "\"0000002\"\r\n", false},
        {"no file yet", "", false, "\"0000001\"\r\n", false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        struct stat st {};
        if (!c.before.empty()) {
            ASSERT_TRUE(WriteFileAtomic("NORVALEX.RCB", c.before)) << c.what;
            if (c.linked) ASSERT_EQ(::link("NORVALEX.RCB", "second.RCB"), 0) << c.what;
            ASSERT_EQ(::stat("NORVALEX.RCB", &st), 0) << c.what;
        }
        ASSERT_TRUE(RewriteSmallFile("NORVALEX.RCB", c.after)) << c.what;
        EXPECT_EQ(ReadWholeFile("NORVALEX.RCB"), std::optional<std::string>(c.after)) << c.what;
        struct stat now {};
        ASSERT_EQ(::stat("NORVALEX.RCB", &now), 0) << c.what;
        EXPECT_EQ(now.st_ino == st.st_ino, c.samePlace) << c.what;
        EXPECT_EQ(now.st_mode & 07777, kOwnerOnlyFileMode) << c.what;
        if (c.linked)
            EXPECT_EQ(ReadWholeFile("second.RCB"), std::optional<std::string>(c.before)) << c.what;
        const std::vector<std::string> left =
            c.linked ? std::vector<std::string>{"NORVALEX.RCB", "second.RCB"}
                     : std::vector<std::string>{"NORVALEX.RCB"};
        EXPECT_EQ(Names(), left) << c.what;
    }
}

TEST(Files, SmallFileRewriteThatCannotBeDoneFails) {
    test::TempDir dir;
    // A directory of the name is neither written in place nor replaced.
    ASSERT_EQ(::mkdir("NORVALEX.RCB", 0700), 0);
    EXPECT_FALSE(RewriteSmallFile("NORVALEX.RCB", "\"1\"\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat("NORVALEX.RCB", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(RewriteSmallFile("nodir/NORVALEX.RCB", "\"1\"\r\n"));
    // A pipe of the name is not waited on: it is replaced by the file.
    ASSERT_EQ(::mkfifo("NORVALEX.SEQ", 0600), 0);
    EXPECT_TRUE(RewriteSmallFile("NORVALEX.SEQ", "\"000001\"\r\n"));
    EXPECT_EQ(ReadWholeFile("NORVALEX.SEQ"), std::optional<std::string>("\"000001\"\r\n"));
}

// Two programs replace one file at once, each from a process of its own,
// their writes interleaved at the moments the test chooses: each writer
// stops half way through its file until the test lets it go on. Each write
// that says it is done put its whole file in the target's place (the other
// neither took its half written file nor removed it from under it), and
// nothing is left beside the target.
namespace {

struct Writer {
    pid_t pid = -1;
    int go = -1;    // one byte: write the rest
    int says = -1;  // "h" half written, then "t" or "f": what the write returned
    std::string content;

    void Start(const std::string& text) {
        content = text;
        int down[2], up[2];
        ASSERT_EQ(::pipe(down), 0);
        ASSERT_EQ(::pipe(up), 0);
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            const size_t half = content.size() / 2;
            const bool ok = WriteFileAtomicFrom(
                "target", [&](const std::function<bool(std::string_view)>& put) {
                    char c = 0;
                    return put(std::string_view(content).substr(0, half)) &&
                           ::write(up[1], "h", 1) == 1 && ::read(down[0], &c, 1) == 1 &&
                           put(std::string_view(content).substr(half));
                });
            (void)!::write(up[1], ok ? "t" : "f", 1);
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        go = down[1];
        says = up[0];
    }
    char Next() const {
        char c = 0;
        return ::read(says, &c, 1) == 1 ? c : '?';
    }
    // Lets the writer finish; true when its write said it was done.
    bool Finish() {
        EXPECT_EQ(::write(go, "g", 1), 1);
        const char result = Next();
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(go);
        ::close(says);
        return result == 't';
    }
};

}  // namespace

TEST(Files, AtomicWritesOfOneFileAtOnceNeitherLoseNorTearTheOther) {
    enum Step { FirstHalf, SecondHalf, FirstEnds, SecondEnds };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"the second writes its whole file while the first waits",
         {FirstHalf, SecondHalf, SecondEnds, FirstEnds}},
        {"both half way, the first ends first", {FirstHalf, SecondHalf, FirstEnds, SecondEnds}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        ASSERT_TRUE(WriteFileAtomic("target", "old\r\n"));
        Writer writers[2];
        const std::string contents[2] = {std::string(200000, 'a') + "\r\n",
                                         std::string(300000, 'b') + "\r\n"};
        for (Step step : c.steps) {
            Writer& w = writers[step == FirstHalf || step == FirstEnds ? 0 : 1];
            const std::string& content = contents[step == FirstHalf || step == FirstEnds ? 0 : 1];
            if (step == FirstHalf || step == SecondHalf) {
                ASSERT_NO_FATAL_FAILURE(w.Start(content));
                ASSERT_EQ(w.Next(), 'h');
                continue;
            }
            EXPECT_TRUE(w.Finish()) << "a write was lost";
            EXPECT_TRUE(ReadWholeFile("target") == content) << "the target is not the file written";
        }
        EXPECT_EQ(Names(), std::vector<std::string>{"target"});
    }
}
