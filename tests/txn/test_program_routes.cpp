// Routes of the transaction program that leave the card path: the table
// form built from a request parked under "TBL", and line-item codes that
// the check step appends to a batch itself.
#include <gtest/gtest.h>

#include "txn_test_support.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/clock.h"
#include "support/temp_dir.h"
#include "txn/txn.h"

namespace {

constexpr int32_t kTestProcessor = 'A';

void ApprovingProcessor() {
    if (nvx::ProcFetchNum(nvx::OpCode) == 4) nvx::ProcStore("AP123456", nvx::ResultText);
    // An "AP" reply is this host's approval: the generic test decides it.
    if (nvx::ProcFetchNum(nvx::OpCode) == 2) nvx::ProcStore("2", nvx::ResultText);
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<nvx::BatchValues> Records(const std::string& name) {
    nvx::BatchFileReader reader(name);
    nvx::BatchValues values;
    reader.Next(values, false);
    std::vector<nvx::BatchValues> out;
    while (reader.Next(values, true)) out.push_back(values);
    return out;
}

class ProgramRoutesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        nvx::ResetEngineForTests();
        previous = nvx::RegisterProcessorModule(kTestProcessor, &ApprovingProcessor);
        test::LoadProductTables();
        nvx::CodesText("QTY\x01\x51\x04" "Quantity|1");
        nvx::CodesText("~");
        int32_t n = 0;
        nvx::MenuText(n, -2, 0);
        MenuRow(1, {"C |CREDIT|", "S1|  C1 SALE,ACT EXP AMT |", "T1|  T1 TABLE,ACT EXP AMT QTY |"});
        MenuRow(2, {"C |ITEMS|", "P1|  P1 ITEM,QTY AMT |", "P2|  P2 CARD ITEM,ACT EXP AMT |"});
        n = 0;
        nvx::MenuText(n, -1, 0);
        nvx::ProcStore(std::string("C1\x01\x01" "T1\x01\x02" "P1\x02\x01" "P2\x02\x02", 16), nvx::TxCodeTable);
        nvx::ProcStoreNum(kTestProcessor, nvx::InstallCode1);
        // Every processor entry routes to the test's processor, as the
        // settings would set them.
        for (int32_t entry = 0; entry < 12; ++entry)
            nvx::ProcStoreNum(kTestProcessor, nvx::MerchantProcessor + entry);
        nvx::ProcStore(dir.path() + "/", nvx::DataDir);
        nvx::ProcStore("C", nvx::MerchantLetters);
        batch = dir.file("NORVALEC.000");
        inbound = dir.file("NORVALEC.IN");
        std::ofstream(batch, std::ios::binary) << "\"03-05-2003\"\r\n";
        std::ofstream(inbound, std::ios::binary) << "\"03-05-2003\"\r\n";
        nvx::ProcStore(batch, nvx::BatchFileName);
        nvx::ProcStore(inbound, nvx::InboundBatchFile);
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(kTestProcessor, previous);
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    static void MenuRow(int32_t row, const std::vector<std::string>& cells) {
        for (size_t c = 0; c < cells.size(); ++c) {
            nvx::ProcStore(cells[c], nvx::ResultText);
            int32_t n = 0;
            nvx::MenuText(n, row, static_cast<int32_t>(c));
        }
    }
    std::string Request(const std::string& line) {
        return test::RunLibraryRequest(line);
    }
    // Makes the request with the code and fields current.
    static void SetRequest(const std::string& code, const std::vector<std::string>& fields) {
        nvx::ClearFieldSlots();
        nvx::ProcStore(code, nvx::RequestText);
        for (size_t k = 0; k < fields.size(); ++k) nvx::PutField(fields[k], static_cast<int32_t>(k));
    }
    // Parks a table request whose fields are the value list of the form.
    static void ParkTable(const std::vector<std::string>& values) {
        SetRequest("T1", values);
        std::string tag = "TBL";
        int32_t mode = 0;
        nvx::SaveRequestContext(tag, mode);
        ASSERT_EQ(tag, "TBL");
    }
    // Builds the form of "T1" in table mode.
    static void TableForm() {
        nvx::ProcStoreNum('n', nvx::RunMode);
        nvx::ProcStoreNum(1, nvx::MenuRow);
        nvx::ProcStoreNum(2, nvx::MenuColumn);
        int32_t mode = 0;
        nvx::Showf(mode);
        EXPECT_EQ(mode, 0);
    }

    test::TempDir dir;
    platform::ManualClock clock{1046858709};  // 5 March 2003
    nvx::ProcessorModule previous = nullptr;
    std::string batch;
    std::string inbound;
};

const char* const kOwnFields[] = {"4111111111111111", "1210", "12.50", "3"};

struct TableCase {
    const char* what;
    std::vector<std::string> parked;  // fields of the "TBL" request
    const char* tag0;                 // tag of field 0 afterwards
    std::vector<std::string> labels;  // labels of fields 0 to 3
    std::vector<int32_t> types;       // types of fields 0 to 3
};

// The parked request's first value may name the definition of field 0; its
// other values are the labels, and an empty one from field 2 on makes the
// field a label that is not entered.
TEST_F(ProgramRoutesTest, TableFormTakesItsLabelsFromTheParkedRequest) {
    const TableCase cases[] = {
        {"known code replaces field 0", {"AMT", "Total", "Date", "Count"}, "AMT", {"Total", "Date", "Count", ""},
         {nvx::kFieldTypeAmount, 1, nvx::kFieldTypeAmount, nvx::kFieldTypeLabel}},
        {"unknown code keeps field 0", {"ZZZ", "Card", "", "Items"}, "ACT", {"Card", "", "Items", ""},
         {1, 1, nvx::kFieldTypeAmount, nvx::kFieldTypeLabel}},
        {"two-letter value is no code", {"AM", "Card", "Good thru", "Sum", "Qty"}, "ACT",
         {"Card", "Good thru", "Sum", "Qty"}, {1, 1, nvx::kFieldTypeAmount, 1}},
        {"empty labels from field 2 on are not entered", {"", "", "Good thru"}, "ACT", {"", "Good thru", "", ""},
         {1, 1, nvx::kFieldTypeLabel, nvx::kFieldTypeLabel}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        ParkTable(c.parked);
        SetRequest("T1", {std::begin(kOwnFields), std::end(kOwnFields)});
        TableForm();
        ASSERT_EQ(nvx::ProcFetchNum(nvx::FieldCount), 4);
        EXPECT_EQ(nvx::FormText(0, nvx::FormTag), c.tag0);
        for (int32_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(nvx::FormText(k, nvx::FormLabel), c.labels[static_cast<size_t>(k)]);
            EXPECT_EQ(nvx::FormNum(k, nvx::FormType), c.types[static_cast<size_t>(k)]);
            EXPECT_EQ(nvx::FormNum(k, nvx::FormShown) == 0, c.types[static_cast<size_t>(k)] == nvx::kFieldTypeLabel);
            // The current request is back with its own values.
            EXPECT_EQ(nvx::GetField(k), kOwnFields[k]);
        }
        EXPECT_EQ(nvx::ProcFetch(nvx::RequestText), "T1");
        // The table request stays parked; the form's own parking is gone.
        std::string tag = "Showf";
        int32_t mode = 2;
        nvx::SaveRequestContext(tag, mode);
        EXPECT_NE(tag, "Showf");
        tag = "TBL";
        mode = 1;
        nvx::SaveRequestContext(tag, mode);
        EXPECT_EQ(tag, "TBL");
        EXPECT_EQ(nvx::GetField(2), c.parked[2]);
    }
}

// Outside table mode the parked request is not consulted.
TEST_F(ProgramRoutesTest, OrdinaryFormIgnoresAParkedTable) {
    ParkTable({"AMT", "Total", "Date", "Count"});
    SetRequest("T1", {std::begin(kOwnFields), std::end(kOwnFields)});
    nvx::ProcStoreNum('x', nvx::RunMode);
    nvx::ProcStoreNum(1, nvx::MenuRow);
    nvx::ProcStoreNum(2, nvx::MenuColumn);
    int32_t mode = 0;
    nvx::Showf(mode);
    EXPECT_EQ(nvx::FormText(0, nvx::FormTag), "ACT");
    EXPECT_EQ(nvx::FormText(0, nvx::FormLabel), "Account");
    EXPECT_EQ(nvx::FormText(2, nvx::FormLabel), "Amount");
    EXPECT_EQ(nvx::ProcFetchNum(nvx::AccountField), 0);
    EXPECT_EQ(nvx::ProcFetchNum(nvx::AmountField), 2);
}

// Without a parked table request the request's own values (the card number
// among them) never become labels, and the request keeps them.
TEST_F(ProgramRoutesTest, TableFormWithoutParkedRequestUsesTheDefinitions) {
    SetRequest("T1", {std::begin(kOwnFields), std::end(kOwnFields)});
    TableForm();
    for (int32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(nvx::FormText(k, nvx::FormLabel).find("4111"), std::string::npos);
        EXPECT_EQ(nvx::GetField(k), kOwnFields[k]);
    }
    EXPECT_EQ(nvx::FormText(0, nvx::FormTag), "ACT");
}

// With every place of the table taken, the current request cannot be parked
// for the form: the table request must not be brought back over it.
TEST_F(ProgramRoutesTest, FullSavedTableKeepsTheCurrentRequest) {
    ParkTable({"AMT", "Total", "Date", "Count"});
    for (int32_t k = 1; k < nvx::kSavedTableEntries; ++k) {
        SetRequest("C1", {"5500000000000004"});
        std::string tag = "F" + nvx::NumToText(k);
        int32_t mode = 0;
        nvx::SaveRequestContext(tag, mode);
        ASSERT_EQ(tag, "F" + nvx::NumToText(k));
    }
    SetRequest("T1", {std::begin(kOwnFields), std::end(kOwnFields)});
    TableForm();
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(nvx::GetField(k), kOwnFields[k]);
    EXPECT_EQ(nvx::ProcFetch(nvx::RequestText), "T1");
}

struct LineItemCase {
    const char* what;
    int32_t offline;
    bool toInbound;
};

// A line-item code on a form without an account field is appended by the
// check step itself and answered approved with "OK": to the open batch, or
// to the inbound batch while offline.
TEST_F(ProgramRoutesTest, LineItemIsAppendedAndAnsweredOk) {
    const LineItemCase cases[] = {
        {"online goes to the open batch", 0, false},
        {"offline goes to the inbound batch", -1, true},
    };
    for (const LineItemCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(batch, std::ios::binary | std::ios::trunc) << "\"03-05-2003\"\r\n";
        std::ofstream(inbound, std::ios::binary | std::ios::trunc) << "\"03-05-2003\"\r\n";
        nvx::ProcStoreNum(c.offline, 576);
        EXPECT_EQ(Request(R"("P1","2","4.75")"), "YOK");
        EXPECT_EQ(nvx::ProcFetchNum(nvx::AuthorizeOKStore), -1);
        const std::string record = "\"P1\",\"2\",\"4.75\"";
        const std::string target = ReadAll(c.toInbound ? inbound : batch);
        const std::string other = ReadAll(c.toInbound ? batch : inbound);
        const size_t at = target.find(record);
        ASSERT_NE(at, std::string::npos) << target;
        EXPECT_EQ(target.find(record, at + 1), std::string::npos) << target;
        EXPECT_EQ(other.find("P1"), std::string::npos) << other;
    }
}

TEST_F(ProgramRoutesTest, LineItemThatCannotBeStoredIsRefused) {
    nvx::ProcStore(dir.file("missing/NORVALEC.000"), nvx::BatchFileName);
    const std::string answer = Request(R"("P1","2","4.75")");
    EXPECT_EQ(answer.substr(0, 1), "N") << answer;
    EXPECT_NE(answer.find("file error"), std::string::npos) << answer;
    EXPECT_EQ(nvx::ProcFetchNum(nvx::AuthorizeOKStore), 0);
}

// Line items that are not complete or carry a card take other routes: an
// empty amount still needs entry, a form with an account field goes through
// the card checks and the processor.
TEST_F(ProgramRoutesTest, LineItemRoutesDependOnTheForm) {
    const struct {
        const char* line;
        const char* answer;
        size_t stored;
    } cases[] = {
        {R"("P1","2","")", "NINVALID REQUEST", 0},
        {R"("P2","4111111111111111","1210","4.75")", "YAP123456", 1},
        {R"("P2","4111111111111111","0102","4.75")", "NCARD EXPIRED", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Request(c.line), c.answer);
        EXPECT_EQ(Records(batch).size(), c.stored);
    }
    const auto written = Records(batch);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0][0], "P2");
    EXPECT_EQ(written[0][25], "AAP123456");
}

// An approval the step gave itself does not carry over to its next refusal.
TEST_F(ProgramRoutesTest, ApprovedStepAnswerIsNotReportedAsRefusal) {
    ASSERT_EQ(Request(R"("P1","1","9.99")"), "YOK");
    // The next refusal of the step is not taken for an approval.
    EXPECT_EQ(Request(R"("P1","1","")"), "NINVALID REQUEST");
}

}  // namespace
