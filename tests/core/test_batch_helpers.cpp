/*
 * Checks how file names are turned into full paths and how data files and directories are opened.
 * ResolveDataPath and OpenDataFile change the name they are given into the path they worked out.
 * Directories, file prefix and path style come from engine slots, which each test sets before the
 * calls.
 */
#include <filesystem>

#include "batch/batch_helpers.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/runtime_error.h"
#include "runtime_test_support.h"

using namespace nvx;

namespace {

class BatchHelpersTest : public test::RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        test::WriteFile("B.MSG", "1,\"x\"\n537,\"PROBE.TMP\"\n492,\"DONE.REQ\"\n");
        test::WriteFile("B.MSH", "");
        ProcStore(dir.path() + "/", ProgramDir);
        ProcStore("B.", FilePrefix);
        // Loads the table while ProgramDir and FilePrefix still point to the scratch message
        // files. The slots set afterwards name directories that are only used to build paths, so
        // this call has to come first.
        MessageText(0);
        ProcStore("/prog/", ProgramDir);
        ProcStore("/data/", DataDir);
        ProcStore("/req", RequestDir);
        ProcStore("/data/NVX.", DataPath);
        ProcStore("NVX.", FilePrefix);
    }
};

// A number is looked up as a message, whatever its sign, and the prefix is put before the text
// found; 1000 has no message and stays a plain name. A separator is added only on request and not
// twice, and blank names stay as they are. PathChar 92 is the backslash. With CharMode -1 a name
// starting with one backslash gets the first two characters of the data directory, where a drive
// would stand.
TEST_F(BatchHelpersTest, ResolveDataPath) {
    struct Case {
        std::string name;
        int32_t sep, base;
        int32_t pathChar, charMode;
        std::string result;
    } cases[] = {
        {"537", 0, kBaseDataDir, 0, 0, "/data/NVX.PROBE.TMP"},
        {"-492", 0, kBaseDataDir, 0, 0, "/data/NVX.DONE.REQ"},
        {"T.TBL", 0, kBaseProgramDir, 0, 0, "/prog/T.TBL"},
        {"T.TBL", 0, kBaseRequestDir, 0, 0, "/req/T.TBL"},
        {"T.TBL", 0, 5, 0, 0, "/data/T.TBL"},
        {"1000", 0, kBaseDataDir, 0, 0, "/data/1000"},
        {"/abs/T.TBL", 0, kBaseDataDir, 0, 0, "/abs/T.TBL"},
        {"C:\\NVX\\T.TBL", 1, kBaseDataDir, 92, 0, "C:\\NVX\\T.TBL\\"},
        {"\\\\srv\\T.TBL", 0, kBaseDataDir, 92, 0, "\\\\srv\\T.TBL"},
        {"\\T.TBL", 0, kBaseDataDir, 92, -1, "/d\\T.TBL"},
        {"\\T.TBL", 0, kBaseDataDir, 92, 0, "\\T.TBL"},
        {"sub", 1, kBaseDataDir, 0, 0, "/data/sub/"},
        {"sub/", 1, kBaseDataDir, 0, 0, "/data/sub/"},
        {"", 1, kBaseDataDir, 0, 0, ""},
        {"   ", 1, kBaseDataDir, 0, 0, "   "},
    };
    for (const Case& c : cases) {
        ProcStoreNum(c.pathChar, PathChar);
        ProcStoreNum(c.charMode, CharMode);
        std::string name = c.name;
        ResolveDataPath(name, c.sep, c.base);
        EXPECT_EQ(name, c.result) << c.name;
    }
}

TEST_F(BatchHelpersTest, OpenDataFile) {
    ProcStore(dir.path() + "/", DataDir);
    test::WriteFile("empty.txt", "");
    test::WriteFile("full.txt", "x\n");
    struct Case {
        std::string name;
        int32_t mode;
        int32_t error;
        bool open;
    } cases[] = {
        {"empty.txt", OpenRead, -1, true},
        {"full.txt", OpenRead, 0, true},
        {"empty.txt", OpenReadBinary, 0, true},
        {"none.txt", OpenRead, -1, false},
    };
    for (const Case& c : cases) {
        // The 5 shows that the error is set even on success. An empty file opened for reading as
        // text gives -1 but stays open, while binary reading accepts it.
        int32_t n = 0, error = 5;
        std::string name = c.name;
        OpenDataFile(name, c.mode, n, error);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(FileNoOpen(n), c.open) << c.name;
        EXPECT_EQ(name, dir.path() + "/" + c.name);
        CloseFileNo(n);
    }
}

// Mode -1 tests a directory instead of opening a file. It creates the last part of the path if
// missing, but not the parents, so "no/such/parent" fails.
TEST_F(BatchHelpersTest, DirectoryProbeCreatesAMissingDirectory) {
    ProcStore(dir.path() + "/", DataDir);
    std::filesystem::create_directory("there");
    struct Case {
        std::string dir;
        bool existsAfter;
        int32_t error;
    } cases[] = {
        {"there", true, 0},
        {"fresh", true, 0},
        {"no/such/parent", false, -1},
    };
    for (const Case& c : cases) {
        std::string name = dir.path() + "/" + c.dir;
        int32_t n = 0, error = 5;
        OpenDataFile(name, -1, n, error);
        EXPECT_EQ(error, c.error) << c.dir;
        EXPECT_EQ(std::filesystem::is_directory(name), c.existsAfter) << c.dir;
        EXPECT_FALSE(std::filesystem::exists(name + "/PROBE.TMP")) << c.dir;
        // Takes any error code the probe has left, so that none carries over to the next case.
        TakeErrorCode();
    }
}

}  // namespace
