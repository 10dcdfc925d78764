// The engine initialised by the real program and library on the
// demonstration's working directory (demo/ with the shipped data files).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class DemoInitialisation : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = tmp_.file("work");
        fs::create_directory(work_);
        for (const char* dir : {NVX_DATA_DIR, NVX_DEMO_DIR})
            for (const auto& e : fs::directory_iterator(dir))
                fs::copy(e.path(), fs::path(work_) / e.path().filename(), fs::copy_options::overwrite_existing);
        init_ = "\"I1\",\"-E" + work_ + "\"";
    }
    test::CliRun Cli(const std::vector<std::string>& requests) {
        std::vector<std::string> args{"--dir", work_};
        args.insert(args.end(), requests.begin(), requests.end());
        return test::RunCli(tmp_, args);
    }
    test::TempDir tmp_;
    std::string work_;
    std::string init_;
};

TEST_F(DemoInitialisation, InitialisesOnceAndAnswersAlreadyInitialized) {
    test::CliRun r = Cli({init_, init_});
    EXPECT_NE(r.err.find("status: DLL successfully initialized\n"), std::string::npos) << r.err;
    // The initialising request answers nothing; the second one says so.
    EXPECT_EQ(r.out, "\nYAlready Initialized\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The merchant's open batches were made in the working directory.
    EXPECT_TRUE(fs::exists(fs::path(work_) / "NORVALEA.000")) << r.err;
}

TEST_F(DemoInitialisation, MissingSettingsFileFailsWithTheInitialisationError) {
    fs::remove(fs::path(work_) / "NORVALEX.SET");
    test::CliRun r = Cli({init_});
    EXPECT_EQ(r.err.find("DLL successfully initialized"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("last error 0xE0000001"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
}

}  // namespace
