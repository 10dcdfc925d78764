/*
 * Checks how a table's short name becomes a file name and how files are removed and renamed, both
 * by the state of the disk and by the lines written to the log. The directories come from slots
 * (ProgramDir, DataDir), so a test stores them before its first call. The fixture resets the
 * engine, then loads the two message texts the log lines begin with, then directs the log to a
 * file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "log_file.h"
#include "message_fixture.h"
#include "support/temp_dir.h"

namespace {

using nvx::Text;

class TableFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        nvx::ResetEngineForTests();
        test::LoadTestMessages(logDir_, {{665, "Delete "}, {698, "Rename "}});
        test::LogToFile(logDir_);
    }
    void TearDown() override { nvx::ResetEngineForTests(); }
    static bool Exists(const Text& n) { return std::ifstream(n).good(); }
    bool Logged(const Text& start) const {
        const auto lines = test::LogLines(logDir_);
        return std::any_of(lines.begin(), lines.end(), [&](const Text& l) { return l.rfind(start, 0) == 0; });
    }
    // Kept apart from the directories the tests work in, so that the log and message files do not
    // mix with the files under test.
    test::TempDir logDir_;
};

TEST_F(TableFilesTest, TableFileNamePrefersTheTableForm) {
    test::TempDir dir;
    nvx::ProcStore(dir.path() + "/", nvx::ProgramDir);
    nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
    std::ofstream(dir.file("NVXDATAB.STE")) << "\"AL\",\"AL\",\"Alabama\"\r\n";
    Text name = "STE";
    int32_t found = 7;
    // The name is replaced by the full path, and found tells which form exists: 1 for NVXTABLE, -1
    // for NVXDATAB alone, 0 for neither, where the NVXDATAB path is still returned. The starting 7
    // shows that found is written.
    nvx::TableFileName(name, found);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(name, dir.file("NVXDATAB.STE"));
    std::ofstream(dir.file("NVXTABLE.STE")) << "x\r\n";
    name = "STE";
    nvx::TableFileName(name, found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(name, dir.file("NVXTABLE.STE"));
    name = "TBL";
    nvx::TableFileName(name, found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(name, dir.file("NVXDATAB.TBL"));
}

TEST_F(TableFilesTest, RemoveAndRenameLogWhatTheyDid) {
    test::TempDir dir;
    nvx::RemoveFile(dir.file("none.TXT"));
    EXPECT_TRUE(Logged("no file:"));
    EXPECT_FALSE(Logged("Delete "));
    // A path without a file name must leave the directory standing; the files below are created in
    // it.
    nvx::RemoveFile(dir.path() + "/");
    std::ofstream(dir.file("a.TXT")) << "a";
    std::ofstream(dir.file("b.TXT")) << "b";
    int32_t result = 5;
    // The target exists already and is replaced: b.TXT must hold the 'a' of the renamed file
    // afterwards.
    nvx::RenameFile(dir.file("a.TXT"), dir.file("b.TXT"), result);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(Exists(dir.file("a.TXT")));
    std::ifstream in(dir.file("b.TXT"));
    EXPECT_EQ(in.get(), 'a');
    EXPECT_TRUE(Logged("Rename "));
    // Renaming a file to itself counts as success.
    nvx::RenameFile(dir.file("b.TXT"), dir.file("b.TXT"), result);
    EXPECT_EQ(result, 0);
    nvx::RemoveFile(dir.file("b.TXT"));
    EXPECT_FALSE(Exists(dir.file("b.TXT")));
    EXPECT_TRUE(Logged("Delete "));
}

TEST_F(TableFilesTest, RemoveFileFindsTheFileAsTheFileOpenerDoes) {
    // The scratch directory is the working directory; the data directory is
    // another one, where relative names belong.
    test::TempDir dir;
    const Text data = dir.file("data");
    std::filesystem::create_directory(data);
    nvx::ProcStore(data + "/", nvx::DataDir);
    nvx::ProcStoreNum('/', nvx::PathChar);
    struct Case {
        Text onDisk;  // in the data directory
        Text name;    // as handed to RemoveFile
        bool removed;
    } cases[] = {
        {"NORDEMOC.104", "NORDEMOC.104", true},
        {"NORDEMOC.304", data + "/nordemoc.304", true},
        {"sub.TXT", data + "\\sub.TXT", true},
        {"keep.TXT", data + "/", false},
    };
    for (const Case& c : cases) {
        std::ofstream(data + "/" + c.onDisk) << "x";
        // A file of the same name in the working directory must survive: it would be the one
        // deleted if a relative name were not resolved against DataDir.
        std::ofstream(dir.file(c.onDisk)) << "x";
        nvx::RemoveFile(c.name);
        // The lower-case name and the one with a backslash must still reach the file on disk,
        // while a bare directory removes nothing.
        EXPECT_EQ(Exists(data + "/" + c.onDisk), !c.removed) << c.name;
        EXPECT_TRUE(Exists(dir.file(c.onDisk))) << c.name;
    }
}

}  // namespace
