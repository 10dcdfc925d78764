// File-driven runs the way the console chains them, on a working directory
// that "I1" started in demonstration mode (the training generator answers):
// the console's run mode is a menu of the operation menu, the keys come from
// the key file, the letter chosen ("E") makes the run read the inbound batch
// file that the file list names, and every record is authorized, answered
// into its line, and the input file replaced by its copy. No request of the
// calling program starts such a run (each one presets the run mode "D" and
// the console off), so the test stands where the console's start stands:
// it presets the slots a console run has and runs the main loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/file_contents.h"
#include "support/key_file.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"
#include "txn/input_file.h"
#include "txn/transaction_program.h"

namespace {

using namespace nvx;

constexpr int32_t kKeyFile = 12;
constexpr char kMenuLetter = '3';  // a menu row the demonstration leaves free

const char* const kSales[] = {
    "\"C1\",\"4111111111111111\",\"1230\",\"10.00\"",
    "\"C1\",\"5454545454545454\",\"1130\",\"20.00\"",
    "\"C1\",\"4012888888881881\",\"1029\",\"30.00\"",
};

class FileRunAcceptance : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        StartOrFail("-D");
        // The console's menu of file runs joins the MENU table that start-up
        // built; the table is stored again whole, its cells as they read.
        std::vector<std::vector<std::string>> rows;
        for (int32_t r = 0; r < kMenuLetter - '0'; ++r) {
            rows.emplace_back();
            for (int32_t c = 0; c < kMenuColumns; ++c) {
                int32_t key = 0, label = kMenuMessageNone;
                const std::string k = MenuText(key, r, c);
                if (k.empty()) break;
                rows.back().push_back(k + "|" + MenuText(label, r, c) + "|");
            }
        }
        rows.push_back({"3 |FILES|", "E |INBOUND FILE|", "L |LIMIT LIST|", "END| |"});
        int32_t n = 0;
        MenuText(n, -2, 0);
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                ProcStore(rows[r][c], ResultText);
                n = 0;
                MenuText(n, static_cast<int32_t>(r), static_cast<int32_t>(c));
            }
        n = 0;
        MenuText(n, -1, 0);
        input = BatchDataPath(ProcFetch(InboundBatchFile));
    }
    void TearDown() override {
        SetFileRunStepHook(nullptr);
        StartedEngine::TearDown();
    }
    // A console run: no request, the console on, the run mode of the file
    // menu, the keys played back; the main loop runs until it ends.
    void RunConsole(const std::string& keys) {
        ASSERT_TRUE(test::PlayKeysFromFile(keys, kKeyFile, dir.file("keys")));
        ProcStore(std::string(), RequestText);
        ProcStoreNum(0, RequestSource);
        ProcStoreNum(kMenuLetter, RunMode);
        ProcStoreNum(-1, ConsoleMode);
        ProcStoreNum(1, ProgramPhase);
        ProcStore(std::string(), PGMS);
        MainProgram();
    }
    void WriteInput(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l + "\r\n";
        test::WriteFile(input, text);
    }
    std::vector<std::string> InputLines() { return test::TextLines(test::ReadFile(input)); }
    // The sale records of every open batch of the demonstration.
    std::vector<BatchValues> BatchSales() {
        std::vector<BatchValues> sales;
        const std::string letters = ProcFetch(MerchantLetters);
        for (char l : letters) {
            if (l == ' ') continue;
            BatchFileReader reader(ProcFetch(BatchBase) + l + ".000");
            BatchValues v;
            while (reader.Next(v, true))
                if (!v.empty() && v[0] == "C1") sales.push_back(v);
        }
        return sales;
    }
    static std::string Status(const std::string& line) {
        BatchValues v;
        if (!ParseBatchLine(line, v) || v.size() <= 25) return std::string();
        return v[25];
    }
    std::string input;
};

std::vector<std::string> Sales() { return {kSales[0], kSales[1], kSales[2]}; }

TEST_F(FileRunAcceptance, EveryRecordIsAuthorizedAnsweredAndTheCopyReplacesTheInput) {
    WriteInput(Sales());
    RunConsole("E");
    const std::vector<std::string> lines = InputLines();
    ASSERT_EQ(lines.size(), 3u) << test::ReadFile(input);
    if (getenv("H61DBG")) printf("%s\n", LogsAndTraces().c_str());
    for (const std::string& l : lines) EXPECT_EQ(Status(l), "A") << l;
    EXPECT_EQ(BatchSales().size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(InputCopyName(input)));
    // The answered lines keep no card number in clear, and the file is the
    // owner's only.
    const std::string text = test::ReadFile(input);
    for (const char* pan : {"4111111111111111", "5454545454545454", "4012888888881881"})
        EXPECT_EQ(text.find(pan), std::string::npos) << pan;
    struct stat st {};
    ASSERT_EQ(::stat(input.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second run finds nothing left to serve.
    RunConsole("E");
    EXPECT_EQ(BatchSales().size(), 3u);
    EXPECT_EQ(InputLines(), lines);
}

}  // namespace
