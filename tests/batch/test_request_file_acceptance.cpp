// Request files as an integrator drops them, worked by the real program and
// library (nvxcli) on a demonstration directory that one "I1" started.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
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
    // Its writer is still at it: the amount's value is not closed yet.
    const std::string half = R"("C1","4111111111111111","1210","12.5)";
    test::WriteFile(File("NORVA003.REQ"), half);
    const test::CliRun r = Cli({"\"M0\""});
    EXPECT_EQ(test::ReadFile(File("NORVA002.ANS")), "\"N\",\"ENTRY TOO SHORT\"\r\n")
        << r.out << r.err;
    EXPECT_EQ(test::ReadFile(File("NORVAXY1.ANS")), "\"N\",\"INVALID STATIONXY1\"\r\n");
    EXPECT_FALSE(fs::exists(File("NORVA002.REQ")));
    EXPECT_FALSE(fs::exists(File("NORVAXY1.REQ")));
    // The half-written one waits, unanswered, for the rest of its text.
    EXPECT_EQ(test::ReadFile(File("NORVA003.REQ")), half);
    EXPECT_FALSE(fs::exists(File("NORVA003.ANS")));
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

// A half-written file alone in the directory: the look for work goes once
// round the listing, finds nothing to take and ends, leaving the file as it
// is for a later look.
TEST_F(RequestFileAcceptance, AHalfWrittenFileAloneIsLeftAndTheLookEnds) {
    const std::string half = R"("C1","4111111111111111","1210","12.5)";
    test::WriteFile(File("NORVA004.REQ"), half);
    const test::CliRun r = Cli({"\"M0\""});
    EXPECT_EQ(test::ReadFile(File("NORVA004.REQ")), half) << r.out << r.err;
    EXPECT_FALSE(fs::exists(File("NORVA004.ANS")));
    // Looked at once per look, not over and over.
    size_t looks = 0;
    for (size_t at = r.err.find("not complete yet"); at != std::string::npos;
         at = r.err.find("not complete yet", at + 1))
        ++looks;
    EXPECT_GE(looks, 1u) << r.err;
    EXPECT_LE(looks, 4u) << r.err;
}

// Message updates and a reprint asked through the program: "U4" replaces a
// message where it stands and puts a new one before the first higher
// number; a reprint of a key no batch holds is not found.
TEST_F(RequestFileAcceptance, MessageUpdatesAndAReprintOfAnUnknownKey) {
    const test::CliRun r =
        Cli({R"("U4","201","","boss")", R"("U4","250","","second desk")", R"("UR","0000099")"});
    // The program prints each answer on a line of its own, among the log's
    // lines, which begin with their time.
    std::vector<std::string> answers;
    std::istringstream out(r.out);
    for (std::string l; std::getline(out, l);)
        if (!l.empty() && !(l.size() > 8 && l[2] == ':' && l[5] == ':' && l[8] == ' '))
            answers.push_back(l);
    ASSERT_GE(answers.size(), 3u) << r.out;
    EXPECT_EQ(std::vector<std::string>(answers.end() - 3, answers.end()),
              (std::vector<std::string>{"YOK", "YOK", "NTRANSACTION NOT FOUND"}));
    const std::vector<std::string> lines =
        platform::ReadLines(File("NORVALEX.MSG")).value_or(std::vector<std::string>());
    std::vector<std::string> around;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("201,", 0) == 0)
            for (size_t j = i == 0 ? 0 : i - 1; j < lines.size() && j <= i + 2; ++j)
                around.push_back(lines[j]);
    const std::vector<std::string> expected{"199,\"Retry address verification\"", "201,\"BOSS\"",
                                            "250,\"SECOND DESK\"",
                                            "300,\"Check the line and try again\""};
    EXPECT_EQ(around, expected);
    // The message file still has one line per number.
    int count201 = 0;
    for (const std::string& l : lines) count201 += l.rfind("201,", 0) == 0 ? 1 : 0;
    EXPECT_EQ(count201, 1);
}

}  // namespace
