// The parts of the batch and report operations that no report request
// reaches by itself, on an engine started on the report fixture: the
// settlement split (the settlement program that asks for it is built with
// the settlement), the end-of-day totals of the daily rollover and the
// per-letter totals file, and the listing of one stored transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/report_routines.h"
#include "core/amount_totals.h"
#include "core/dispatcher.h"
#include "core/printer_output.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "report_fixture.h"
#include "setup/setup.h"
#include "txn/batch_line.h"
#include "txn/printer_backend.h"
#include "txn/showf.h"

namespace {

using reports::Line;
using reports::TextLines;

constexpr int32_t kDemoProcessor = '^';

// The processor of the split: it settles at most three records a block.
void LimitThreeModule() {
    if (nvx::ProcFetchNum(nvx::OpCode) == 15) nvx::ProcStore(" 3", nvx::ResultText);
}

std::string Record(const std::string& code, const std::vector<std::string>& fields, const std::string& time,
                   const std::string& answer, const std::string& seq) {
    std::vector<std::string> main{code};
    main.insert(main.end(), fields.begin(), fields.end());
    main.resize(22);
    return nvx::JoinBatchValues(main) + "\r\n" +
           nvx::JoinBatchValues({"03-05-2003", time, answer, "A", "", seq}) + "\r\n";
}

// The records of a work or batch file, each as its two lines joined.
std::vector<std::string> Records(const std::string& text) {
    const std::vector<std::string> lines = TextLines(text);
    std::vector<std::string> records;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (i + 1 < lines.size() && lines[i + 1].rfind("\"03-05-2003\",", 0) == 0) {
            records.push_back(lines[i] + "\n" + lines[i + 1]);
            ++i;
        } else {
            records.push_back(lines[i]);
        }
    }
    return records;
}

class ReportParts : public reports::ReportTest {
  protected:
    void TearDown() override {
        if (module_) nvx::RegisterProcessorModule(kDemoProcessor, previous_);
        ReportTest::TearDown();
    }
    void SettleWithLimitThree() {
        previous_ = nvx::RegisterProcessorModule(kDemoProcessor, &LimitThreeModule);
        module_ = true;
    }
    // Runs the batch operation of code as the settlement program does: the
    // entry of letter A, the settle mode set.
    int32_t Split(const std::string& code, std::string& stop) {
        nvx::ProcStore("\"" + code + "\"", nvx::RequestText);
        nvx::SplitRequestFields(0, 0);
        nvx::ProcStoreNum(-1, nvx::SettleFlag);
        nvx::ProcStoreNum(0, nvx::MerchantIndex);
        int32_t result = 0;
        stop.clear();
        nvx::BatchOperation(stop, result);
        nvx::ProcStoreNum(0, nvx::SettleFlag);
        return result;
    }
    nvx::ProcessorModule previous_ = nullptr;
    bool module_ = false;
};

// A split with a record limit of three: the loop reads on while three are
// taken, so the fourth sale is the last taken; every later record, a
// pre-authorization and a damaged line among them, stays open under today's
// date. No record is in both files, none in neither.
TEST_F(ReportParts, SettlementSplitWithARecordLimitOfThree) {
    const std::vector<std::string> visa{"4111111111111111", "1210"};
    std::string batch = "\"03-04-2003\"\r\n";
    std::vector<std::string> all;
    for (int k = 1; k <= 8; ++k) {
        auto f = visa;
        f.push_back(std::to_string(k) + ".00");
        const std::string r = Record("C1", f, "09:0" + std::to_string(k) + ":00", "APPROVED 00000" + std::to_string(k),
                                     "00000" + std::to_string(k));
        batch += r;
        if (k == 6) {
            batch += "\"C1\",\"4111111111111111\",\"1210\",\"6.66\r\n";
            all.push_back("\"C1\",\"4111111111111111\",\"1210\",\"6.66");
        }
        if (k == 7) {
            const std::string pre = Record("C4", {"4012888888881881", "0308", "60.00"}, "09:30:00", "APPROVED 000099", "000099");
            batch += pre;
            all.push_back(TextLines(pre)[0] + "\n" + TextLines(pre)[1]);
        }
        all.push_back(TextLines(r)[0] + "\n" + TextLines(r)[1]);
    }
    test::WriteFile(File("NORDEMOV.000"), batch);
    SettleWithLimitThree();
    StartOrFail();
    std::string stop;
    EXPECT_EQ(Split("ST", stop), 4);
    EXPECT_TRUE(stop.empty());

    const std::string w1 = test::ReadFile(File("NORDEMOV.SW1"));
    const std::string w2 = test::ReadFile(File("NORDEMOV.SW2"));
    EXPECT_EQ(TextLines(w1).at(0), "\"03-05-2003\"");
    EXPECT_EQ(TextLines(w2).at(0), "\"03-04-2003\"");
    const std::vector<std::string> stay = Records(w1), taken = Records(w2);
    EXPECT_EQ(taken.size(), 4u);
    for (int k = 1; k <= 4; ++k)
        EXPECT_NE(std::find_if(taken.begin(), taken.end(),
                               [&](const std::string& r) { return r.find("\"" + std::to_string(k) + ".00\"") != std::string::npos; }),
                  taken.end())
            << k;
    for (const std::string& r : all) {
        const int in = static_cast<int>(std::count(stay.begin(), stay.end(), r) + std::count(taken.begin(), taken.end(), r));
        EXPECT_EQ(in, 1) << r;
    }
    EXPECT_EQ(stay.size() + taken.size(), all.size());
    // What the settlement sends is what it took.
    EXPECT_EQ(Records(test::ReadFile(File("NORDEMOV.SW3"))), taken);
}

