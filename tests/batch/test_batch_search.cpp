// The search for the stored transaction a request refers to, over the
// fixture batches of letters A, B and C, each result checked on disk line by
// line: only the intended line changes, and only in the file the search
// writes for that request (the batch itself, or the work file left beside
// it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch_files_fixture.h"
#include "support/stored_records.h"

namespace {

using batchfiles::ChangedLines;

enum class Outcome { Unchanged, Replaced, ChangeRemembered };

struct SearchCase {
    const char* name;
    const char* request;
    const char* code;
    int32_t flagIn;
    int32_t found;
    Outcome outcome;
    const char* letter;      // the batch that changes (or whose work file holds the change)
    int changedLine;         // the one line that changes, 1-based
    const char* newLine;     // what it becomes (without its line end)
    const char* handedBack;  // slot 48 afterwards
    const char* stamp = "";  // the request's time stamp ("<TS>" value)
};

const SearchCase kCases[] = {
    {"VoidOfAVoidedSaleIsNotFound", R"("C2","4012888888881881","1210","7.00")", "C2", -1, 0,
     Outcome::Unchanged, "", 0, "", ""},
    {"ReversalNeverFindsAReturn", R"("CX","5500000000000004","1210","9.00")", "CX", -1, 0,
     Outcome::Unchanged, "", 0, "", ""},
    {"VoidOfAReturnMarksItOnlyInTheRememberedChange", R"("CX","4111111111111111","1210","5.00")", "CR", -1,
     -1, Outcome::ChangeRemembered, "A", 11,
     R"("03-05-2003","10:15:00","AP444444","444444~444444","<RCB>0000004","000004")",
     "C444444~444444"},
    {"ReversalMarksTheSaleReversed", R"("CX","4111111111111111","1210","12.50")", "CX", -1, -1,
     Outcome::ChangeRemembered, "A", 3,
     R"("03-05-2003","10:00:00","AP123456","R123456","<RCB>0000001","000001")", "C123456"},
    {"ReversalDropsTheKeptAmountFromTheStatus", R"("CX","378282246310005","1210","20.00")", "CX",
     -1, -1, Outcome::ChangeRemembered, "A", 15,
     R"("03-05-2003","10:25:00","AP666666","R666666","<RCB>0000006","000006")", "C666666"},
    {"AdjustmentReplacesTheBatchAtOnce", R"("CE","4111111111111111","1210","12.50")", "CE", -1, -1,
     Outcome::Replaced, "A", 3,
     R"("03-05-2003","10:00:00","AP123456","A123456","<RCB>0000001","000001")", ""},
    {"VoidMarksTheSaleVoidedInTheRememberedChange", R"("C2","4111111111111111","1210","12.50")", "C2", -1,
     -1, Outcome::ChangeRemembered, "A", 3,
     R"("03-05-2003","10:00:00","AP123456","V123456","<RCB>0000001","000001")", ""},
    {"CompletionHandsBackTheStoredAmount", R"("CO","4111111111111111","1210","30.00")", "CO", -1,
     -1, Outcome::ChangeRemembered, "A", 13,
     R"("03-05-2003","10:20:00","AP555555","R555555","<RCB>0000005","000005")", "C555555~3000"},
    {"DuplicateSaleIsFound", R"("C1","4111111111111111","1210","12.50")", "C1", 0, -1,
     Outcome::Unchanged, "", 0, "", ""},
    {"SaleOfAnotherAmountIsNoDuplicate", R"("C1","4111111111111111","1210","12.60")", "C1", 0, 0,
     Outcome::Unchanged, "", 0, "", ""},
    {"ExpiryWrittenYearFirstEqualsMonthFirst", R"("C1","5500000000000004","9905","10.00")", "C1", 0,
     -1, Outcome::Unchanged, "", 0, "", ""},
    {"ExpiryOfThreeDigitsEqualsFour", R"("C1","5500000000000004","599","10.00")", "C1", 0, -1,
     Outcome::Unchanged, "", 0, "", ""},
    {"AmountWithOneDecimalEqualsTwoDecimals", R"("C1","5500000000000004","0599","10.0")", "C1", 0,
     -1, Outcome::Unchanged, "", 0, "", ""},
    // An amount without a decimal character is written in minor units.
    {"AmountInMinorUnitsEqualsTwoDecimals", R"("C1","5500000000000004","0599","1000")", "C1", 0, -1,
     Outcome::Unchanged, "", 0, "", ""},
    {"TenMinorUnitsAreNotTenWholeUnits", R"("C1","5500000000000004","0599","10")", "C1", 0, 0,
     Outcome::Unchanged, "", 0, "", ""},
    {"TheNextLetterIsSearchedToo", R"("C1","6011000990139424","1210","15.00")", "C1", 0, -1,
     Outcome::Unchanged, "", 0, "", ""},
    {"DuplicateFoundInUpdateModeTakesTheRequestsLaterFields",
     R"("C1","5500000000000004","0599","10.00")", "C1", -1, -1, Outcome::Unchanged, "", 0, "", ""},
    {"UpdateReplacesTheFieldsOfTheLineItFinds", R"("TU","4111111111111111","1212","12.50")", "TU",
     -1, -1, Outcome::ChangeRemembered, "A", 2,
     R"("C1","4111111111111111","1212","12.50","","","","","","","","","","","","","","","","","","")",
     ""},
    // An update names its sale by the amount and the stored date and time:
    // one of an amount no sale has, or of another sale's time, changes
    // nothing, however its range of compared fields ends.
    {"UpdateOfAnAmountNoSaleHasFindsNothing", R"("TU","4111111111111111","1210","12.75")", "TU", -1,
     0, Outcome::Unchanged, "", 0, "", ""},
    {"UpdateNamingAnotherTimeFindsNothing", R"("TU","4111111111111111","1210","12.50")", "TU", -1,
     0, Outcome::Unchanged, "", 0, "", "", "03-05-2003/10:05:00"},
    {"UpdateNamingItsSaleByTheStoredTime", R"("TU","5500000000000004","0699","10.00")", "TU", -1,
     -1, Outcome::ChangeRemembered, "A", 4,
     R"("C1","5500000000000004","0699","10.00","","","","","","","","","","","","","","","","","","")",
     "", "03-05-2003/10:05:00"},
};

class BatchSearch : public batchfiles::BatchFilesTest,
                    public ::testing::WithParamInterface<SearchCase> {};

TEST_P(BatchSearch, ChangesOnlyTheIntendedLine) {
    const SearchCase& c = GetParam();
    Request(c.request);
    nvx::ProcStore(c.stamp, nvx::RequestTimestamp);
    const std::string entryStatus = nvx::ProcFetch(nvx::TxnStatus);
    int32_t flag = c.flagIn;
    nvx::FindBatchTransaction(flag, c.code);
    EXPECT_EQ(flag, c.found);
    for (const char* letter : {"A", "B", "C"}) {
        SCOPED_TRACE(letter);
        const std::string before = Fixture(letter);
        const bool mine = c.letter == std::string(letter);
        // A rewritten record keeps its account scrambled as every batch
        // write stores it; the files are compared in clear.
        if (mine && c.outcome == Outcome::Replaced) {
            ASSERT_EQ(ChangedLines(before, test::ClearFormBatch(Batch(letter))), std::vector<int>{c.changedLine});
            EXPECT_EQ(batchfiles::RawLines(test::ClearFormBatch(Batch(letter)))[c.changedLine - 1],
                      std::string(c.newLine) + "\r\n");
        } else {
            // Unchanged in clear (a record written back takes the scrambled
            // form).
            EXPECT_EQ(test::ClearFormBatch(Batch(letter)), before);
        }
        if (mine && c.outcome == Outcome::ChangeRemembered) {
            ASSERT_EQ(ChangedLines(before, test::ClearFormBatch(Remembered(letter))), std::vector<int>{c.changedLine});
            EXPECT_EQ(batchfiles::RawLines(test::ClearFormBatch(Remembered(letter)))[c.changedLine - 1],
                      std::string(c.newLine) + "\r\n");
        }
    }
    if (*c.handedBack)
        EXPECT_EQ(nvx::ProcFetch(nvx::TxnStatus), c.handedBack);
    else
        EXPECT_EQ(nvx::ProcFetch(nvx::TxnStatus), entryStatus);
    // The request is itself again afterwards.
    EXPECT_EQ(nvx::ProcFetch(nvx::RequestText), nvx::LeftText(std::string(c.request).substr(1), 2));
    if (c.found == 0) {
        EXPECT_EQ(nvx::ProcFetch(nvx::TxnDate), "");
        EXPECT_EQ(nvx::ProcFetch(nvx::TxnTime), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchSearch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SearchCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace

namespace {

// The inbound file: "BD" compares fields 2 and 3 of every line, "Bd" passes
// over as many lines as its flag says first; neither ever rewrites the file.
class InboundSearch : public batchfiles::BatchFilesTest {};

TEST_F(InboundSearch, SkipsTheLinesItIsAskedTo) {
    auto line = [](const char* account, const char* amount) {
        std::string l = std::string("\"C1\",\"") + account + "\",\"1210\",\"" + amount + "\"";
        for (int i = 3; i <= 20; ++i) l += ",\"\"";
        return l + "\r\n";
    };
    const std::string inbound = line("4111111111111111", "1.00") +
                                line("4012888888881881", "2.00") +
                                line("5500000000000004", "3.00") + line("378282246310005", "2.00");
    test::WriteFile(dir.file("NORVALE.INB"), inbound);
    nvx::ProcStore("NORVALE.INB", nvx::InboundBatchFile);
    const struct {
        const char* code;
        int32_t flag;
        const char* amount;
        int32_t found;
    } cases[] = {
        {"BD", 0, "2.00", -1}, {"BD", 0, "4.00", 0}, {"Bd", 1, "2.00", -1},
        {"Bd", 3, "2.00", -1}, {"Bd", 4, "2.00", 0}, {"Bd", 2, "1.00", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.flag) + " " + c.amount);
        Request(std::string(R"("C1","4999999999999999","1210",")") + c.amount + "\"");
        int32_t flag = c.flag;
        nvx::FindBatchTransaction(flag, c.code);
        EXPECT_EQ(flag, c.found);
        EXPECT_EQ(test::ReadFile(dir.file("NORVALE.INB")), inbound);
    }
}

}  // namespace

namespace {

// Under module q, which approves nothing its line answers, a request still
// finds the sale it refers to after the engine started afresh: the stored
// line is judged by the status letter it was stored with ("A" a sale, "C" a
// completion), and a voided line is no candidate.
class SearchUnderQ : public batchfiles::BatchFilesTest {
  protected:
    void SetUp() override {
        BatchFilesTest::SetUp();
        for (int32_t n = 0; n < 12; ++n) nvx::ProcStoreNum('q', nvx::MerchantProcessor + n);
        nvx::ProcStoreNum('q', nvx::InstallCode1);
    }
};

TEST_F(SearchUnderQ, VoidFindsTheSaleStoredApproved) {
    const struct {
        const char* request;
        int32_t found;
    } cases[] = {
        {R"("C2","5500000000000004","0599","10.00")", -1},  // stored "A222222"
        {R"("C2","4111111111111111","1210","12.50")", -1},  // stored "C123456"
        {R"("C2","4012888888881881","1210","7.00")", 0},    // stored "V333333"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        Request(c.request);
        nvx::ProcStoreNum('q', nvx::ProcessorCode);
        int32_t flag = -1;
        nvx::FindBatchTransaction(flag, "C2");
        EXPECT_EQ(flag, c.found);
    }
}

}  // namespace
