// Processor "q": the settlement file and its SAVE copy, driven the way the
// settlement program calls the module's operations, against the golden
// file written from the record tables.
#include <sys/stat.h>

#include <filesystem>

#include "batch/batch.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "fleet_test_support.h"
#include "hosts/fleet/proc71.h"
#include "support/file_contents.h"
#include "support/files_beside.h"
#include "support/golden_bytes.h"

namespace {

using namespace fleet_test;
using namespace nvx;

class Proc71File : public FleetUnitTest {
  protected:
    void SetUp() override {
        FleetUnitTest::SetUp();
        ProcStoreNum('q', ProcessorCode);
        ProcStoreNum('q', SettleProcessorCode);
        ProcStoreNum('/', PathChar);
        ProcStore("QSETTLE1X", ResultText);
        KeyedText(-1, 0);
        ProcStore("QHOSTITEM", ResultText);
        KeyedText(-4, 0);
        ProcStore("ABCDEFGH123456", MerchantIdText);
        ProcStoreNum(0, SettleEntry);
        ProcStore("000017", SettleBatchRef);
        ProcStore("2", TotalsCount);
        ProcStore("13525", BatchTotalAmount);
    }
    // One settlement run: the file header, the batch header, one detail per
    // sale, the batch trailer, the file trailer and the closing ":".
    // Returns the results of the operations in order.
    std::vector<std::string> Run(const std::vector<std::pair<std::string, std::string>>& sales) {
        std::vector<std::string> results;
        auto op = [&](int32_t n) {
            DispatchProcessor(n);
            results.push_back(ProcFetch(ResultText));
        };
        ProcStore("", LastResponseText);
        ProcStoreNum(0, SettleState);
        ProcStoreNum(-1, SettleRecordNo);
        op(5);
        ProcStoreNum(0, SettleTextEmpty);
        op(19);
        ProcStoreNum(-1, SettleTextEmpty);
        op(19);
        int32_t n = 0;
        for (const auto& s : sales) {
            ProcStoreNum(++n, SettleRecordNo);
            ProcStore(s.first, CardRouting);
            ProcStore(s.second, RequestTotal);
            ProcStore(TodayDate(), TxnDate);
            ProcStoreNum(1, TxnType);
            ProcStore("C1", RequestText);
            op(18);
            ProcStoreNum(0, SettleTextEmpty);
            op(19);
        }
        ProcStoreNum(-1, SettleTextEmpty);
        op(19);
        op(19);
        op(19);
        return results;
    }
    const std::vector<std::pair<std::string, std::string>> kSales = {{"4111111111111111", "7500"},
                                                                     {"4111111111111111", "6025"}};
};

TEST_F(Proc71File, FileAndCopyEqualTheGoldenFile) {
    const std::string golden = test::GoldenBytes("q", "settlement_file_two_sales.txt");
    ASSERT_EQ(golden.size() % 132, 0u);
    // A rerun of the same settlement gives the same file, not a second copy
    // of every record.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const std::vector<std::string> results = Run(kSales);
        EXPECT_EQ(results.front(), "QSETTLE1.0017");
        EXPECT_EQ(results.back(), ":");
        for (const std::string name : {"QSETTLE1.0017", "SAVE/QSETTLE1.0017"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(test::ReadFile(dir.file(name)), golden);
            struct stat st {};
            ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        EXPECT_TRUE(test::FilesBeside(dir.file("QSETTLE1.0017")).empty());
    }
}

// A file that cannot be opened, or an account the record cannot hold whole,
// refuses the run: nothing is written and the settlement program is told
// not to go on.
TEST_F(Proc71File, RefusedRunWritesNothing) {
    const struct {
        const char* name;
        bool blockDirectory;
        std::string account;
    } cases[] = {
        {"unwritable", true, "4111111111111111"},
        {"long account", false, "4111111111111111111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("SAVE"));
        if (c.blockDirectory) test::WriteFile(dir.file("SAVE"), "not a directory");
        const std::vector<std::string> results = Run({{c.account, "7500"}});
        EXPECT_NE(results.back(), ":");
        EXPECT_EQ(ProcFetchNum(SettleGoOn), 0);
        EXPECT_FALSE(std::filesystem::exists(dir.file("QSETTLE1.0017")));
        EXPECT_TRUE(test::FilesBeside(dir.file("QSETTLE1.0017")).empty());
        std::filesystem::remove_all(dir.file("SAVE"));
    }
}

// Check transactions are module Q's: no file is touched.
TEST_F(Proc71File, ChecksAreServedByTheFleetModule) {
    ProcStoreNum(3, PaymentType);
    ProcStore("ABCDEFGH123456", MerchantIdText);
    DispatchProcessor(5);
    EXPECT_EQ(ProcFetch(HostRecord).substr(0, 3), "983");
    EXPECT_TRUE(test::FilesBeside(dir.file("QSETTLE1.0017")).empty());
}

// A record read back is judged by the status letter it was stored with: a
// sale approved here ("A") or a completion ("C") stands approved, whatever
// its stored answer reads; a refused, voided, reversed or unanswered record
// stays refused even when its stored answer holds approval words. The same
// answer judged as one that came in on the line approves nothing.
struct StoredCase {
    const char* status;
    const char* answer;
    int32_t stored;  // the outcome judged as a stored record
};

const StoredCase kStoredCases[] = {
    {"A1250", "OFFLINE APPROVAL APPROVED", -1},
    {"A10000", "APPROVED 654321", -1},
    {"C1250", "OFFLINE APPROVAL APPROVED", -1},
    {"A1250", "", -1},
    {"N", "APPROVED 654321", 0},
    {"X", "APPROVED 654321", 0},
    {"V1250", "OFFLINE APPROVAL APPROVED", 0},
    {"R1250", "OFFLINE APPROVAL APPROVED", 0},
    {"", "APPROVED 654321", 0},
};

TEST_F(Proc71File, StoredRecordsStandAsTheyWereStored) {
    for (const StoredCase& c : kStoredCases) {
        SCOPED_TRACE(std::string(c.status) + "|" + c.answer);
        ProcStore(c.status, TxnStatus);
        ProcStore(c.answer, ResponseText);
        int32_t outcome = 7;
        {
            const StoredRecordJudgement stored;
            CheckAuthApproval(outcome);
        }
        EXPECT_EQ(outcome, c.stored);
        outcome = 7;
        CheckAuthApproval(outcome);
        EXPECT_EQ(outcome, 0);
    }
}

}  // namespace
