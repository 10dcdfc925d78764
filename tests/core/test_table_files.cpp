#include <gtest/gtest.h>

#include <algorithm>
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
    test::TempDir logDir_;
};

TEST_F(TableFilesTest, TableFileNamePrefersTheTableForm) {
    test::TempDir dir;
    nvx::ProcStore(dir.path() + "/", nvx::ProgramDir);
    nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
    std::ofstream(dir.file("NVXDATAB.STE")) << "\"AL\",\"AL\",\"Alabama\"\r\n";
    Text name = "STE";
    int32_t found = 7;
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
    nvx::RemoveFile(dir.path() + "/");
    std::ofstream(dir.file("a.TXT")) << "a";
    std::ofstream(dir.file("b.TXT")) << "b";
    int32_t result = 5;
    nvx::RenameFile(dir.file("a.TXT"), dir.file("b.TXT"), result);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(Exists(dir.file("a.TXT")));
    std::ifstream in(dir.file("b.TXT"));
    EXPECT_EQ(in.get(), 'a');
    EXPECT_TRUE(Logged("Rename "));
    nvx::RenameFile(dir.file("b.TXT"), dir.file("b.TXT"), result);
    EXPECT_EQ(result, 0);
    nvx::RemoveFile(dir.file("b.TXT"));
    EXPECT_FALSE(Exists(dir.file("b.TXT")));
    EXPECT_TRUE(Logged("Delete "));
}

}  // namespace
