/*
 * Checks line-by-line reading, opening files with retries, creating directories and the stamp
 * built from a file date. Tests put the line mode or the directories into slots, call the file
 * functions, then look at the returned file number and result, the status messages, the log and
 * the disk. The line reader keeps its position between calls, and -1 in its flag reports the end
 * or a failure. Time spent waiting is read from the test's clock, so an open that must fail at
 * once can be told from one that retries.
 */
#include <sys/stat.h>

#include <filesystem>

#include "core/file_open.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/runtime_error.h"
#include "core/text_services.h"
#include "runtime_test_support.h"

using namespace nvx;

namespace {

class FileOpenTest : public test::StatusCollectingTest {
  protected:
    void SetUp() override {
        StatusCollectingTest::SetUp();
    }
    // One call's outcome: the text together with the flag, since the entry that reports the end
    // may still carry text.
    struct Line {
        std::string text;
        int32_t f;
        // Needed for comparing whole entries, as the block boundary test does with the last one.
        bool operator==(const Line&) const = default;
    };
    // Collects entries up to and including the one flagged -1. The limit of 100 calls keeps a
    // reader that never reports its end from hanging the test; the largest file here needs 61.
    std::vector<Line> ReadAll(const std::string& name) {
        std::vector<Line> out;
        for (int i = 0; i < 100; ++i) {
            int32_t f = 0;
            std::string l;
            ReadFileLine(name, f, l);
            out.push_back({l, f});
            if (f == -1) break;
        }
        return out;
    }
};

TEST_F(FileOpenTest, ReadFileLineInEveryLineMode) {
    // Mode 0 reads text lines, 1 ends lines at LF and -1 at CR. An unfinished last line shows the
    // difference: mode 0 returns BCD with flag 0 and then an empty entry with -1, while the other
    // two return BCD together with -1. A caller that stops at -1 before using the text would lose
    // that line.
    struct Case {
        const char* name;
        int32_t lineMode;
        std::string content;
        std::vector<Line> lines;
    } cases[] = {
        {"text, LF", 0, "A\nB\n", {{"A", 0}, {"B", 0}, {"", -1}}},
        {"text, CR LF", 0, "A\r\nB\r\n", {{"A", 0}, {"B", 0}, {"", -1}}},
        {"text, no final line end", 0, "A\r\nBCD", {{"A", 0}, {"BCD", 0}, {"", -1}}},
        {"text, Ctrl-Z", 0, "A\r\nB\r\n\x1a", {{"A", 0}, {"B", 0}, {"", -1}}},
        {"LF, LF", 1, "A\nB\n", {{"A", 0}, {"B", 0}, {"", -1}}},
        {"LF, no final line end", 1, "A\nBCD", {{"A", 0}, {"BCD", -1}}},
        {"CR, CR LF", -1, "A\r\nB\r\n", {{"A", 0}, {"B", 0}, {"", -1}}},
        {"CR, no final line end", -1, "A\r\nBCD", {{"A", 0}, {"BCD", -1}}},
        {"CR, Ctrl-Z after the last line end",
         -1,
         "A\r\nB\r\n\x1a",
         {{"A", 0}, {"B", 0}, {"", -1}}},
        {"CR, Ctrl-Z ends the last line", -1, "A\r\nBCD\x1a", {{"A", 0}, {"BCD", -1}}},
        {"empty file", 1, "", {{"", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        ProcStoreNum(c.lineMode, CharMode);
        test::WriteFile("lines.txt", c.content);
        std::vector<Line> got = ReadAll("lines.txt");
        ASSERT_EQ(got.size(), c.lines.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.lines[i].text) << i;
            EXPECT_EQ(got[i].f, c.lines[i].f) << i;
        }
        // Number 1 is free again once the end has been reported, without an explicit close by the
        // caller.
        EXPECT_EQ(FreeFileNo(), 1) << "the reader gave its number back";
    }
}

TEST_F(FileOpenTest, BinaryLinesAcrossBlockBoundaries) {
    struct Case {
        const char* name;
        int32_t lineMode;
        std::string end;
        std::vector<std::string> lines;
    } cases[] = {
        {"many LF lines", 1, "\n", {}},
        {"many CR LF lines", -1, "\r\n", {}},
        // The CR is the last byte of the first block and its LF the first
        // of the next.
        {"line end cut by the block", -1, "\r\n", {std::string(2047, 'a'), "next"}},
    };
    // Lengths grow by one from line to line, so line ends fall at shifting offsets. With LF ends
    // the file has 4160 bytes, just past two blocks of 2048, and the leading number makes a lost
    // or repeated line visible.
    for (int i = 0; i < 60; ++i) {
        std::string l = std::to_string(i) + std::string(static_cast<size_t>(37 + i), 'x');
        cases[0].lines.push_back(l);
        cases[1].lines.push_back(l);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        ProcStoreNum(c.lineMode, CharMode);
        std::string content;
        for (const std::string& l : c.lines) content += l + c.end;
        test::WriteFile("big.txt", content);
        std::vector<Line> got = ReadAll("big.txt");
        // The extra entry is the empty one that reports the end, because these files finish with a
        // line end.
        ASSERT_EQ(got.size(), c.lines.size() + 1);
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(got[i].text, c.lines[i]) << i;
        EXPECT_EQ(got.back(), (Line{"", -1}));
    }
}

TEST_F(FileOpenTest, LinesLongerThanABlockComeInPieces) {
    ProcStoreNum(1, CharMode);
    std::string longLine(3000, 'L');
    test::WriteFile("long.txt", longLine + "\nB\n");
    std::vector<Line> got = ReadAll("long.txt");
    // Two pieces of the long line, then B, then the end. Where the line is cut is left open; the
    // pieces only have to join up without loss.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].text + got[1].text, longLine);
    EXPECT_EQ(got[2].text, "B");
}

TEST_F(FileOpenTest, ReadFileLineContinuesUntilAskedToStartAgain) {
    ProcStoreNum(1, CharMode);
    test::WriteFile("one.txt", "1\n2\n3\n");
    test::WriteFile("two.txt", "X\n");
    int32_t f = 0;
    std::string l;
    ReadFileLine("one.txt", f, l);
    EXPECT_EQ(l, "1");
    ReadFileLine("one.txt", f, l);
    EXPECT_EQ(l, "2");
    ReadFileLine("", f, l);
    EXPECT_EQ(f, -1);
    f = 0;
    ReadFileLine("one.txt", f, l);
    EXPECT_EQ(l, "1");
    ReadFileLine("two.txt", f, l);
    EXPECT_EQ(l, "X") << "another name starts that file";
    f = 0;
    ReadFileLine("missing.txt", f, l);
    EXPECT_EQ(f, -1);
    EXPECT_EQ(l, "");
}

TEST_F(FileOpenTest, RelativeNamesOpenInTheDataDirectory) {
    LogToFile();
    std::filesystem::create_directory("data");
    ProcStore(dir.path() + "/data/", DataDir);
    test::WriteFile("data/T.TBL", "row\n");
    // A number of 0 asks for a free one, which comes back as 1. The 5 in r shows that success
    // really writes 0.
    int32_t n = 0, r = 5;
    // The file on disk is T.TBL, so the open has to find it regardless of case, while the log
    // keeps the spelling that was asked for.
    OpenFileRetry("t.tbl", OpenRead, n, r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(EndOfFile(n)) << "the length was recorded";
    EXPECT_NE(Log().find("File:" + dir.path() + "/data/t.tbl 1 0"), std::string::npos) << Log();
    EXPECT_EQ(ProcFetch(OpeningFileName), "");
}

TEST_F(FileOpenTest, MissingFilesForReadingFailWithoutRetry) {
    LogToFile();
    ProcStore(dir.path() + "/", DataDir);
    struct Case {
        int32_t mode;
        int32_t n;
        int32_t after;
    } cases[] = {{OpenRead, 0, 0}, {OpenReadBinary, 5, 5}, {OpenUpdateBinary, 0, 0}};
    for (const Case& c : cases) {
        int32_t status = 0;
        if (c.n > 0) {
            // Occupies the number first: a failed open on a number in use must close the file it
            // had, yet hand the same number back to the caller.
            ASSERT_EQ(OpenFileNo("other.txt", OpenWrite, c.n, status), 0);
        }
        int32_t n = c.n, r = 0;
        // An unchanged clock, with no status messages, separates this failure from the retried one
        // further down.
        int64_t ms = clock.MonotonicMs();
        OpenFileRetry("missing.txt", c.mode, n, r);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(n, c.after);
        if (c.n > 0) {
            EXPECT_FALSE(FileNoOpen(c.n)) << "the number's file was closed";
        }
        EXPECT_EQ(clock.MonotonicMs(), ms) << "no waiting";
    }
    EXPECT_TRUE(Statuses().empty());
    EXPECT_NE(Log().find("no file:" + dir.path() + "/missing.txt"), std::string::npos);
}

TEST_F(FileOpenTest, AMissingDataDirectoryIsCreatedForWriting) {
    ProcStore(dir.path() + "/new/data/", DataDir);
    int32_t n = 0, r = 0;
    // Neither new nor new/data exists yet, so both levels have to be made before the file can be.
    OpenFileRetry("out.txt", OpenWrite, n, r);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(std::filesystem::is_directory("new/data"));
    PrintToFile(n, "x", 0);
    CloseFileNo(n);
    EXPECT_EQ(test::ReadFile("new/data/out.txt"), "x\r\n");
    // Outside the data directory a missing path is not created.
    n = 0;
    OpenFileRetry(dir.path() + "/elsewhere/out.txt", OpenWrite, n, r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(std::filesystem::exists("elsewhere"));
}

// A data directory the engine worked in and that was removed is the
// merchant's, gone: an open for writing does not make an empty one in its
// place; it fails at once, saying which directory is missing.
TEST_F(FileOpenTest, ARemovedDataDirectoryIsNotMadeAgain) {
    std::filesystem::create_directories("work/data");
    ProcStore(dir.path() + "/work/data/", DataDir);
    int32_t n = 0, r = 0;
    // This first open creates the directory and marks it as one the engine has worked in, which is
    // what turns its later absence into an error.
    OpenFileRetry("out.txt", OpenWrite, n, r);
    ASSERT_EQ(r, 0);
    CloseFileNo(n);
    std::filesystem::remove_all("work");
    for (const int32_t mode : {OpenWrite, OpenAppend}) {
        SCOPED_TRACE(mode);
        // The successful open left its file number in n, so it is cleared to ask for a free number
        // again.
        n = 0;
        const int64_t ms = clock.MonotonicMs();
        OpenFileRetry("out.txt", mode, n, r);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(n, 0);
        EXPECT_FALSE(std::filesystem::exists("work")) << "the data directory was made again";
        // The text names the directory, then message 131 and the system's reason, so the missing
        // directory can be told from a missing file.
        EXPECT_EQ(ProcFetch(FileErrorText),
                  dir.path() + "/work/data/ " + MessageText(131) + ": No such file or directory");
        EXPECT_EQ(clock.MonotonicMs(), ms) << "no waiting";
    }
}

TEST_F(FileOpenTest, RefusedFilesAreRetriedThenGivenUp) {
    ::mkdir("locked", 0755);
    int32_t n = 0, r = 0;
    int64_t ms = clock.MonotonicMs();
    // The name belongs to a directory, which cannot be opened for writing, so each attempt is
    // refused and the retries run out.
    OpenFileRetry(dir.path() + "/locked", OpenWrite, n, r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(n, 0);
    // Four attempts, numbered 0 to 3, each report the last 20 characters of the path. The count is
    // asserted first because the loop indexes the list.
    ASSERT_EQ(Statuses().size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Statuses()[static_cast<size_t>(i)],
                  RightText(dir.path() + "/locked", 20) + " msg# 131 70 " + std::to_string(i));
    // Four waits of about five seconds, on the engine's clock.
    EXPECT_GE(clock.MonotonicMs() - ms, 4 * 4900);
    EXPECT_EQ(ProcFetch(FileErrorText), "msg# 146 70") << "the retry question's text";
}

TEST_F(FileOpenTest, DevicesAreOpenedWithoutTheExistenceCheck) {
    LogToFile();
    // Message 352 is a run of device names, and lpt1 matches its LPT although the case differs.
    // The name then stays without the data directory in front, as the log check below confirms.
    test::WriteFile("DEV.MSG", "1,\"x\"\n352,\"LPTPRNCOM\"\n");
    test::WriteFile("DEV.MSH", "");
    // Directory and prefix together lead to the DEV.MSG written above.
    ProcStore(dir.path() + "/", ProgramDir);
    ProcStore(dir.path() + "/data/", DataDir);
    ProcStore("DEV.", FilePrefix);
    MessageText(0);
    int32_t n = 0, r = 0;
    OpenFileRetry("lpt1", OpenAppend, n, r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Log().find("no file:"), std::string::npos) << Log();
    EXPECT_NE(Log().find("File:lpt1"), std::string::npos) << Log();
}

TEST_F(FileOpenTest, MakePathDirsCreatesEveryLevelButTheLast) {
    // Both separators are accepted. Text after the last one is taken as a file name and not
    // created, whereas "p/q/" ends with a separator, so q is made too. The last row depends on the
    // first having created a/b and shows that existing levels do no harm.
    struct Case {
        std::string path;
        std::vector<std::string> made;
        std::string notMade;
    } cases[] = {
        {"a\\b\\c\\FILE.TXT", {"a", "a/b", "a/b/c"}, "a/b/c/FILE.TXT"},
        {"p/q/", {"p", "p/q"}, ""},
        {dir.path() + "/abs/deep/x", {"abs", "abs/deep"}, "abs/deep/x"},
        {"a\\b\\again", {"a/b"}, "a/b/again"},
    };
    for (const Case& c : cases) {
        MakePathDirs(c.path);
        // Takes the error code and drops it, so that each case is judged by what is on disk.
        TakeErrorCode();
        for (const std::string& d : c.made) EXPECT_TRUE(std::filesystem::is_directory(d)) << d;
        if (!c.notMade.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.notMade)) << c.notMade;
        }
    }
}

TEST_F(FileOpenTest, ProgramBuildInfo) {
    FileDateRecord r{};
    r[FdYear] = 2003;
    r[FdMonth] = 3;
    r[FdDay] = 5;
    r[FdHour] = 10;
    r[FdMinute] = 15;
    // Each part becomes the letter at its position in the alphabet: year 3 and month 3 give C, day
    // 5 E, hour 10 J and minute 15 O. The digits on the next line are in MMDDYY order.
    EXPECT_EQ(BuildStampLetters(r), "CCEJO");
    EXPECT_EQ(BuildDateDigits(r), "030503");

    std::string name, directory, stamp;
    ProgramBuildInfo(name, directory, stamp);
    EXPECT_EQ(name, "NORVALEX");
    EXPECT_EQ(directory, CurrentDirectory());
    // The expected stamp comes from the running program's own file date, so the test holds for
    // whichever build runs it.
    FileDateRecord built{};
    FileDateTime(ProgramFileName(), built);
    EXPECT_EQ(stamp, BuildStampLetters(built));
    EXPECT_EQ(ProcFetch(BuildDate), BuildDateDigits(built));
}

}  // namespace
