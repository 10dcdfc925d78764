/*
 * Checks the file calls of core/file_services.h against real files on disk: testing, erasing and
 * renaming files, making directories, listing by pattern, reading dates and sizes, and the paths
 * the engine keeps. The tests write small files under relative names and then compare return
 * values and file contents with what they expect. Where a call reports failure through the error
 * code, TakeErrorCode is read straight after it, so that the code belongs to that call.
 */
#include <sys/stat.h>

#include <filesystem>

#include "core/file_services.h"
#include "core/runtime_error.h"
#include "runtime_test_support.h"

using namespace nvx;

namespace {

class FileServicesTest : public test::RuntimeTest {};

TEST_F(FileServicesTest, ExistsEraseAndRename) {
    test::WriteFile("a.txt", "A");
    test::WriteFile("b.txt", "B");
    EXPECT_EQ(TestFileExists("a.txt"), 1);
    EXPECT_EQ(TestFileExists("A.TXT"), 1) << "names are found without regard to case";
    EXPECT_EQ(TestFileExists("none.txt"), 0);

    // Onto an existing name: -1 and both files stay as they were.
    int32_t c = 0;
    EXPECT_EQ(RenameFileChecked("a.txt", "b.txt", c), -1);
    EXPECT_EQ(test::ReadFile("a.txt"), "A");
    EXPECT_EQ(test::ReadFile("b.txt"), "B");
    RenameFileIfFree("a.txt", "B.TXT");
    EXPECT_EQ(TakeErrorCode(), -1) << "a name differing only in case is the same file";
    RenameFileIfFree("none.txt", "c.txt");
    EXPECT_EQ(TakeErrorCode(), -1);
    EXPECT_EQ(RenameFileChecked("a.txt", "c.txt", c), 0);
    EXPECT_EQ(TestFileExists("a.txt"), 0);
    EXPECT_EQ(test::ReadFile("c.txt"), "A");

    EraseFile("none.txt");
    EXPECT_EQ(TakeErrorCode(), 0) << "a missing file is no error";
    EraseFile("C.TXT");
    EXPECT_EQ(TakeErrorCode(), 0);
    EXPECT_EQ(TestFileExists("c.txt"), 0);
}

TEST_F(FileServicesTest, MakeDirectoryReportsFailure) {
    EXPECT_EQ(MakeDirectory("d1"), 0);
    EXPECT_EQ(TakeErrorCode(), 0);
    // The directory now exists, so making it again fails. The path x/y/z fails because its parents
    // are absent: missing levels are not created on the way.
    EXPECT_EQ(MakeDirectory("d1"), -1);
    EXPECT_EQ(TakeErrorCode(), -1);
    EXPECT_EQ(MakeDirectory("x/y/z"), -1);
    EXPECT_EQ(TakeErrorCode(), -1);
}

TEST_F(FileServicesTest, DirTextListsMatchingNames) {
    for (const char* n : {"B.TXT", "a.txt", "c.dat"}) test::WriteFile(n, "x");
    ::mkdir("sub.txt", 0755);
    // A pattern starts a listing and returns its first name; an empty text asks for the next one.
    // Matching ignores case, and the directory sub.txt is listed like a file.
    EXPECT_EQ(DirText("*.TXT"), "B.TXT");
    EXPECT_EQ(DirText(""), "a.txt");
    EXPECT_EQ(DirText(""), "sub.txt");
    EXPECT_EQ(DirText(""), "");
    EXPECT_EQ(DirText(""), "") << "the listing has ended";
    EXPECT_EQ(DirText("*.zip"), "");
    EXPECT_EQ(DirText("*.*"), "B.TXT");
    EXPECT_EQ(DirText(dir.path() + "\\c*"), "c.dat");
}

TEST_F(FileServicesTest, FileDateTimeOfFilesAndOfTheProgram) {
    test::WriteFile("f.txt", "12345");
    FileDateRecord r{};
    FileDateTime("f.txt", r);
    EXPECT_GE(r[FdYear], 2020);
    EXPECT_EQ(r[FdSize], 5);
    EXPECT_EQ(r[FdAttributes] & kAttrDirectory, 0);

    FileDateRecord m{};
    // Filled with 7 beforehand, so that a field the call leaves alone can be told from one it sets
    // to 0.
    m.fill(7);
    FileDateTime("missing", m);
    EXPECT_EQ(m[FdYear], 0);
    EXPECT_EQ(m[FdMonth], 7) << "only the year changes";

    FileDateRecord p{};
    FileDateTime(ProgramFileName(), p);
    EXPECT_GE(p[FdYear], 2024);
    EXPECT_GE(p[FdMonth], 1);
    EXPECT_LE(p[FdMonth], 12);
    EXPECT_EQ(p[FdSize], 0);
    FileDateRecord lower{};
    FileDateTime("\\norvalex.exe", lower);
    EXPECT_EQ(lower[FdYear], 0) << "the lower-case name is looked up on disk";
}

TEST_F(FileServicesTest, NamesAndPaths) {
    EXPECT_EQ(ProgramFileName(), "\\NORVALEX.EXE");
    std::string cwd = CurrentDirectory();
    EXPECT_EQ(cwd, std::filesystem::current_path().string());
    std::filesystem::create_directory("elsewhere");
    // The process changes directory between the two calls to show that the second answer is not
    // looked up again.
    std::filesystem::current_path("elsewhere");
    EXPECT_EQ(CurrentDirectory(), cwd) << "kept from the first call";
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(EngineDataPath(), "");
    SetEngineDataPath("C:\\NVX /P");
    EXPECT_EQ(EngineDataPath(), "C:\\NVX /P");
}

}  // namespace
