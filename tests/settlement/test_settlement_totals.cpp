// The settlement figures from the running totals, and the debit and credit
// records that processor "r" counts from the file of letter "C" in whole
// cents.
#include <gtest/gtest.h>

#include "batch/report_routines.h"
#include "core/amount_totals.h"
#include "core/engine_reset.h"
#include "support/file_contents.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

class SettlementTotals : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStore("NORVALE", BatchBase);
        ProcStore("C1  C2  C3  D1  D3  ", TxCodeTable);
    }
    void TearDown() override { ResetEngineForTests(); }
    void Add(int32_t a, int32_t b, const std::string& v) {
        Text t = v;
        AmountTotals(kAddTotal, a, b, t);
    }
    test::TempDir dir;
};

TEST_F(SettlementTotals, EmptyBatchGivesZeros) {
    int32_t cells = 6;
    SettlementTotalsSummary(cells);
    for (int slot : {BatchTotalCount, BatchSaleCount, TotalsCount, ReturnsCount})
        EXPECT_EQ(TextToNum(ProcFetch(slot)), 0) << slot;
    EXPECT_EQ(ProcFetch(BatchTotalAmount), "0");
    EXPECT_EQ(ProcFetch(BatchTotalsText), std::string(110, '0'));
    // The same totals give the same groups on a second call.
    SettlementTotalsSummary(cells);
    EXPECT_EQ(ProcFetch(BatchTotalsText), std::string(110, '0'));
}

TEST_F(SettlementTotals, CountsAndAmountsFromTheRunningTotals) {
    // Three sales, one void, one refund; amounts in cents.
    Add(20, 1, "3");
    Add(0, 1, "6000");
    Add(20, 2, "1");
    Add(0, 2, "1000");
    Add(20, 3, "1");
    Add(0, 3, "-1500");
    Add(20, 6, "5");
    Add(0, 6, "3500");
    Add(40, 7, "4");
    Add(30, 7, "5000");
    Add(41, 7, "1");
    Add(31, 7, "-1500");
    int32_t cells = 6;
    SettlementTotalsSummary(cells);
    // Net: 5 less the void and the refund twice over.
    EXPECT_EQ(TextToNum(ProcFetch(BatchTotalCount)), 5 - 2 - 2);
    EXPECT_EQ(ProcFetch(BatchTotalAmount), "3500");
    EXPECT_EQ(ProcFetch(TotalsSubAmount), "-1500");
    EXPECT_EQ(TextToNum(ProcFetch(ReturnsCount)), -1);
    EXPECT_EQ(ProcFetch(TotalsNetAmount), "5000");
    // Group 5 (row 7 less its sub-column 1) and group 7 (sub-column 1).
    const std::string groups = ProcFetch(BatchTotalsText);
    ASSERT_EQ(groups.size(), 110u);
    EXPECT_EQ(groups.substr(44, 11), "00030006500");
    EXPECT_EQ(groups.substr(66, 11), "0001-001500");
    // The index text: C1 is cell 1, C2 cell 2, D1 cell 4; C4 is absent.
    const std::string index = ProcFetch(TotalsIndexText);
    ASSERT_EQ(index.size(), 38u);
    EXPECT_EQ(index[0], 1);
    EXPECT_EQ(index[1], 2);
    EXPECT_EQ(index[3], 0);
    EXPECT_EQ(index[19], 4);
}

// Processor "r": the debit records of letter C's batch, summed in whole
// cents; a record whose status character is not "0" is left out.
TEST_F(SettlementTotals, DebitFileOfProcessorRInWholeCents) {
    ProcStoreNum('r', InstallCode2);
    ProcStore("Y", DebitSwitchR);
    ProcStore(dir.path() + "/", DataDir);
    auto record = [](const std::string& code, const std::string& amount, char status) {
        std::string main = "\"" + code + "\",\"\",\"\",\"\",\"\",\"" + amount + "\",\"\"";
        if (code == "D3") main = "\"" + code + "\",\"\",\"\",\"\",\"" + amount + "\",\"\"";
        return main + "\r\n\"03-05-2003\",\"10:00:00\",\"S" + std::string(1, status) + "\",\"\"\r\n";
    };
    std::string file = "\"03-05-2003\"\r\n";
    // Amounts that floating point would not add up exactly.
    for (int k = 0; k < 10; ++k) file += record("D1", "0.10", '0');
    file += record("D1", "12.34", '0');
    file += record("D3", "2.00", '0');
    file += record("D1", "500.00", '1');
    file += record("C1", "", '0');
    file += record("C2", "", '0');
    file += record("C5", "", '0');
    test::WriteFile(dir.file("NORVALEC.000"), file);
    Add(0, 6, "2000");
    int32_t cells = 6;
    SettlementTotalsSummary(cells);
    EXPECT_EQ(ProcFetch(DebitTotalsText), "1134^866^2^1");
    EXPECT_EQ(ProcFetchNum(DebitRecordCount), 12);
}

}  // namespace
