// Routes of the transaction program that leave the card path: the table
// form built from a request parked under "TBL", and line-item codes that
// the check step appends to a batch itself. The engine is started on the
// demonstration directory with a record file of these forms (switch Q).
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/request_fields.h"
#include "core/tagged_fields.h"
#include "support/demo_host.h"
#include "support/started_engine.h"
#include "txn/txn.h"

namespace {

using test::kApproved;

class ProgramRoutesTest : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        previous = nvx::RegisterProcessorModule(test::kDemoProcessor, &test::ApprovingProcessor);
        std::filesystem::copy(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/ROUTES.REC",
                              File("ROUTES.REC"));
        StartOrFail("-D -QROUTES.REC");
        batch = File("NORDEMOV.000");
        inbound = nvx::ProcFetch(nvx::InboundBatchFile);
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(test::kDemoProcessor, previous);
        StartedEngine::TearDown();
    }
    // Makes the request with the code and fields current.
    static void SetRequest(const std::string& code, const std::vector<std::string>& fields) {
        nvx::ClearFieldSlots();
        nvx::ProcStore(code, nvx::RequestText);
        for (size_t k = 0; k < fields.size(); ++k)
            nvx::PutField(fields[k], static_cast<int32_t>(k));
    }
    // Parks a table request whose fields are the value list of the form.
    static void ParkTable(const std::vector<std::string>& values) {
        SetRequest("T1", values);
        std::string tag = "TBL";
        int32_t mode = 0;
        nvx::SaveRequestContext(tag, mode);
        ASSERT_EQ(tag, "TBL");
    }
    // Builds the form of "T1", found through the code table start-up made.
    static void Form(int32_t runMode) {
        const std::string codes = nvx::ProcFetch(nvx::TxCodeTable);
        const size_t at = codes.find("T1");
        ASSERT_NE(at, std::string::npos) << "T1 is not in the code table";
        nvx::ProcStoreNum(runMode, nvx::RunMode);
        nvx::ProcStoreNum(static_cast<unsigned char>(codes[at + 2]), nvx::MenuRow);
        nvx::ProcStoreNum(static_cast<unsigned char>(codes[at + 3]), nvx::MenuColumn);
        int32_t mode = 0;
        nvx::Showf(mode);
        EXPECT_EQ(mode, 0);
    }
    static void TableForm() { Form('n'); }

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
        {"known code replaces field 0",
         {"AMT", "Total", "Date", "Count"},
         "AMT",
         {"Total", "Date", "Count", ""},
         {nvx::kFieldTypeAmount, 1, nvx::kFieldTypeAmount, nvx::kFieldTypeLabel}},
        {"unknown code keeps field 0",
         {"ZZZ", "Card", "", "Items"},
         "ACT",
         {"Card", "", "Items", ""},
         {1, 1, nvx::kFieldTypeAmount, nvx::kFieldTypeLabel}},
        {"two-letter value is no code",
         {"AM", "Card", "Good thru", "Sum", "Qty"},
         "ACT",
         {"Card", "Good thru", "Sum", "Qty"},
         {1, 1, nvx::kFieldTypeAmount, 1}},
        {"empty labels from field 2 on are not entered",
         {"", "", "Good thru"},
         "ACT",
         {"", "Good thru", "", ""},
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
            EXPECT_EQ(nvx::FormNum(k, nvx::FormShown) == 0,
                      c.types[static_cast<size_t>(k)] == nvx::kFieldTypeLabel);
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
    Form('x');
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
        test::WriteFile(batch, "\"03-05-2003\"\r\n");
        test::WriteFile(inbound, "\"03-05-2003\"\r\n");
        nvx::ProcStoreNum(c.offline, 576);
        EXPECT_EQ(Request(R"("P1","2","4.75")"), "YOK");
        EXPECT_EQ(nvx::ProcFetchNum(nvx::AuthorizeOKStore), -1);
        const std::string record = "\"P1\",\"2\",\"4.75\"";
        const std::string target = test::ReadFile(c.toInbound ? inbound : batch);
        const std::string other = test::ReadFile(c.toInbound ? batch : inbound);
        const size_t at = target.find(record);
        ASSERT_NE(at, std::string::npos) << target;
        EXPECT_EQ(target.find(record, at + 1), std::string::npos) << target;
        EXPECT_EQ(other.find("P1"), std::string::npos) << other;
    }
}