// An approved pre-authorization among the records taken stays open and is
// archived with the settlement too; its stays in both files is the one case
// of a record in two.
TEST_F(ReportParts, ApprovedPreAuthorizationStaysOpenAndIsTaken) {
    std::string batch = "\"03-05-2003\"\r\n" +
                        Record("C4", {"4012888888881881", "0308", "60.00"}, "09:30:00", "APPROVED 000099", "000099") +
                        Record("C1", {"4111111111111111", "1210", "1.00"}, "09:40:00", "APPROVED 000100", "000100");
    test::WriteFile(File("NORDEMOV.000"), batch);
    SettleWithLimitThree();
    StartOrFail();
    std::string stop;
    EXPECT_EQ(Split("ST", stop), 1);
    const std::vector<std::string> stay = Records(test::ReadFile(File("NORDEMOV.SW1")));
    const std::vector<std::string> taken = Records(test::ReadFile(File("NORDEMOV.SW2")));
    ASSERT_EQ(stay.size(), 1u);
    EXPECT_EQ(stay[0].rfind("\"C4\"", 0), 0u);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], stay[0]);
}

// The totals pass "SU" takes nothing into work files and counts the main
// records it would settle (ten of the fixture's twelve records; its two
// line items go with their sale).
TEST_F(ReportParts, TotalsPassCountsWithoutWorkFiles) {
    StartOrFail();
    std::string su = "SU";
    int32_t result = 0;
    nvx::ProcStore("\"RC\"", nvx::RequestText);
    nvx::ProcStoreNum(0, nvx::MerchantIndex);
    nvx::BatchOperation(su, result);
    EXPECT_EQ(result, 10);
    EXPECT_TRUE(su.empty());
    EXPECT_FALSE(reports::fs::exists(File("NORDEMOV.SW1")));
    EXPECT_EQ(nvx::ProcFetch(nvx::RequestText), "SU");
}

// The daily rollover totals the day with "ED" into the letter's totals file
// (counts as whole numbers, amounts with two decimals); the next report of
// the open batch reads it back: its month figures are the file's figures
// and the records still open.
TEST_F(ReportParts, EndOfDayTotalsAreReadBackByTheNextReport) {
    StartOrFail();
    nvx::DailyFileRollover(-1, "NORDEMOV.000");
    const std::vector<std::string> totals = TextLines(test::ReadFile(File("NORDEMTV.REC")));
    const std::vector<std::string> want = {
        R"("C1","5","5","106.60","106.60","0.00","0.00")",
        R"("C2","-1","-1","-42.10","-42.10","0.00","0.00")",
        R"("C3","-1","-1","-15.00","-15.00","0.00","0.00")",
        R"("C4","1","1","60.00","60.00","0.00","0.00")",
    };
    EXPECT_EQ(totals, want);

    // The pre-authorization stays open: its 60.00 shows today, and in the
    // month once more beside the file's.
    ASSERT_EQ(Request(Line({"RC", "RC.PRN", "Y"})), "YOK");
    std::map<std::string, std::string> month;
    for (const std::string& l : TextLines(Printed("RC.PRN"))) {
        for (const char* label : {"SALE", "VOID", "REFUND", "PRE-AUTH"})
            if (l.rfind(label, 0) == 0 && l.size() >= 48) month[label] = nvx::TrimLeftText(l.substr(38, 10));
    }
    EXPECT_EQ(month["SALE"], "$106.60");
    EXPECT_EQ(month["VOID"], "$-42.10");
    EXPECT_EQ(month["REFUND"], "$-15.00");
    EXPECT_EQ(month["PRE-AUTH"], "$120.00");
}

