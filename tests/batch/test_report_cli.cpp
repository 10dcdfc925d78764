// Reports printed the way an installation prints them: the nvxcli program
// loads the library, starts it on a working directory made of the shipped
// data, the demonstration directory and the report fixture, and asks for a
// report whose printer is the system's spooler (a stand-in `lp` first on
// PATH that records what it was given) or a file that stops taking data
// half-way.
#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "report_fixture.h"
#include "support/cli_run.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using reports::Line;

class ReportCli : public ::testing::Test {
  protected:
    void SetUp() override {
        work_ = tmp_.file("work");
        fs::create_directory(work_);
        fs::create_directory(tmp_.file("bin"));
        for (const std::string& d : {std::string(NVX_DATA_DIR), std::string(NVX_DEMO_DIR), reports::FixtureDir("reports")})
            for (const auto& e : fs::directory_iterator(d))
                fs::copy(e.path(), fs::path(work_) / e.path().filename(), fs::copy_options::overwrite_existing);
        // The open batches were opened today: batches of an earlier month
        // would be rolled over when the engine starts.
        char today[16];
        const std::time_t now = std::time(nullptr);
        std::strftime(today, sizeof today, "%m-%d-%Y", std::localtime(&now));
        for (const char* letter : {"V", "D", "G"}) {
            const std::string batch = work_ + "/NORDEMO" + letter + ".000";
            std::string text = test::ReadFile(batch);
            text.replace(0, text.find('\n'), "\"" + std::string(today) + "\"\r");
            test::WriteFile(batch, text);
        }
        // The stand-in spooler: each job's arguments, one a line, and its
        // file, numbered by the order of the jobs.
        const std::string lp = tmp_.file("bin/lp");
        test::WriteFile(lp,
                        "#!/bin/sh\n"
                        "PATH=/usr/bin:/bin\n"
                        "n=$(ls " + tmp_.path() + " | grep -c '^job-args-')\n"
                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + tmp_.path() + "/job-args-$n\n"
                        "for a in \"$@\"; do last=\"$a\"; done\n"
                        "cp \"$last\" " + tmp_.path() + "/job-data-$n\n");
        ::chmod(lp.c_str(), 0755);
    }
    // Value 4 of settings line 10: the receipt printer.
    void SetPrinter(const std::string& name) {
        std::vector<std::string> lines = reports::TextLines(test::ReadFile(work_ + "/NORVALEX.SET"));
        std::string& line = lines.at(9);
        size_t at = 0;
        for (int q = 0; q < 9; ++q) at = line.find('"', at) + 1;  // the opening quote of value 4
        const size_t end = line.find('"', at);
        line.replace(at, end - at, name);
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        test::WriteFile(work_ + "/NORVALEX.SET", text);
    }
    // Runs nvxcli through the shell with a prefix of shell commands, PATH
    // starting with the stand-in's directory.
    test::CliRun Cli(const std::string& prefix, const std::vector<std::string>& requests) {
        std::string cmd = prefix + "PATH=" + test::ShellQuote(tmp_.file("bin")) + ":\"$PATH\" exec " +
                          test::ShellQuote(NVXCLI_PATH) + " --dir " + test::ShellQuote(work_) + " " +
                          test::ShellQuote("\"I1\",\"-D -E" + work_ + "\"");
        for (const std::string& r : requests) cmd += " " + test::ShellQuote(r);
        cmd += " >" + test::ShellQuote(tmp_.file("out.txt")) + " 2>" + test::ShellQuote(tmp_.file("err.txt"));
        const int rc = std::system(cmd.c_str());
        test::CliRun r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = platform::ReadWholeFile(tmp_.file("out.txt")).value_or("");
        r.err = platform::ReadWholeFile(tmp_.file("err.txt")).value_or("");
        return r;
    }
    std::vector<std::string> JobArgs(int n) const {
        return reports::TextLines(test::ReadFile(tmp_.file("job-args-" + std::to_string(n))));
    }
    bool Exists(const std::string& name) const { return fs::exists(tmp_.file(name)); }

    test::TempDir tmp_;
    std::string work_;
};

