// The import of host "d"'s result lines into the batch through the
// dispatcher: a matching request takes its line's answer, a request without
// a line goes to the file of unanswered requests, a line without a request
// becomes a request of its own, host text is quoted by the batch writer, and
// a second import of the same file appends nothing.
#include <gtest/gtest.h>

#include <string>

#include "core/dispatcher.h"
#include "core/file_services.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "support/engine_dir_test.h"
#include "support/file_contents.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;

constexpr const char* kImportAccount = "4111111111111111";

// A result line of host d: marker, key, account, amount, expiry YYMM, then
// the host's 28-character answer.
std::string ImportLine(const std::string& key, const std::string& amount, const std::string& answer) {
    std::string line = "C " + key + std::string(16 - key.size(), ' ') + "       " + kImportAccount + amount + "3012";
    return line + answer;
}

const std::string kApproved = "APPROV" + std::string(6, ' ') + "000" + "00" + "Y" + std::string(10, ' ');
const std::string kDeclined = "DECLIN" + std::string(6, ' ') + "005" + "05" + "N" + std::string(10, ' ');

class HostResultsImport : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        clock_.SetWall(1700000000);
        Slots();
    }
    void Slots() {
        ProcStore(dir_.path() + "/", DataPath);
        ProcStore(dir_.path() + "/NORVALE", BatchBase);
        ProcStore("C", MerchantLetters);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(0, OperatingMode);
        ProcStoreNum('d', ProcessorCode);
        ProcStoreNum(1, TxnType);
        ProcStore("..", DecimalChar);
        ProcStore(dir_.path() + "/RCV", FileRouteInbound);
        ProcStore(dir_.path() + "/NORVALEX.OFL", FileRouteWork);
        ProcStoreNum(4, AmountField);
    }
    void WaitingRequest(const std::string& invoice, const std::string& amount) {
        ProcStore("C1", RequestText);
        PutField(invoice, 0);
        PutField(kImportAccount, 2);
        PutField("1230", 3);
        PutField(amount, 4);
    }
    std::string Import() {
        // Card identification routes the request to its processor entry.
        ProcStoreNum('d', ProcessorCode);
        DispatchProcessor(42);
        return ProcFetch(ResultText);
    }
    std::string Batch() { return test::ReadFile(dir_.file("NORVALEC.000")); }
    std::string Unanswered() { return test::ReadFile(dir_.file("NORVALEX.OFL")); }
};

TEST_F(HostResultsImport, ResultsPairWithRequestsAndGoIntoTheBatchOnce) {
    test::WriteFile(dir_.file("RCV"), "HEADER LINE\r\n" + ImportLine("INV1", "0002500", kApproved) + "\r\n" +
                                          ImportLine("INV9", "0001000", kDeclined) + "\r\nB 001\r\n");
    // The waiting request is the one of the first line.
    WaitingRequest("inv1", "25.00");
    EXPECT_EQ(Import(), " 0");
    EXPECT_EQ(ProcFetch(TxnStatus), "A0002500");
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
    // A waiting request that is not the next line's is set aside; the line
    // becomes a request of its own.
    WaitingRequest("INV2", "12.00");
    EXPECT_EQ(Import(), " 0");
    EXPECT_EQ(ProcFetch(TxnStatus), "N0001000");
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
    EXPECT_EQ(GetField(0), "INV9            ");
    EXPECT_EQ(GetField(3), "1230");
    EXPECT_EQ(GetField(4), "00010.00");
    EXPECT_NE(Unanswered().find("\"INV2\""), std::string::npos) << Unanswered();
    ProcStore(std::string(), RequestText);
    EXPECT_EQ(Import(), "-1");
    const std::string batch = Batch();
    EXPECT_NE(batch.find("\"inv1\""), std::string::npos) << batch;
    EXPECT_NE(batch.find("\"INV9            \""), std::string::npos) << batch;
    // The same file imported again, also by an engine started afresh,
    // appends nothing.
    EXPECT_EQ(Import(), "-1");
    ResetEngineForTests();
    platform::SetClock(&clock_);
    ProcStore(dir_.path() + "/", ProgramDir);
    test::UseShippedMessages(dir_);
    Slots();
    EXPECT_EQ(Import(), "-1");
    EXPECT_EQ(Batch(), batch);
    // Lines the host adds to the file later are taken, once.
    test::WriteFile(dir_.file("RCV"), test::ReadFile(dir_.file("RCV")) + ImportLine("INV3", "0000500", kApproved) + "\r\n");
    EXPECT_EQ(Import(), " 0");
    EXPECT_EQ(ProcFetch(TxnStatus), "A0000500");
    EXPECT_EQ(Import(), "-1");
    const std::string after = Batch();
    EXPECT_EQ(after.substr(0, batch.size()), batch);
    EXPECT_NE(after.find("\"INV3            \""), std::string::npos);
    EXPECT_EQ(after.find("INV9"), after.rfind("INV9"));
}

TEST_F(HostResultsImport, HostTextIsQuotedAndStrippedOfLineBreaks) {
    test::WriteFile(dir_.file("RCV"), ImportLine("Q\"1", "0000100", "APPROV\"X    000" + std::string(1, '\0') + "00Y") + "\r\n");
    ProcStore(std::string(), RequestText);
    EXPECT_EQ(Import(), " 0");
    const std::string batch = Batch();
    EXPECT_EQ(batch.find('\0'), std::string::npos);
    EXPECT_NE(batch.find("\"Q\"\"1"), std::string::npos) << batch;
}

TEST_F(HostResultsImport, AnEmptyOrMissingFileEndsAtOnceAndKeepsTheWaitingRequest) {
    WaitingRequest("INV5", "5.00");
    EXPECT_EQ(Import(), "-1");
    EXPECT_NE(Unanswered().find("\"INV5\""), std::string::npos);
    EXPECT_EQ(Batch(), "");
    test::WriteFile(dir_.file("RCV"), "NO RESULT HERE\r\n\x1b" + ImportLine("INV6", "0000100", kApproved) + "\r\n");
    ProcStore(std::string(), RequestText);
    EXPECT_EQ(Import(), "-1");
    EXPECT_EQ(Batch(), "");
}

TEST_F(HostResultsImport, ABatchFileThatCannotBeOpenedIsAnError) {
    std::filesystem::create_directory(dir_.file("NORVALEC.000"));
    test::WriteFile(dir_.file("RCV"), ImportLine("INV1", "0002500", kApproved) + "\r\n");
    ProcStore(std::string(), RequestText);
    EXPECT_EQ(Import(), "-1");
    EXPECT_EQ(ProcFetch(ResponseText), MessageText(5));
    EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), 0);
}

}  // namespace
