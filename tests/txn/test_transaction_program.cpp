// Library requests through the exported entry into the transaction
// program, on an engine that a real start-up made from the shipped data and
// the demonstration directory. The demonstration's processor "^" is answered
// by a module of the test that stands for its host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/text_services.h"
#include "support/demo_host.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "txn/txn.h"

namespace {

using test::kApproved;

class TransactionProgramTest : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        previous = nvx::RegisterProcessorModule(test::kDemoProcessor, &test::ApprovingProcessor);
        // The receipts of these sales print to a file of the working directory.
        test::ReplaceLine(File("NORVALEX.SET"), 10,
                          R"("TCP1~127.0.0.1:5000","","N","30","",")" + File("RECEIPT.PRN") +
                              R"(","N","1","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        StartOrFail();
        batch = File("NORDEMOV.000");
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(test::kDemoProcessor, previous);
        StartedEngine::TearDown();
    }
    std::string BatchLines() { return test::ReadFile(batch); }

    nvx::ProcessorModule previous = nullptr;
    std::string batch;
};

struct RefusedCase {
    const char* line;
    const char* answer;
};

TEST_F(TransactionProgramTest, ApprovedSaleIsKeptInTheOpenBatchAsOneLine) {
    EXPECT_EQ(Request(R"("C1","4111111111111111","1210","12.50")"), kApproved);
    const std::string lines = BatchLines();
    // The account is kept scrambled, the line otherwise as the request.
    EXPECT_EQ(lines.find("4111111111111111"), std::string::npos) << lines;
    ASSERT_NE(test::ClearFormBatch(lines).find("\"C1\",\"4111111111111111\",\"1210\",\"12.50\""), std::string::npos)
        << lines;
    // Read back: the stored record holds the same code and fields.
    const auto records = test::OpenBatchRecords(batch);
    ASSERT_EQ(records.size(), 1u);
    const nvx::BatchValues& r = records[0];
    EXPECT_EQ(r[0], "C1");
    EXPECT_EQ(r[1], "4111111111111111");
    EXPECT_EQ(r[2], "1210");
    EXPECT_EQ(r[3], "12.50");
    EXPECT_EQ(r[25].substr(0, 1), "A");
}

// The open batch that start-up opened and the sale was stored in holds the
// card (scrambled): it is the engine user's alone, whatever the umask allows.
TEST_F(TransactionProgramTest, OpenBatchHoldingTheCardIsOwnerOnly) {
    std::filesystem::remove(batch);
    const mode_t before = ::umask(022);
    const std::string answer = Request(R"("C1","4111111111111111","1210","12.50")");
    ::umask(before);
    EXPECT_EQ(answer, kApproved);
    ASSERT_NE(test::ClearFormBatch(BatchLines()).find("4111111111111111"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(batch.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A swipe kept with the expiry: the card data is parsed and checked, and the
// batch keeps account, name, expiry and service code but no discretionary
// data.
TEST_F(TransactionProgramTest, SwipedSaleIsClassifiedCheckedAndStoredWithoutCardSecrets) {
    const std::string swipe =
        "%B4111111111111111^DOE/JOHN^1210101000000000777?;4111111111111111=12101010000000000888?";
    EXPECT_EQ(Request("\"C1\",\"4111111111111111\",\"1210" + swipe + "\",\"12.50\""), kApproved);
    EXPECT_EQ(nvx::ProcFetchNum(nvx::TxnType), 1);
    EXPECT_EQ(nvx::ProcFetch(nvx::CardholderName), "DOE/JOHN");
    EXPECT_EQ(nvx::ProcFetch(nvx::Track2Text), "4111111111111111=12101010000000000888");
    const auto records = test::OpenBatchRecords(batch);
    ASSERT_EQ(records.size(), 1u);
    const nvx::BatchValues& r = records[0];
    EXPECT_EQ(r[0], "C1");
    EXPECT_EQ(r[1], "4111111111111111");
    EXPECT_EQ(r[2], "1210B4111111111111111^DOE/JOHN^1210101?;4111111111111111=1210101?");
    EXPECT_EQ(r[3], "12.50");
    EXPECT_EQ(BatchLines().find("777"), std::string::npos);
    EXPECT_EQ(BatchLines().find("888"), std::string::npos);
}

// A reader that delivers the track-2 separator as "D": the card is read and
// the stored line keeps no discretionary data either.
TEST_F(TransactionProgramTest, SwipeWithTheSeparatorDKeepsNoCardSecrets) {
    EXPECT_EQ(
        Request(R"("C1","4111111111111111","1210;4111111111111111D12101010000000000888?","12.50")"),
        kApproved);
    const auto records = test::OpenBatchRecords(batch);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][2], "12104111111111111111D1210101?");
    EXPECT_EQ(BatchLines().find("888"), std::string::npos) << BatchLines();
}

TEST_F(TransactionProgramTest, UnreadableSwipesAreRefusedWithTheParsersMessage) {
    const RefusedCase cases[] = {
        // Track 1 without sentinels or track 2, for a processor that needs track 2.
        {"\"C1\",\"4111111111111111\",\"1210B4111111111111111^DOE/JOHN^1210101000\",\"12.50\"",
         "NTRACK 2 REQUIRED"},
        // A service code for cash machines only.
        {"\"C1\",\"4111111111111111\",\"1210;4111111111111111=12101030000000000?\",\"12.50\"",
         "NATM CARD ONLY"},
        // Too short to be card data.
        {"\"C1\",\"4111111111111111\",\"1210;41111=12?\",\"12.50\"", "NINVALID REQUEST"},
    };
    const std::string before = BatchLines();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Request(c.line), c.answer);
    }
    EXPECT_EQ(BatchLines(), before);
}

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
    ASSERT_EQ(Request(R"("C1","4111111111111111","1210","12.50")"), kApproved);
    // Another amount or another card is not the original.
    EXPECT_EQ(Request(R"("C2","4111111111111111","1210","12.60")"), "NTRANSACTION NOT FOUND");
    EXPECT_EQ(Request(R"("C2","5500000000000004","1210","12.50")"), "NTRANSACTION NOT FOUND");
    EXPECT_EQ(Request(R"("C2","4111111111111111","1210","12.50")"), kApproved);
    // The void is stored after its original, which it marked voided; the
    // request's fields stayed its own.
    const auto records = test::OpenBatchRecords(batch);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][25].substr(0, 1), "V");
    EXPECT_EQ(records[1][0], "C2");
    EXPECT_EQ(records[1][1], "4111111111111111");
    // A voided sale is voided once.
    EXPECT_EQ(Request(R"("C2","4111111111111111","1210","12.50")"), "NTRANSACTION NOT FOUND");
    EXPECT_EQ(test::OpenBatchRecords(batch).size(), 2u);
}