// A queue of the setup whose name a shell would take for commands reaches
// the spooler as one argument, nothing runs, and each report is one raw job
// with the whole listing.
TEST_F(ReportCli, SpoolerQueueGetsOneRawJobPerReportAndRunsNothing) {
    const std::string queues[] = {"q;touch${IFS}pwned1", "$(touch${IFS}pwned2)"};
    for (size_t k = 0; k < std::size(queues); ++k) {
        SCOPED_TRACE(queues[k]);
        SetPrinter("lp:" + queues[k]);
        const test::CliRun r = Cli("", {Line({"RC"}), Line({"RG"})});
        const std::vector<std::string> answers = reports::TextLines(r.out);
        ASSERT_EQ(answers.size(), 3u) << r.out << r.err;
        EXPECT_EQ(answers[1], "YOK");
        EXPECT_EQ(answers[2], "YOK");
        for (int job = 0; job < 2; ++job) {
            const std::vector<std::string> args = JobArgs(static_cast<int>(2 * k) + job);
            ASSERT_GE(args.size(), 6u);
            EXPECT_EQ(args[0], "-t");
            const std::vector<std::string> want = {"-o", "raw", "-d", queues[k]};
            EXPECT_NE(std::search(args.begin(), args.end(), want.begin(), want.end()), args.end());
        }
        EXPECT_FALSE(Exists("job-args-" + std::to_string(2 * k + 2)));
        const std::string credit = test::ReadFile(tmp_.file("job-data-" + std::to_string(2 * k)));
        EXPECT_NE(credit.find("Summary Report\r\n"), std::string::npos);
        EXPECT_NE(credit.find("XXXXXXXXXXXX1111 XXXX*"), std::string::npos);
        EXPECT_NE(credit.find("Declined Summary Report"), std::string::npos);
        EXPECT_EQ(credit.find("4111111111111111"), std::string::npos);
        EXPECT_NE(test::ReadFile(tmp_.file("job-data-" + std::to_string(2 * k + 1))).find("Check Guarantee Report"),
                  std::string::npos);
    }
    EXPECT_FALSE(fs::exists(work_ + "/pwned1"));
    EXPECT_FALSE(fs::exists(work_ + "/pwned2"));
    EXPECT_FALSE(Exists("pwned1"));
    EXPECT_FALSE(Exists("pwned2"));
}

// A printer that stops taking data half-way (here a file that reaches the
// process's file size limit) stops the report: the answer says the device
// failed, and the listing ends where the printer stopped.
TEST_F(ReportCli, PrinterFailingMidReportStopsItAndSaysSo) {
    const test::CliRun r = Cli("trap '' XFSZ; ulimit -f 4; ", {Line({"RC", "RC.PRN"})});
    const std::vector<std::string> answers = reports::TextLines(r.out);
    ASSERT_EQ(answers.size(), 2u) << r.out << r.err;
    EXPECT_EQ(answers[1], "NDevice error " + work_ + "/RC.PRN");
    const std::string printed = test::ReadFile(work_ + "/RC.PRN");
    EXPECT_GT(printed.size(), 1000u);
    EXPECT_LE(printed.size(), 2048u);
    EXPECT_NE(printed.find("Summary Report"), std::string::npos);
    EXPECT_EQ(printed.find("Declined Summary Report"), std::string::npos);
}

// The table listing asked through the program equals its golden listing
// below the page line, whose date and time are those of the run; a
// table the table file does not hold prints nothing and is still answered.
TEST_F(ReportCli, TableListingThroughTheProgramEqualsItsGolden) {
    const test::CliRun r = Cli("", {Line({"rt", "XYZ", "", "", "", "RT.PRN"}), Line({"rt", "NOPE", "", "", "", "NO.PRN"})});
    const std::vector<std::string> answers = reports::TextLines(r.out);
    ASSERT_EQ(answers.size(), 3u) << r.out << r.err;
    EXPECT_EQ(answers[1], "YOK");
    EXPECT_EQ(answers[2], "YOK");
    std::vector<std::string> got = reports::TextLines(test::ReadFile(work_ + "/RT.PRN"));
    std::vector<std::string> want = reports::TextLines(test::ReadFile(reports::FixtureDir("golden/rt.txt")));
    ASSERT_FALSE(got.empty());
    const std::regex pageLine(R"(Batch date:(\d\d-\d\d-\d{4}) Date:\1 Time:\d\d:\d\d:\d\d {20}Page: 1)");
    EXPECT_TRUE(std::regex_match(got[0], pageLine)) << got[0];
    got.erase(got.begin());
    want.erase(want.begin());
    EXPECT_EQ(got, want);
    EXPECT_EQ(test::ReadFile(work_ + "/NO.PRN"), "");
}

}  // namespace
