/*
 * Exercises files addressed by small numbers: opening in modes 0 to 5, reading by line, field or
 * byte count, printing, and closing. A failed open reports a status and a failed write leaves a
 * trace, so neither throws. The end of a file is judged against a length recorded after opening,
 * which makes RecordFileLength a needed step before EndOfFile is asked. OpenBesideFileNo and
 * PlaceFileNo add a way to write a file under another name and rename it once it is whole. Tests
 * work on real files in the fixture's directory.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/numbered_files.h"
#include "core/runtime_error.h"
#include "runtime_test_support.h"
#include "support/files_beside.h"
#include "support/full_device_behind.h"

using namespace nvx;

namespace {

class NumberedFilesTest : public test::RuntimeTest {
  protected:
    // Opens a file for reading through the numbered-file layer with its
    // length recorded, as the file opener does.
    int32_t OpenForReading(const std::string& name, int32_t mode = OpenRead, int32_t n = 1) {
        // A value no open gives, so a status left unset would be noticed.
        int32_t status = -99;
        EXPECT_EQ(OpenFileNo(name, mode, n, status), 0);
        // EndOfFile answers true for a number with no recorded length, even when unread text
        // remains.
        RecordFileLength(n, FileLength(n));
        return n;
    }
};

TEST_F(NumberedFilesTest, LineReadsHandleEveryLineEnd) {
    struct Case {
        const char* name;
        const char* content;
        int32_t mode;
        std::vector<std::string> lines;
    } cases[] = {
        {"lf", "AB\nCD\n", OpenRead, {"AB", "CD"}},
        {"crlf", "AB\r\nCD\r\n", OpenRead, {"AB", "CD"}},
        {"no final line end", "AB\r\nCD", OpenRead, {"AB", "CD"}},
        {"ctrl-z ends the text", "AB\r\nCD\r\n\x1a", OpenRead, {"AB", "CD"}},
        {"ctrl-z after a last line without end", "AB\r\nCD\x1a", OpenRead, {"AB", "CD"}},
        {"binary keeps nothing of the line end", "AB\r\nCD\n", OpenReadBinary, {"AB", "CD"}},
        {"empty lines count", "\n\nX\n", OpenRead, {"", "", "X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        test::WriteFile("in.txt", c.content);
        int32_t n = OpenForReading("in.txt", c.mode);
        std::vector<std::string> got;
        int32_t m = 1;
        std::string t;
        // The -1 arrives together with the last line, not after it, so the text is kept before m
        // is tested. The count stops a read that never reports the end.
        while (m != -1 && got.size() < 10) {
            // m goes in as the kind of read, 1 for a whole line and 0 for one field, and comes
            // back as the end mark, so it is set again before each call.
            m = 1;
            ReadFromFileNo(n, t, m);
            got.push_back(t);
        }
        EXPECT_EQ(got, c.lines);
        // After the last line: empty text and -1.
        m = 1;
        EXPECT_EQ(ReadFromFileNo(n, t, m), -1);
        EXPECT_EQ(t, "");
        EXPECT_EQ(m, -1);
    }
}

TEST_F(NumberedFilesTest, LongLinesComeInPieces) {
    test::WriteFile("long.txt", std::string(5000, 'x') + "\n");
    int32_t n = OpenForReading("long.txt");
    std::string t;
    int32_t m = 1;
    ReadFromFileNo(n, t, m);
    // One read gives at most 4095 characters. The 0 in m says that more follows, and the remaining
    // 5000 - 4095 = 905 come with the next read.
    EXPECT_EQ(t.size(), 4095u);
    EXPECT_EQ(m, 0);
    m = 1;
    ReadFromFileNo(n, t, m);
    EXPECT_EQ(t.size(), 905u);
    EXPECT_EQ(m, -1);
}

TEST_F(NumberedFilesTest, InputFieldsQuotedAndPlain) {
    // A field without an opening quote runs to the end of the line, commas included, which is why
    // AB,CD stays one value. After a quoted value the read moves past the comma, blanks and line
    // end to the next quote. The content is a std::string with its length given because one case
    // holds a zero byte, where a plain C string would end.
    struct Case {
        std::string content;
        std::vector<std::string> fields;
    } cases[] = {
        {"\"AB\",\"CD\"\n", {"AB", "CD"}},
        {"\"AB\",\"CD\"\r\n", {"AB", "CD"}},
        {"AB,CD\n", {"AB,CD"}},
        {"\"AB\",CD\n", {"AB", ",CD"}},
        {"\"AB\", \"CD\"\n\"EF\"\n", {"AB", "CD", "EF"}},
        {std::string("\"A\0B\",\"C\"\n", 10), {std::string("A\0B", 3), "C"}},
        // The skip after a quoted value passes over quotes too, so an empty
        // quoted value between two others is not a field of its own.
        {"\"AB\",\"\",\"CD\"\n", {"AB", "CD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ResetEngineForTests();
        test::WriteFile("f.txt", c.content);
        int32_t n = OpenForReading("f.txt");
        std::vector<std::string> got;
        int32_t m = 0;
        std::string t;
        while (m != -1 && got.size() < 10) {
            m = 0;
            ReadFromFileNo(n, t, m);
            got.push_back(t);
        }
        EXPECT_EQ(got, c.fields);
    }
}

TEST_F(NumberedFilesTest, OpenStatusForMissingAndRefusedFiles) {
    ::mkdir("adir", 0755);
    // The file is filled before the chmod takes away the permission to write it.
    test::WriteFile("ro.txt", "x\n");
    ::chmod("ro.txt", 0444);
    // A missing file or directory gives kErrNotFound, while a directory opened for writing or a
    // read-only file gives kErrRefused.
    struct Case {
        const char* name;
        int32_t mode;
        int32_t status;
        bool needsUnprivileged;
    } cases[] = {
        {"missing.txt", OpenRead, kErrNotFound, false},
        {"missing.bin", OpenReadBinary, kErrNotFound, false},
        {"nodir/new.txt", OpenWrite, kErrNotFound, false},
        {"adir", OpenWrite, kErrRefused, false},
        {"adir", OpenAppend, kErrRefused, false},
        {"ro.txt", OpenWrite, kErrRefused, true},
        {"ro.txt", OpenUpdateBinary, kErrRefused, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        if (c.needsUnprivileged && ::geteuid() == 0) continue;  // root may write anything
        int32_t status = -99;
        // The status comes back twice, as the return value and through the reference, and both
        // must agree.
        EXPECT_NO_THROW(EXPECT_EQ(OpenFileNo(c.name, c.mode, 3, status), c.status));
        EXPECT_EQ(status, c.status);
        EXPECT_FALSE(FileNoOpen(3));
        EXPECT_EQ(TakeErrorCode(), 0) << "the status consumed the code";
    }
}

TEST_F(NumberedFilesTest, OpenModesWriteAndCreate) {
    int32_t status = 0;
    ASSERT_EQ(OpenFileNo("t.txt", OpenWrite, 2, status), 0);
    // The last argument sets the form: -1 puts the text in quotes and ends the line, 0 ends the
    // line, and 1 writes the text alone.
    PrintToFile(2, "A", -1);
    PrintToFile(2, "B", 0);
    PrintToFile(2, "C", 1);
    // CloseFileNo sets its variable to 0, so the number is kept in n and assigned again before
    // each close.
    int32_t n = 2;
    CloseFileNo(n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(test::ReadFile("t.txt"), "\"A\"\r\nB\r\nC");
    ASSERT_EQ(OpenFileNo("t.txt", OpenAppend, 2, status), 0);
    PrintToFile(2, "D", 0);
    n = 2;
    CloseFileNo(n);
    // C was written without a line end, so the appended D continues its line.
    EXPECT_EQ(test::ReadFile("t.txt"), "\"A\"\r\nB\r\nCD\r\n");
    // Binary write keeps line feeds as they are; mode 4 creates a missing file.
    ASSERT_EQ(OpenFileNo("b.bin", OpenWriteBinary, 2, status), 0);
    PrintToFile(2, "X", 0);
    n = 2;
    CloseFileNo(n);
    EXPECT_EQ(test::ReadFile("b.bin"), "X\n");
    ASSERT_EQ(OpenFileNo("u.bin", OpenUpdateBinary, 2, status), 0);
    EXPECT_TRUE(FileNoOpen(2));
    // A mode outside 0..5 opens nothing.
    EXPECT_EQ(OpenFileNo("t.txt", 6, 4, status), 0);
    // The open answered 0 although no file was opened, so a 0 alone does not prove that the number
    // is in use.
    EXPECT_FALSE(FileNoOpen(4));
}

TEST_F(NumberedFilesTest, EndOfFileComparesWithTheRecordedLength) {
    test::WriteFile("e.txt", "AB\n");
    int32_t status = 0;
    ASSERT_EQ(OpenFileNo("e.txt", OpenRead, 5, status), 0);
    // Opened only by number: no length recorded yet.
    EXPECT_TRUE(EndOfFile(5));
    RecordFileLength(5, FileLength(5));
    EXPECT_FALSE(EndOfFile(5));
    EXPECT_EQ(FileLength(5), 3);
    EXPECT_EQ(FilePosition(5), 0);
    // Numbers without an open file count as being at their end with length 0. A byte read gives
    // empty text there, without the blanks that an open file adds past its end.
    for (int32_t n : {0, 20, -1, 6}) {
        EXPECT_TRUE(EndOfFile(n));
        EXPECT_EQ(FileLength(n), 0);
        EXPECT_EQ(FilePosition(n), 0);
        EXPECT_EQ(ReadBytesFromFile(4, n), "");
    }
}

TEST_F(NumberedFilesTest, CloseFileNoAlwaysClearsTheVariable) {
    for (int32_t v : {0, 7, 20, -3}) {
        int32_t x = v;
        CloseFileNo(x);
        EXPECT_EQ(x, 0);
    }
}

TEST_F(NumberedFilesTest, FreeFileNoTakesTheLowestFreeNumber) {
    int32_t status = 0;
    for (int32_t n = 1; n <= 3; ++n)
        ASSERT_EQ(OpenFileNo("f" + std::to_string(n), OpenWrite, n, status), 0);
    EXPECT_EQ(FreeFileNo(), 4);
    for (int32_t n = 4; n <= kLastFileNo; ++n)
        ASSERT_EQ(OpenFileNo("f" + std::to_string(n), OpenWrite, n, status), 0);
    // With every number taken the answer is -1 and the last error says there are no more files. A
    // later success sets that error back.
    EXPECT_EQ(FreeFileNo(), -1);
    EXPECT_EQ(platform::GetLastErrorValue(), platform::kErrorNoMoreFiles);
    // Closing 7 leaves a single gap, which must be found although higher numbers are in use.
    int32_t seven = 7;
    CloseFileNo(seven);
    EXPECT_EQ(FreeFileNo(), 7);
    EXPECT_EQ(platform::GetLastErrorValue(), platform::kErrorSuccess);
}

TEST_F(NumberedFilesTest, ReadBytesPadsWithBlanksPastTheEnd) {
    test::WriteFile("b.bin", "ABC");
    int32_t n = OpenForReading("b.bin", OpenReadBinary);
    EXPECT_EQ(ReadBytesFromFile(2, n), "AB");
    // One byte is left, so C is followed by three blanks to make up the 4 asked for.
    EXPECT_EQ(ReadBytesFromFile(4, n), "C   ");
    EXPECT_EQ(ReadBytesFromFile(0, n), "");
    std::string t = "xyz";
    EXPECT_EQ(ReadBytesIntoText(t, n), 1);  // at the end: nothing read, old bytes kept
    EXPECT_EQ(t, "xyz");
    std::string empty;
    // Empty text asks for no bytes, so the answer is 0 even at the end of the file.
    EXPECT_EQ(ReadBytesIntoText(empty, n), 0);
}

TEST_F(NumberedFilesTest, LastLineCanBeOverwrittenInPlace) {
    // Each line has 7 characters and a two-byte line end, so the first covers offsets 0 to 9 and
    // the second starts at 9.
    test::WriteFile("batch.txt", "\"A\",\"1\"\r\n\"A\",\"2\"\r\n");
    int32_t status = 0;
    // This mode allows both the reads and the write back into the line just read.
    ASSERT_EQ(OpenFileNo("batch.txt", OpenUpdateBinary, 6, status), 0);
    RecordFileLength(6, FileLength(6));
    std::string t;
    int32_t m = 1;
    ReadFromFileNo(6, t, m);
    EXPECT_EQ(LastLineRead().before, 0);
    EXPECT_EQ(LastLineRead().after, 9);
    // The record keeps the line end that the text handed to the caller lacks.
    EXPECT_EQ(LastLineRead().line, "\"A\",\"1\"\r\n");
    // Only the first byte changes, so the opening quote becomes X and the length of the file stays
    // the same. The read position must return to 9, or the next read would not give the second
    // line.
    ASSERT_TRUE(OverwriteLastLineStart("X"));
    m = 1;
    ReadFromFileNo(6, t, m);
    EXPECT_EQ(t, "\"A\",\"2\"");
    int32_t six = 6;
    CloseFileNo(six);
    EXPECT_EQ(test::ReadFile("batch.txt"), "XA\",\"1\"\r\n\"A\",\"2\"\r\n");
}

TEST_F(NumberedFilesTest, FailedWritesAreTracedNotFatal) {
    LogToFile();
    int32_t status = 0;
    ASSERT_EQ(OpenFileNo("full.txt", OpenWrite, 3, status), 0);
    // The same file is opened under a second number to show that tracing depends on the number,
    // not on the file.
    ASSERT_EQ(OpenFileNo("full.txt", OpenWrite, 15, status), 0);
    // Both open numbers must now meet the full device, hence the 2.
    ASSERT_EQ(test::PutFullDeviceBehind("full.txt"), 2);
    EXPECT_NO_THROW(PrintToFile(3, "abc", 0));
    EXPECT_NO_THROW(PrintToFile(15, "def", 0));
    EXPECT_EQ(TakeErrorCode(), 0) << "the write took its code";
    EXPECT_NE(Log().find("Wrt ERR-1 3abc"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("def"), std::string::npos) << "numbers from 14 on are not traced";
}

TEST_F(NumberedFilesTest, CloseIsTracedOnlyAtHighTraceLevels) {
    ProcStoreNum(7, DebugMode);
    int32_t status = 0;
    ASSERT_EQ(OpenFileNo("a.txt", OpenWrite, 3, status), 0);
    ASSERT_EQ(OpenFileNo("b.txt", OpenWrite, 14, status), 0);
    int32_t n = 3;
    CloseFileNo(n);
    n = 14;
    CloseFileNo(n);
    // The limit at number 14 holds for closes as it does for failed writes.
    std::string log = Log();
    EXPECT_NE(log.find("CLS: 3"), std::string::npos) << log;
    EXPECT_EQ(log.find("CLS: 14"), std::string::npos) << log;
}

// A file opened beside its name shows under the name only once it is put in
// place whole: every write reached it, it is on the disk, closed and
// renamed. Whatever failed, or a file closed without being placed, leaves
// the name as it was (no file, an older file, a link, a directory) and no
// file beside it; the answer says what failed.
TEST_F(NumberedFilesTest, AFileBesideItsNameIsPlacedWholeOrNotAtAll) {
    // Before is what holds the name at the start, and End is how the writing finishes.
    enum class Before { Nothing, OlderFile, Link, Directory };
    enum class End { Place, FullDisk, Close };
    const struct {
        const char* name;
        Before before;
        End end;
        const char* failure;  // empty: placed
    } cases[] = {
        {"placed", Before::Nothing, End::Place, ""},
        {"placed over an older file", Before::OlderFile, End::Place, ""},
        {"placed over a link, whose target is not written", Before::Link, End::Place, ""},
        {"a write met a full disk", Before::OlderFile, End::FullDisk,
         " not written: No space left on device"},
        {"closed without being placed", Before::OlderFile, End::Close, ""},
        {"a directory holds the name", Before::Directory, End::Place, " not put in place: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        const std::string name = dir.file("SETTLE.001");
        // The cases share one directory, so leftovers of the previous case are removed. Removing a
        // link does not remove its target, so the victim goes separately.
        std::filesystem::remove_all(name);
        std::filesystem::remove_all(dir.file("victim"));
        std::string before;
        if (c.before == Before::OlderFile) {
            before = "older\r\n";
            test::WriteFile(name, before);
        } else if (c.before == Before::Link) {
            test::WriteFile(dir.file("victim"), "victim");
            std::filesystem::create_symlink(dir.file("victim"), name);
        } else if (c.before == Before::Directory) {
            // The entry inside lets the test see afterwards that the directory was left alone; a
            // file cannot be renamed over a directory.
            std::filesystem::create_directories(name + "/held");
        }
        int32_t n = 0;
        ASSERT_EQ(OpenBesideFileNo(name, OpenWrite, n), 0);
        ASSERT_NE(n, 0);
        ASSERT_EQ(test::FilesBeside(name).size(), 1u);
        PrintToFile(n, "first", 0);
        // The device is swapped between the two writes, so the file has taken a first line before
        // the failure.
        if (c.end == End::FullDisk)
            ASSERT_EQ(test::PutFullDeviceBehind(dir.file(test::FilesBeside(name)[0])), 1);
        PrintToFile(n, "second", 0);
        // A failed write leaves no code behind, so the failure has to be remembered with the
        // number until PlaceFileNo reports it.
        EXPECT_EQ(TakeErrorCode(), 0) << "the write took its code";
        std::string failure;
        if (c.end == End::Close)
            CloseFileNo(n);
        else
            failure = PlaceFileNo(n);
        EXPECT_EQ(n, 0);
        // The close has cleared n, so the number is written out: 1 is the lowest free one after a
        // reset.
        EXPECT_FALSE(FileNoOpen(1));
        EXPECT_TRUE(test::FilesBeside(name).empty());
        if (*c.failure == '\0') {
            EXPECT_EQ(failure, "");
        } else {
            // Only the start is compared, as the system's own reason may follow.
            EXPECT_EQ(failure.rfind(name + c.failure, 0), 0u) << failure;
        }
        // A plain close also leaves the failure text empty, so the way of ending is tested too.
        if (*c.failure == '\0' && c.end == End::Place) {
            EXPECT_EQ(test::ReadFile(name), "first\r\nsecond\r\n");
            struct stat st {};
            // lstat looks at the name itself, so a link that was followed instead of replaced
            // would not pass as a regular file.
            ASSERT_EQ(::lstat(name.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            // The placed file can be read and written by its owner alone.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        } else if (c.before == Before::Directory) {
            EXPECT_TRUE(std::filesystem::exists(name + "/held"));
        } else {
            EXPECT_EQ(test::ReadFile(name), before);
        }
        if (c.before == Before::Link) EXPECT_EQ(test::ReadFile(dir.file("victim")), "victim");
    }
}

}  // namespace
