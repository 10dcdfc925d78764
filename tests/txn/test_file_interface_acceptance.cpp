// The unattended file interface and the stored-transaction update as an
// integrator uses them: the real program and library on a working directory
// made of the shipped data and the demonstration directory (with the record
// and screen files of tests/txn/fixtures/file_interface put over them),
// started by one "I1". A road that passes through a program or routine this
// build does not link fails, naming what is missing (the engine says so
// itself in its log, "... is not built"): every service of these roads is
// part of the engine, so none is ever passed over.
#include <gtest/gtest.h>

#include <ctime>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/stored_records.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) { return platform::ReadWholeFile(p.string()).value_or(""); }

class FileInterfaceAcceptance : public ::testing::Test {
  protected:
    void SetUp() override {
        work_ = tmp_.file("work");
        fs::create_directory(work_);
        for (const std::string& dir :
             {std::string(NVX_DATA_DIR), std::string(NVX_DEMO_DIR),
              std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/file_interface"})
            for (const auto& e : fs::directory_iterator(dir))
                fs::copy(e.path(), fs::path(work_) / e.path().filename(),
                         fs::copy_options::overwrite_existing);
        // "-X" puts the engine log on standard error, where the test reads it.
        init_ = "\"I1\",\"-X -E" + work_ + "\"";
    }
    test::CliRun Cli(const std::vector<std::string>& requests) {
        std::vector<std::string> args{"--dir", work_, init_};
        args.insert(args.end(), requests.begin(), requests.end());
        test::CliRun r = test::RunCli(tmp_, args);
        // The engine log of "-X" goes to standard output as well, a line
        // stamped with the time; the answers are the other lines.
        std::string answers;
        for (const std::string& line : platform::SplitLines(r.out)) {
            const bool stamped = line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ';
            if (!stamped) answers += line + "\n";
        }
        r.err += r.out;
        r.out = answers;
        return r;
    }
    // The first routine of the list that the engine reported as not built.
    static std::string Missing(const test::CliRun& r, const std::vector<std::string>& road) {
        for (const std::string& name : road)
            if (r.err.find(name + " is not built") != std::string::npos ||
                r.out.find(name + " is not built") != std::string::npos)
                return name;
        return std::string();
    }
    fs::path File(const std::string& name) const { return fs::path(work_) / name; }

    test::TempDir tmp_;
    std::string work_;
    std::string init_;
};

TEST_F(FileInterfaceAcceptance, RequestFileIsAnsweredAndRemoved) {
    std::ofstream(File("NORVA001.REQ"), std::ios::binary)
        << "\"C1\",\"4111111111111111\",\"2512\",\"1.00\"\r\n";
    const test::CliRun r = Cli({"\"M0\",\"\",\"\""});
    const std::string missing =
        Missing(r, {"ReportProgram", "RequestFileProgram", "NextRequestFile", "WriteAnswer",
                    "BatchTransmitProgram", "SendHostMessage", "HostAuthorizeProgram",
                    "Processor module Proc52 for processor code ^"});
    // Every service of the road is in the engine: one reported missing is
    // a fault of the build, never a reason to pass over the test.
    ASSERT_EQ(missing, std::string()) << "not built in this engine\n" << r.err;
    // The answer file has the name that belongs to the request file, and
    // holds one answer record, approved or refused.
    const std::string answer = ReadAll(File("NORVA001.ANS"));
    ASSERT_FALSE(answer.empty()) << r.out << r.err;
    EXPECT_TRUE(answer.rfind("\"Y", 0) == 0 || answer.rfind("\"N", 0) == 0) << answer;
    EXPECT_FALSE(fs::exists(File("NORVA001.REQ")));
}

// A batch of three sales; the second is updated in place by "TU". The
// update is compared from its third field on, where the forms of this
// directory keep the account (clerk and invoice come first).
TEST_F(FileInterfaceAcceptance, StoredTransactionUpdatedInPlace) {
    // Opened today: a batch of an earlier month would be rolled over when
    // the engine starts.
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%m-%d-%Y", std::localtime(&now));
    const std::string date = "\"" + std::string(today) + "\"\r\n";
    auto sale = [](const std::string& account, const std::string& amount, const std::string& key) {
        std::string main = "\"C1\",\"\",\"\",\"" + account + "\",\"2512\",\"" + amount + "\",\"\"";
        for (int i = 6; i < 21; ++i) main += ",\"\"";
        return main + "\r\n\"03-05-2003\",\"10:05:09\",\"APPROVED " + key + "\",\"A" + key +
               "\",\"\",\"" + key + "\"\r\n";
    };
    const std::string first = sale("4111111111111111", "5.00", "000001");
    const std::string second = sale("4012888888881881", "1.00", "000002");
    const std::string third = sale("5555555555554444", "7.00", "000003");
    std::ofstream(File("NORVALEV.000"), std::ios::binary) << date << first << second << third;

    const test::CliRun r =
        Cli({"\"TU\",\"\",\"\",\"4012888888881881\",\"2512\",\"1.00\",\"0.50\""});
    const std::string missing = Missing(r, {"FindBatchTransaction", "CheckAuthApproval",
                                            "BankMessage", "WriteAnswer", "SendHostMessage"});
    ASSERT_EQ(missing, std::string()) << "not built in this engine\n" << r.err;
    // The answer of the update is a line of its own among the log's lines.
    ASSERT_NE(("\n" + r.out).find("\nYOK\n"), std::string::npos) << r.out << r.err;

    const std::string after = ReadAll(File("NORVALEV.000"));
    // Every other line is as it was; the updated sale carries the new value.
    EXPECT_EQ(after.rfind(date + first, 0), 0u) << after;
    EXPECT_NE(after.find(third), std::string::npos) << after;
    EXPECT_EQ(after.find(second), std::string::npos) << after;
    // It is written back with its account scrambled, as every batch write
    // stores it now; older records around it stay in their clear form.
    EXPECT_EQ(after.find("4012888888881881"), std::string::npos) << after;
    EXPECT_NE(test::ClearFormBatch(after).find("\"C1\",\"\",\"\",\"4012888888881881\",\"2512\",\"1.00\",\"0.50\""),
              std::string::npos)
        << after;
}

}  // namespace