struct ReadCase {
    const char* what;
    int32_t monthStart;
    // Totals after the read: (key, expected) for code row 1.
    std::vector<std::pair<int32_t, std::string>> totals;
};

// Reading the totals file back adds exactly what it holds: counts as
// counts, amounts in cents, nothing into the card-type totals; from the
// first of the month the month's figures come out of the year's.
TEST_F(ReportParts, TotalsFileReadBack) {
    StartOrFail();
    test::WriteFile(File("NORDEMTV.REC"), R"("C1","3","41","31.50","612.80","1.50","20.00")" "\r\n");
    const ReadCase cases[] = {
        {"plain", 0, {{21, "3"}, {22, "41"}, {1, "3150"}, {2, "61280"}, {11, "150"}, {12, "2000"}, {31, ""}, {41, ""}}},
        {"month start", -1, {{21, ""}, {22, "38"}, {1, ""}, {2, "58130"}, {11, ""}, {12, "1850"}, {31, ""}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string none;
        nvx::AmountTotals(nvx::kClearAllTotals, 0, 0, none);
        nvx::ProcStoreNum(c.monthStart, nvx::MonthStartFlag);
        int32_t mode = 0, st = 0, cells = 12;
        nvx::LetterTotalsFile(mode, "NORDEMOV.000", st, cells);
        for (const auto& [key, value] : c.totals) {
            std::string got;
            nvx::AmountTotals(nvx::kFetchTotal, key, 1, got);
            EXPECT_EQ(got, value) << key;
        }
    }
}

// The file name takes the letter before ".000"; the settlement code's row,
// codes without a year total and codes the setup no longer lists are not
// written from the totals, and the last keep their line.
TEST_F(ReportParts, TotalsFileNameAndWhatIsWritten) {
    StartOrFail();
    nvx::ProcStore("SHOPXY1", nvx::BatchBase);
    EXPECT_EQ(nvx::LetterTotalsFileName("SHOPXY1C.000"), "SHOPXYTC.REC");
    nvx::ProcStore("NORDEMO", nvx::BatchBase);
    test::WriteFile(File("NORDEMTV.REC"), R"("ZZ","1","2","3.00","4.00","0.00","0.00")" "\r\n");
    std::string none;
    nvx::AmountTotals(nvx::kClearAllTotals, 0, 0, none);
    for (const auto& [key, row, value] : std::vector<std::tuple<int32_t, int32_t, std::string>>{
             {21, 1, "2"}, {22, 1, "2"}, {1, 1, "1000"}, {2, 1, "1000"},  // C1
             {21, 2, "1"},                                               // C2: no year total
             {21, 3, "1"}, {22, 3, "1"}, {2, 3, "500"}}) {               // C3, the row left out
        std::string v = value;
        nvx::AmountTotals(nvx::kAddTotal, key, row, v);
    }
    int32_t mode = 1, st = 3, cells = 18;
    nvx::LetterTotalsFile(mode, "NORDEMOV.000", st, cells);
    EXPECT_EQ(TextLines(test::ReadFile(File("NORDEMTV.REC"))),
              (std::vector<std::string>{R"("ZZ","1","2","3.00","4.00","0.00","0.00")",
                                        R"("C1","2","2","10.00","10.00","0.00","0.00")"}));
}

// Lists one stored credit record the way the record step hands it to the
// listing, to a print file; the printed lines come back.
std::vector<std::string> ListOne(reports::ReportTest& t, const std::vector<std::string>& record, int32_t width,
                                 const std::string& selector, int32_t outcome) {
    nvx::StoreBatchValues(record, nvx::kRecordTwoLines);
    int32_t m = -3;
    nvx::Showf(m);
    for (int n = 0; n < 23; ++n) nvx::ProcStore(nvx::GetField(n), nvx::DetailField0 + n);
    nvx::ProcStoreNum(width, nvx::LineWidth);
    nvx::ProcStoreNum(-1, nvx::PrintMode);
    nvx::ProcStoreNum(0, nvx::PrintStopCode);
    nvx::ProcStoreNum(1, nvx::LineNumber);
    nvx::ProcStoreNum(50, nvx::PageLength);
    nvx::ProcStoreNum(-1, nvx::ReadModeSlot);
    nvx::ProcStoreNum(0, nvx::TableLayout);
    const std::string file = std::filesystem::current_path().string() + "/L.PRN";
    std::filesystem::remove(file);
    int32_t q = 0;
    nvx::ReceiptPrinterOutput(nvx::kPrinterOpen, file, q);
    nvx::ListingArgs a;
    a.answer = nvx::ProcFetch(nvx::ResponseText);
    a.outcome = outcome;
    a.line = "S1";
    a.cardLabel = "VISA";
    a.secondAnswer = nvx::ProcFetch(nvx::SequenceNumber);
    a.code = "C1x";
    a.operation = "RC";
    a.selector = selector;
    nvx::ShowStoredTransaction(a);
    nvx::ReceiptPrinterOutput(nvx::kPrinterClose, "", q);
    std::vector<std::string> lines = TextLines(test::ReadFile(file));
    if (selector == "O") lines.push_back(a.line);  // the dump's last line stays unprinted
    (void)t;
    return lines;
}

std::vector<std::string> Sale(const std::string& account, const std::string& answer) {
    std::vector<std::string> r = {"C1", account, "1210", "25.00", "123", "62701", "4012888888881881=0812101"};
    r.resize(22);
    for (const char* v : {"03-05-2003", "08:15:02"}) r.push_back(v);
    r.push_back(answer);
    for (const char* v : {"A", "", "000001"}) r.push_back(v);
    return r;
}

struct ListingCase {
    const char* what;
    std::string account;
    int32_t width;
    std::vector<std::pair<int, std::string>> columns;  // 1-based column, text
};

// The main line of one stored sale: the account ends at column 23 and only
// its last four characters show; the expiry's place shows that there is one
// but never its digits; amount, date, time, sequence number and answer have
// their columns; 40 columns put date and answer on lines of their own.
TEST_F(ReportParts, ListingColumnsOfOneSale) {
    StartOrFail();
    const ListingCase cases[] = {
        {"16 digits", "4111111111111111", 79,
         {{1, "S"}, {3, "VISA"}, {7, " XXXXXXXXXXXX1111"}, {25, "XXXX*"}, {30, "   25.00"}, {39, "03-05"},
          {45, "08:15"}, {51, "000001"}, {58, "OK: 100001"}}},
        {"19 digits", "4111111111111111003", 79, {{3, "V "}, {4, " XXXXXXXXXXXXXXX1003"}, {25, "XXXX*"}}},
        {"12 digits", "411111111111", 79, {{7, " XXXXXXXX1111     XXXX"}}},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string main = ListOne(*this, Sale(c.account, "APPROVED 100001"), c.width, "Y", -1).at(0);
        for (const auto& [col, text] : c.columns)
            EXPECT_EQ(main.substr(static_cast<size_t>(col) - 1, text.size()), text) << "column " << col << ": " << main;
        EXPECT_EQ(main.find(c.account), std::string::npos);
        EXPECT_EQ(main.find("1210"), std::string::npos) << main;
    }
}

// The answer of a declined record is squeezed: two blanks or two dashes
// become one, a blank before a dash keeps the blank, a dash before a blank
// keeps the dash, trailing dashes go but a lone dash stays.
TEST_F(ReportParts, DeclinedAnswerIsSqueezed) {
    StartOrFail();
    const std::pair<const char*, const char*> cases[] = {
        {"DECLINED  05", "DECLINED 05"}, {"CALL--CENTER", "CALL-CENTER"}, {"NO -MATCH", "NO MATCH"},
        {"NO- MATCH", "NO-MATCH"},       {"REFER---", "REFER"},           {"-", "-"},
    };
    for (const auto& [stored, shown] : cases) {
        SCOPED_TRACE(stored);
        const std::string main = ListOne(*this, Sale("4111111111111111", stored), 79, "Y", 0).at(0);
        EXPECT_EQ(main.substr(57), shown);
    }
}

// The field dump of selector "O" shows no card data: the account by its
// last four characters, the verification value hidden, a track's account
// and data masked.
TEST_F(ReportParts, FieldDumpHidesCardData) {
    StartOrFail();
    std::string dump;
    for (const std::string& l : ListOne(*this, Sale("4111111111111111", "APPROVED 100001"), 79, "O", -1)) dump += l + "\n";
    EXPECT_NE(dump.find("XXXXXXXXXXXX1111"), std::string::npos) << dump;
    EXPECT_NE(dump.find("62701"), std::string::npos) << dump;
    for (const char* secret : {"4111111111111111", " 123 ", "4012888888881881", "0812101"})
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret << "\n" << dump;
}

}  // namespace
