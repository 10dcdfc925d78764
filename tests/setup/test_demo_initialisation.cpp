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
    EXPECT_TRUE(fs::exists(fs::path(work_) / "NORVALEV.000")) << r.err;
}

TEST_F(DemoInitialisation, MissingSettingsFileFailsWithTheInitialisationError) {
    fs::remove(fs::path(work_) / "NORVALEX.SET");
    test::CliRun r = Cli({init_});
    EXPECT_EQ(r.err.find("DLL successfully initialized"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("last error 0xE0000001"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
}

// A start in demonstration mode with the log switched on (X with a value:
// into the log file only) builds the card-range table, and requests the
// program refuses are answered with their own messages.
TEST_F(DemoInitialisation, StartBuildsTheTablesAndRefusalsKeepTheirMessages) {
    test::CliRun r = Cli({"\"I1\",\"-D -XA -E" + work_ + "\"",
                          R"("C1","5500000000000004","0102","12.50")",
                          R"("C1","4111111111111111","3012","0.00")",
                          R"("Q9","4111111111111111","3012","12.50")",
                          R"("C1","9111111111111111","3012","12.50")",
                          R"("C1","4111111111111111","3012","12.50","123","12345","NAME","extra")"});
    EXPECT_EQ(r.out, "\nNCARD EXPIRED\nNINVALID REQUEST\nNINVALID REQUEST\nNCARD NOT ACCEPTED\nNINVALID REQUEST\n")
        << r.err;
    const std::string log = platform::ReadWholeFile(work_ + "/NORVALEX.DBG").value_or("");
    EXPECT_NE(log.find("BIN:4                             4999999999999999999           VISA"), std::string::npos)
        << log;
    EXPECT_NE(log.find("BIN:51 "), std::string::npos);
    // The shipped settings carry what every line should: no warnings.
    EXPECT_EQ(log.find(" expected"), std::string::npos) << log;
    EXPECT_EQ(log.find("not a number"), std::string::npos) << log;
}

// A start that fails after the tables are loaded (the request file of -Y
// is missing) is tried again and again in one program; once the switch is
// dropped the engine starts and takes a sale as ever. Each start loads the
// screen table anew, and the table's text area must not fill up with the
// texts of the loads before.
TEST_F(DemoInitialisation, StartsThatFailAgainAndAgainLeaveTheTablesWhole) {
    std::vector<std::string> requests(12, "\"I1\",\"-D -Y -E" + work_ + "\"");
    requests.push_back("\"I1\",\"-D -E" + work_ + "\"");
    requests.push_back(R"("C1","4111111111111111","3012","75.00")");
    test::CliRun r = Cli(requests);
    size_t failed = 0;
    for (size_t at = r.err.find("last error 0xE0000001"); at != std::string::npos;
         at = r.err.find("last error 0xE0000001", at + 1))
        ++failed;
    EXPECT_EQ(failed, 12u) << r.err;
    EXPECT_NE(r.err.find("status: DLL successfully initialized\n"), std::string::npos) << r.err;
    ASSERT_FALSE(r.out.empty()) << r.err;
    // The sale's answer is the last line: approved with the host's code.
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(last.substr(0, 1), "Y") << r.out << r.err;
}

// Switches begin a text or follow a blank: a working directory whose name
// holds "-d", "-s" and "-p" is that directory, in live mode.
TEST_F(DemoInitialisation, DirectoryWithSwitchLettersInItsName) {
    const std::string odd = tmp_.file("shop-data-s1-p2");
    fs::create_directory(odd);
    for (const auto& e : fs::directory_iterator(work_)) fs::copy(e.path(), fs::path(odd) / e.path().filename());
    std::vector<std::string> args{"--dir", odd, "\"I1\",\"-E" + odd + "\""};
    test::CliRun r = test::RunCli(tmp_, args);
    EXPECT_NE(r.err.find("status: DLL successfully initialized\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    // Live mode: the live batch base, not the demonstration's.
    EXPECT_TRUE(fs::exists(fs::path(odd) / "NORVALEV.000"));
    EXPECT_FALSE(fs::exists(fs::path(odd) / "NORDEMOV.000"));
}

}  // namespace
