// A library request through the next-program loop into the transaction
// program, against a processor module of the test that answers locally.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/clock.h"
#include "support/temp_dir.h"
#include "txn/showf.h"

namespace {

constexpr int32_t kTestProcessor = 'A';
int gApprovalCalls = 0;

// Answers every authorization with an approval code; refuses no card.
void TestProcessorModule() {
    const int32_t op = nvx::ProcFetchNum(nvx::OpCode);
    if (op == 4) nvx::ProcStore("AP123456", nvx::ResultText);
    if (op == 2) ++gApprovalCalls;
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class TransactionProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        nvx::ResetEngineForTests();
        previous = nvx::RegisterProcessorModule(kTestProcessor, &TestProcessorModule);
        gApprovalCalls = 0;
        nvx::ProcStore(std::string(NVX_DATA_DIR) + "/", nvx::ProgramDir);
        nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
        nvx::MessageText(0);
        nvx::ProcStore(std::string(NVX_DATA_DIR) + "/NORVALEX.BIN", nvx::BinTableFile);
        std::string empty;
        int32_t index = 0, status = 0;
        nvx::BinTableLookup(empty, index, status);
        nvx::ProcStore(nvx::TodayDate(), nvx::CurrentDate);
        nvx::ProcStore("..", nvx::DecimalChar);
        nvx::CodesText("ACT\x01\x5c\x13" "Account|X");
        nvx::CodesText("EXP\x01\x54\x04" "Expiry|X");
        nvx::CodesText("AMT\x05\x51\x0c" "Amount|0");
        nvx::CodesText("~");
        Menu({"C |CREDIT|", "S1|  C1 SALE,ACT EXP AMT |", "V1|  C2 VOID,ACT EXP AMT |"});
        nvx::ProcStore(std::string("C1\x01\x01" "C2\x01\x02", 8), nvx::TxCodeTable);
        nvx::ProcStoreNum(kTestProcessor, nvx::InstallCode1);
        batch = dir.file("NVXC.000");
        std::ofstream(batch, std::ios::binary) << "\"03-05-2003\"\r\n";
        nvx::ProcStore(batch, nvx::BatchFileName);
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(kTestProcessor, previous);
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    // Fills menu row 1, column by column.
    static void Menu(const std::vector<std::string>& cells) {
        int32_t n = 0;
        nvx::MenuText(n, -2, 0);
        for (size_t c = 0; c < cells.size(); ++c) {
            nvx::ProcStore(cells[c], nvx::ResultText);
            n = 0;
            nvx::MenuText(n, 1, static_cast<int32_t>(c));
        }
        n = 0;
        nvx::MenuText(n, -1, 0);
    }
    // Runs one library request line through the loop; returns flag + text.
    std::string Request(const std::string& line) {
        nvx::ProcStore(line, nvx::RequestText);
        nvx::SplitRequestFields(0, 0);
        nvx::ProcStoreNum(1, nvx::ProgramPhase);
        nvx::ProcStoreNum(2, nvx::RequestSource);
        nvx::ProcStoreNum(1, 258);
        nvx::ProcStoreNum('D', nvx::RunMode);
        nvx::ProcStore(std::string(), nvx::AnswerFlag);
        nvx::ProcStore(std::string(), nvx::AnswerText);
        nvx::ProcStore("1 ", nvx::PGMS);
        nvx::MainProgram();
        return nvx::ProcFetch(nvx::AnswerFlag) + nvx::ProcFetch(nvx::AnswerText);
    }
    std::string BatchLines() { return ReadAll(batch); }

    test::TempDir dir;
    platform::ManualClock clock{1046858709};  // 5 March 2003
    nvx::ProcessorModule previous = nullptr;
    std::string batch;
};

TEST_F(TransactionProgramTest, ApprovedSaleIsKeptInTheOpenBatchAsOneLine) {
    EXPECT_EQ(Request(R"("C1","4111111111111111","1210","12.50")"), "YAP123456");
    const std::string lines = BatchLines();
    ASSERT_NE(lines.find("\"C1\",\"4111111111111111\",\"1210\",\"12.50\""), std::string::npos) << lines;
    // Read back: the stored line splits into the same code and fields.
    int32_t f = 0, failed = 0;
    nvx::OpenFileRetry(batch, nvx::OpenRead, f, failed);
    ASSERT_EQ(failed, 0);
    std::string date;
    int32_t m = 1;
    nvx::ReadFromFileNo(f, date, m);
    nvx::SplitRequestFields(f, nvx::kSplitExtension);
    nvx::CloseFileNo(f);
    EXPECT_EQ(nvx::ProcFetch(nvx::RequestText), "C1");
    EXPECT_EQ(nvx::GetField(0), "4111111111111111");
    EXPECT_EQ(nvx::GetField(1), "1210");
    EXPECT_EQ(nvx::GetField(2), "12.50");
    EXPECT_EQ(nvx::ProcFetch(nvx::TxnStatus), "AAP123456");
}

struct RefusedCase {
    const char* line;
    const char* answer;
};

TEST_F(TransactionProgramTest, BadRequestsAreRefusedAndNothingReachesTheBatch) {
    const RefusedCase cases[] = {
        {R"("C1","4111111111111111","1210","0.00")", "NINVALID REQUEST"},
        {R"("C1","4111111111111111","0102","12.50")", "NCARD EXPIRED"},
        {R"("C1","4111111111111111","1313","12.50")", "NINVALID DATE"},
        {R"("C1","4111111111111111","1210","12A0")", "NINVALID AMOUNT"},
        {R"("C1","41111111111111111111111","1210","12.50")", "NINVALID REQUEST"},
        {R"("C1","12345","1210","12.50")", "NENTRY TOO SHORT"},
        {R"("Q9","4111111111111111","1210","12.50")", "NINVALID REQUEST"},
    };
    const std::string before = BatchLines();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Request(c.line), c.answer);
    }
    EXPECT_EQ(BatchLines(), before);
}

TEST_F(TransactionProgramTest, VoidFindsItsOriginalInTheBatch) {
    EXPECT_EQ(Request(R"("C2","4111111111111111","1210","12.50")"), "NTRANSACTION NOT FOUND");
    ASSERT_EQ(Request(R"("C1","4111111111111111","1210","12.50")"), "YAP123456");
    EXPECT_EQ(Request(R"("C2","4111111111111111","1210","12.50")"), "YAP123456");
}

TEST_F(TransactionProgramTest, FailedBatchWriteAfterApprovalIsReported) {
    nvx::ProcStore(dir.file("missing/dir/NVXC.000"), nvx::BatchFileName);
    const std::string answer = Request(R"("C1","4111111111111111","1210","12.50")");
    EXPECT_EQ(answer.substr(0, 1), "N");
    EXPECT_NE(answer.find("NOT STORED"), std::string::npos) << answer;
}

}  // namespace
