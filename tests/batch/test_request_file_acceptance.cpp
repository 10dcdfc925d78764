// Request files as an integrator drops them, worked by the real program and
// library (nvxcli) on a demonstration directory that one "I1" started.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/cli_run.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class RequestFileAcceptance : public ::testing::Test {
  protected:
    void SetUp() override {
        work_ = tmp_.file("work");
        fs::create_directory(work_);
        for (const std::string& from : {std::string(NVX_DATA_DIR), std::string(NVX_DEMO_DIR),
                                        std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/routing"})
            for (const auto& e : fs::directory_iterator(from))
                fs::copy(e.path(), fs::path(work_) / e.path().filename(),
                         fs::copy_options::overwrite_existing);
    }
    test::CliRun Cli(const std::vector<std::string>& requests) {
        // "-X" puts the engine log on standard error.
        std::vector<std::string> args{"--dir", work_, "\"I1\",\"-X -E" + work_ + "\""};
        args.insert(args.end(), requests.begin(), requests.end());
        return test::RunCli(tmp_, args);
    }
    std::string File(const std::string& name) const { return work_ + "/" + name; }

    test::TempDir tmp_;
    std::string work_;
};

TEST_F(RequestFileAcceptance, MalformedRequestFilesAreAnsweredAndRemoved) {
    test::WriteFile(File("NORVA002.REQ"), "\"U");
    test::WriteFile(File("NORVAXY1.REQ"), "\"UI\",\"0\"\r\n");
    test::WriteFile(File("NORVA001.REQ"), "\"UI\",\"0\"\r\n");
    const test::CliRun r = Cli({"\"M0\""});
    EXPECT_EQ(test::ReadFile(File("NORVA002.ANS")), "\"N\",\"ENTRY TOO SHORT\"\r\n")
        << r.out << r.err;
    EXPECT_EQ(test::ReadFile(File("NORVAXY1.ANS")), "\"N\",\"INVALID STATIONXY1\"\r\n");
    EXPECT_FALSE(fs::exists(File("NORVA002.REQ")));
    EXPECT_FALSE(fs::exists(File("NORVAXY1.REQ")));
    // The valid file is served: answered and removed, or, while the program
    // that sends request files on is not built, left for a later run and not
    // lost.
    if (r.err.find("BatchTransmitProgram is not built") != std::string::npos ||
        r.out.find("BatchTransmitProgram is not built") != std::string::npos) {
        EXPECT_TRUE(fs::exists(File("NORVA001.REQ")));
    } else {
        const std::string answer = test::ReadFile(File("NORVA001.ANS"));
        EXPECT_EQ(answer.rfind("\"Y", 0), 0u) << answer;
        EXPECT_FALSE(fs::exists(File("NORVA001.REQ")));
    }
    // Nothing of another request file's answer went into these.
    EXPECT_EQ(r.err.find("Damaged"), std::string::npos);
}

}  // namespace