TEST_F(ProgramRoutesTest, LineItemThatCannotBeStoredIsRefused) {
    // Something that is not a file stands where the open batch should be.
    std::filesystem::remove(batch);
    std::filesystem::create_directory(batch);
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
        {R"("P2","4111111111111111","1210","4.75")", kApproved, 1},
        {R"("P2","4111111111111111","0102","4.75")", "NCARD EXPIRED", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Request(c.line), c.answer);
        EXPECT_EQ(test::OpenBatchRecords(batch).size(), c.stored);
    }
    const auto written = test::OpenBatchRecords(batch);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0][0], "P2");
    EXPECT_EQ(written[0][25].substr(0, 1), "A");
}

// A line item joins the batch its sale was just stored in, also when the
// card files under another letter than the form's own entry: the rows of a
// MasterCard sale stay beside it, never in the Visa batch.
TEST_F(ProgramRoutesTest, LineItemJoinsTheBatchOfItsSale) {
    const struct {
        const char* sale;
        const char* own;
        const char* other;
    } cases[] = {
        {R"("C1","5500000000000004","1210","12.50")", "NORDEMOM.000", "NORDEMOV.000"},
        {R"("C1","4111111111111111","1210","13.50")", "NORDEMOV.000", "NORDEMOM.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sale);
        ASSERT_EQ(Request(c.sale), kApproved);
        const size_t own = test::OpenBatchRecords(File(c.own)).size();
        const size_t other = test::OpenBatchRecords(File(c.other)).size();
        ASSERT_GT(own, 0u);
        EXPECT_EQ(Request(R"("P1","2","4.75")"), "YOK");
        const auto records = test::OpenBatchRecords(File(c.own));
        ASSERT_EQ(records.size(), own + 1);
        EXPECT_EQ(records.back()[0], "P1");
        EXPECT_EQ(test::OpenBatchRecords(File(c.other)).size(), other);
    }
}

// An approval the step gave itself does not carry over to its next refusal.
TEST_F(ProgramRoutesTest, ApprovedStepAnswerIsNotReportedAsRefusal) {
    ASSERT_EQ(Request(R"("P1","1","9.99")"), "YOK");
    // The next refusal of the step is not taken for an approval.
    EXPECT_EQ(Request(R"("P1","1","")"), "NINVALID REQUEST");
}

}  // namespace

namespace {

// The confirmation letter: a "CMy" field that is not the yes letter stops
// any request, and the codes that close or send whole batches run only with
// the yes letter in their first field.
TEST_F(ProgramRoutesTest, ConfirmationNeedsTheYesLetter) {
    // A confirmed request goes on to its route: a sale to its authorization
    // and the batch, the settlement to the settlement program, which settles
    // the batch and archives its records, "BC" and "SB" to the host, whose
    // demonstration reply for them carries no approval word.
    const char* const kSettlement = "YSettlement APPROVED : 100509AP123456";
    constexpr size_t kSettled = 99;  // the batch is archived: not counted
    const char* const kHostDeclined = "N100509AP123456";
    const struct {
        const char* line;
        const char* answer;
        size_t stored;
    } cases[] = {
        {R"("BC","Y")", kHostDeclined, 1},
        {R"("BC","N")", "N", 0},
        {R"("BC","")", "N", 0},
        {R"("SB","X")", "N", 0},
        {R"("SB","Y")", kHostDeclined, 1},
        // Not one of those codes: an empty "CMy" counts as the yes letter,
        // but a "CMy" of its own must be it.
        {R"("ST","")", kSettlement, kSettled},
        {R"("ST","N")", "N", 0},
        {R"("C1","4111111111111111","1210","12.50")", kApproved, 1},
        {R"("C1","4111111111111111","1210","12.50","Y")", kApproved, 1},
        {R"("C1","4111111111111111","1210","12.50","N")", "N", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t before = test::OpenBatchRecords(batch).size();
        EXPECT_EQ(Request(c.line), c.answer);
        if (c.stored != kSettled) EXPECT_EQ(test::OpenBatchRecords(batch).size(), before + c.stored);
    }
}

}  // namespace