// A refund is a credit of its own: it refers to no stored sale, so it is
// taken without one; a void never finds a refund as its sale.
TEST_F(TransactionProgramTest, RefundNeedsNoOriginal) {
    EXPECT_EQ(Request(R"("C3","4111111111111111","1210","7.25")"), kApproved);
    EXPECT_EQ(nvx::ProcFetchNum(nvx::TxnType), 4);
    EXPECT_EQ(Request(R"("C2","4111111111111111","1210","7.25")"), "NTRANSACTION NOT FOUND");
    const auto records = test::OpenBatchRecords(batch);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0], "C3");
}

// A crash while the batch was written leaves a last line cut short: every
// whole record still reads back, the cut one is reported, and the next
// append starts on a line of its own.
TEST_F(TransactionProgramTest, BatchCutByACrashKeepsEveryWholeRecord) {
    // Visa cards all: the card decides the merchant entry and its batch.
    ASSERT_EQ(Request(R"("C1","4111111111111111","1210","12.50")"), kApproved);
    ASSERT_EQ(Request(R"("C1","4012888888881881","1210","30.00")"), kApproved);
    std::string content = BatchLines();
    content.resize(content.size() - 20);  // the second record's extension, cut
    test::WriteFile(batch, content);
    int32_t damaged = 0;
    auto records = test::OpenBatchRecords(batch, &damaged);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][1], "4111111111111111");
    EXPECT_EQ(damaged, 1);
    ASSERT_EQ(Request(R"("C1","4222222222222","1210","5.00")"), kApproved);
    records = test::OpenBatchRecords(batch, &damaged);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1][1], "4222222222222");
    EXPECT_EQ(damaged, 1);
}

// The approved sale's receipt goes through the printer of the settings (a
// file here); without a printer nothing is printed and the answer is the
// same.
TEST_F(TransactionProgramTest, ApprovedSalePrintsItsReceipt) {
    ASSERT_EQ(Request(R"("C1","4111111111111111","1210","12.50")"), kApproved);
    const std::string printed = test::ReadFile(File("RECEIPT.PRN"));
    EXPECT_NE(printed.find("12.50"), std::string::npos) << printed;
    EXPECT_NE(printed.find("1111"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("4111111111111111"), std::string::npos) << printed;

    std::filesystem::remove(File("RECEIPT.PRN"));
    nvx::ResetEngineForTests();
    test::ReplaceLine(
        File("NORVALEX.SET"), 10,
        R"("TCP1~127.0.0.1:5000","","N","30","","","N","1","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    StartOrFail();
    EXPECT_EQ(Request(R"("C1","4111111111111111","1210","3.00")"), kApproved);
    EXPECT_FALSE(std::filesystem::exists(File("RECEIPT.PRN")));
}

TEST_F(TransactionProgramTest, FailedBatchWriteAfterApprovalIsReported) {
    // Something that is not a file stands where the open batch should be.
    std::filesystem::remove(batch);
    std::filesystem::create_directory(batch);
    const std::string answer = Request(R"("C1","4111111111111111","1210","12.50")");
    // Refused, with the reason: never an approval of a sale that is not kept.
    EXPECT_EQ(answer.substr(0, 1), "N");
    EXPECT_NE(nvx::LowerText(answer).find("error"), std::string::npos) << answer;
}

}  // namespace
