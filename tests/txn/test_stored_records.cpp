// Stored records worked through one by one: which records an operation
// selects, and what the update of a selected record writes back and sends
// next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/file_open.h"
#include "core/request_fields.h"
#include "core/tagged_fields.h"
#include "support/file_contents.h"
#include "support/stored_records.h"
#include "txn/record_selection.h"
#include "txn/saved_requests.h"
#include "txn/stored_update.h"
#include "txn_test_support.h"

namespace {

using nvx::GetField;
using nvx::ProcFetch;
using nvx::ProcStore;
using nvx::ProcStoreNum;
using nvx::PutField;

constexpr int32_t kTestProcessor = 'A';

// Field 0 merchant text, 1 account, 2 amount, 3 a tagged total, 4 flags.
struct Record {
    std::string code;
    std::string account;
    std::string amount;
    std::string status;
    std::string response;
};

// A record as the batch keeps it, written by the engine's record writer:
// the main part and its extension line.
std::string RecordLines(const Record& r, int seq) {
    nvx::ClearFieldSlots();
    ProcStore(r.code, nvx::RequestText);
    PutField("SHOP", 0);
    PutField(r.account, 1);
    PutField(r.amount, 2);
    ProcStore("03-05-2003", nvx::TxnDate);
    ProcStore("10:05:09", nvx::TxnTime);
    ProcStore(r.response, nvx::ResponseText);
    ProcStore(r.status, nvx::TxnStatus);
    ProcStore("", nvx::ReceiptBlock);
    ProcStore("", nvx::RecordKey);
    ProcStore(std::to_string(100000 + seq), nvx::SequenceNumber);
    const std::string name = "record.tmp";
    int32_t f = 0, failed = 0;
    nvx::OpenFileRetry(name, nvx::OpenWrite, f, failed);
    nvx::WriteRequestRecord(f, 1, 0);
    nvx::CloseFileNo(f);
    return test::ReadFile(name);
}

void ApprovalWords() {
    if (nvx::ProcFetchNum(nvx::OpCode) == 2) ProcStore("APPROVED", nvx::ApprovalList);
}

class StoredRecords : public test::TxnTest {
  protected:
    void SetUp() override {
        TxnTest::SetUp();
        LogToFile();
        previous_ = nvx::RegisterProcessorModule(kTestProcessor, &ApprovalWords);
        ProcStoreNum(kTestProcessor, nvx::ProcessorCode);
        ProcStore("..", nvx::DecimalChar);
        ProcStoreNum(1, nvx::AccountField);
        ProcStoreNum(2, nvx::AmountField);
        ProcStoreNum(-1, nvx::Amount2Field);
        ProcStore("SHOPACT AMT CME Cme ", nvx::FieldTagCells);
        ProcStore(std::string("C1\x01\x01"
                              "C4\x01\x02"
                              "C3\x01\x03"
                              "GA\x02\x01"
                              "G1\x02\x02",
                              20),
                  nvx::TxCodeTable);
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(kTestProcessor, previous_);
        TxnTest::TearDown();
    }
    void WriteBatch(const std::vector<Record>& records) {
        std::string text;
        int seq = 0;
        for (const Record& r : records) text += RecordLines(r, ++seq);
        test::WriteFile(dir.file("BATCH.TXT"), text);
    }
    // The codes an operation selects from the batch, in file order.
    std::vector<std::string> Selected(char op, int32_t splitMode = -1, int32_t skipP = -1) {
        ProcStoreNum(static_cast<unsigned char>(op), nvx::RunMode);
        int32_t fileNo = 0, failed = 0;
        nvx::OpenFileRetry(dir.file("BATCH.TXT"), nvx::OpenRead, fileNo, failed);
        std::vector<std::string> out;
        for (int guard = 0; guard < 100 && !nvx::EndOfFile(fileNo); ++guard) {
            int32_t selected = 0, approved = 0, entry = 0;
            std::string code;
            nvx::SelectNextRecord("", skipP, selected, approved, fileNo, splitMode, code, entry);
            if (selected == -1) out.push_back(code);
        }
        nvx::CloseFileNo(fileNo);
        return out;
    }
    nvx::ProcessorModule previous_ = nullptr;
};

using Codes = std::vector<std::string>;

const std::vector<Record> kBatch = {
    {"P1", "", "1.00", "A000001", "APPROVED"},  // a line item first: skipped
    {"C1", "4111111111111111", "10.00", "A111111", "APPROVED 111111 03/05/03"},
    {"C4", "5454545454545454", "25.00", "A222222", "APPROVED 222222"},
    {"C3", "4111111111111111", "5.00", "A333333", "APPROVED 333333"},
    {"Cx", "4111111111111111", "1.00", "A444444", "APPROVED 444444"},
    {"C4", "5454545454545454", "30.00", "N", "DECLINED"},
    {"GA", "", "40.00", "A555555", "APPROVED 555555"},
    {"C1", "4111111111111111", "12.00", "V666666", "APPROVED 666666 03/05/03"},
    {"G1", "", "60.00", "A777777", "APPROVED 777777"},
};

TEST_F(StoredRecords, SelectionWithoutTheApprovalTest) {
    struct Case {
        char op;
        int32_t filterField;
        const char* filter;
        Codes codes;
    };
    const Case cases[] = {
        // Operation B: enabled codes of the classes, statuses A C N D V R.
        {'B', -1, "", {"C1", "C4", "C3", "C4", "GA", "C1", "G1"}},
        // The filter must begin the field, in any case.
        {'B', 1, "4", {"C1", "C3", "C1"}},
        {'B', 1, "54", {"C4", "C4"}},
        // Operation R: every record but the skipped line item, no card check.
        {'R', -1, "", {"C1", "C4", "C3", "Cx", "C4", "GA", "C1", "G1"}},
    };
    WriteBatch(kBatch);
    for (const Case& c : cases) {
        for (int i = 0; i < nvx::kImagedFields; ++i) ProcStore("", nvx::kFilterFirst + i);
        if (c.filterField >= 0) ProcStore(c.filter, nvx::kFilterFirst + c.filterField);
        EXPECT_EQ(Selected(c.op), c.codes) << c.op << " " << c.filter;
    }
}

TEST_F(StoredRecords, ReportDateMustBeInTheResponse) {
    WriteBatch(kBatch);
    ProcStore("03-05-2003", nvx::kFilterFirst);
    EXPECT_EQ(Selected('R'), (Codes{"C1", "C1"}));
}

TEST_F(StoredRecords, LineItemsAreSkippedOnlyUntilTheFirstKeptRecord) {
    WriteBatch(kBatch);
    EXPECT_EQ(Selected('R', -1, 0).front(), "P1");
}

TEST_F(StoredRecords, TableLinesComeBackAsMT) {
    test::WriteFile(dir.file("BATCH.TXT"), "\"AB\",\"one\",\"two\"\r\n\"CD\",\"three\"\r\n");
    ProcStoreNum('m', nvx::RunMode);
    int32_t fileNo = 0, failed = 0;
    nvx::OpenFileRetry(dir.file("BATCH.TXT"), nvx::OpenRead, fileNo, failed);
    int32_t skip = 0, selected = 0, approved = 0, entry = 0;
    std::string code;
    nvx::SelectNextRecord("", skip, selected, approved, fileNo, 0, code, entry);
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(code, "MT");
    EXPECT_EQ(ProcFetch(nvx::RequestText), "MT");
    EXPECT_EQ(GetField(0), "AB");
    EXPECT_EQ(GetField(1), "one");
    EXPECT_EQ(GetField(2), "two");
    // The images hold the fields as moved.
    EXPECT_EQ(ProcFetch(nvx::kFieldImageFirst), "AB");
    nvx::CloseFileNo(fileNo);
}

TEST_F(StoredRecords, SelectionOfApprovedRecordsByOperation) {
    struct Case {
        char op;
        Codes codes;
    };
    const Case cases[] = {
        {'O', {"C1", "C4"}},  // C1 and C4 approved with status A or C
        {'C', {"C4"}},       {'X', {"C4"}}, {'Y', {"C4"}}, {'c', {"GA"}},
    };
    WriteBatch(kBatch);
    for (const Case& c : cases) {
        Codes got = Selected(c.op);
        EXPECT_EQ(got, c.codes) << c.op;
    }
}

TEST_F(StoredRecords, GuaranteeBelowTheMerchantLimit) {
    WriteBatch(kBatch);
    ProcStoreNum(0, nvx::MerchantIndex);
    struct Case {
        const char* limit;
        Codes codes;
    };
    const Case cases[] = {{"6001", {"G1"}}, {"6000", {}}};  // an equal amount is refused
    for (const Case& c : cases) {
        ProcStore(c.limit, nvx::BinFloorBase);
        Codes got = Selected('L');
        EXPECT_EQ(got, c.codes) << c.limit;
    }
}

// The update after a selected record, on the record's slots as the
// selection left them.
class StoredUpdate : public StoredRecords {
  protected:
    void Select(const Record& r, char op) {
        WriteBatch({r});
        ProcStoreNum(static_cast<unsigned char>(op), nvx::RunMode);
        int32_t fileNo = 0, failed = 0;
        nvx::OpenFileRetry(dir.file("BATCH.TXT"), nvx::OpenRead, fileNo, failed);
        int32_t skip = 0, selected = 0, approved = 0, entry = 0;
        std::string code;
        nvx::SelectNextRecord("", skip, selected, approved, fileNo, -1, code, entry);
        nvx::CloseFileNo(fileNo);
    }
    // Runs the update with the output file open; returns what it wrote.
    std::string Update(int32_t approved, int32_t selected, int32_t& changed) {
        int32_t out = 0, failed = 0;
        nvx::OpenFileRetry(dir.file("OUT.TXT"), nvx::OpenWrite, out, failed);
        int32_t writeMode = 1;
        nvx::UpdateSelectedRecord(-1, out, writeMode, approved, selected, changed, 0, 0);
        nvx::CloseFileNo(out);
        return test::ReadFile(dir.file("OUT.TXT"));
    }
    std::string Parked(const char* tag) {
        std::string t = tag;
        int32_t mode = 2;
        nvx::SaveRequestContext(t, mode);
        return t;
    }
};

TEST_F(StoredUpdate, UnchangedAmountOfATransferRecordIsWrittenAsRead) {
    const Record r{"CA", "4111111111111111", "10.00", "A111111", "APPROVED"};
    ProcStoreNum(3, nvx::Amount2Field);  // the second amount, left empty
    Select(r, 'T');
    int32_t changed = 0;
    const std::string written = Update(-1, -1, changed);
    // Operation T takes the record, but neither amount changed: the record
    // goes back as it was and nothing follows.
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(ProcFetch(nvx::RequestText), "CA");
    // As read, its account scrambled as every batch write stores it.
    EXPECT_EQ(written, test::StoredFormBatch(RecordLines(r, 1)));
}

TEST_F(StoredUpdate, ResentRecordIsWrittenAsReadAndFollowedUp) {
    struct Case {
        char op;
        const char* code;
        const char* followUp;
        const char* status;
    };
    const Case cases[] = {
        {'C', "C4", "CO", "A222222~25.00"}, {'X', "C4", "CI", "A222222"},
        {'Y', "C4", "CG", "A222222"},       {'O', "C4", "CX", "A222222"},
        {'T', "CA", "CT", "A222222"},
    };
    for (const Case& c : cases) {
        const Record r{c.code, "5454545454545454", "25.00", "A222222", "APPROVED 222222"};
        // The record goes back as read, marked sent again.
        Record back = r;
        back.status = "R222222";
        const std::string expected = test::StoredFormBatch(RecordLines(back, 1));
        Select(r, c.op);
        ProcStoreNum(-1, nvx::ResendRecord);
        PutField("99.00", 2);  // whatever was entered
        int32_t changed = 0;
        const std::string written = Update(-1, -1, changed);
        EXPECT_EQ(written, expected) << c.op;
        EXPECT_EQ(ProcFetch(nvx::RequestText), c.followUp) << c.op;
        EXPECT_EQ(ProcFetch(nvx::TxnStatus), c.status) << c.op;
    }
}

TEST_F(StoredUpdate, IncrementalAddsTheEnteredAmountToTheStoredTotal) {
    const Record r{"C4", "5454545454545454", "25.00", "A222222", "APPROVED 222222"};
    WriteBatch({r});
    Select(r, 'X');
    // Field 3 carries "CME": 25.00 stored, 10.00 entered; field 4 "Cme".
    ProcStore("25.00", nvx::kFieldImageFirst + 3);
    ProcStore("AB", nvx::kFieldImageFirst + 4);
    PutField("10.00", 3);
    PutField("CAD", 4);
    int32_t changed = 0;
    const std::string written = Update(-1, -1, changed);
    // Not sent again: the changed mark is dropped.
    EXPECT_EQ(changed, 0);
    Parked(nvx::kContextTagUpdate);
    EXPECT_EQ(GetField(3), "35.00");
    EXPECT_EQ(GetField(4), "ABCD");
    EXPECT_EQ(ProcFetch(nvx::TxnStatus), "R222222");
    // The record written is the entered one with the new status.
    EXPECT_NE(written.find("\"R222222\""), std::string::npos) << written;
}

TEST_F(StoredUpdate, GuaranteeFollowUpWritesNothing) {
    const Record r{"GA", "", "40.00", "A555555", "APPROVED 555555"};
    ProcStoreNum(-1, nvx::FileExchangeFlag);
    Select(r, 'c');
    int32_t changed = 0;
    const std::string written = Update(-1, -1, changed);
    EXPECT_EQ(written, "");
    EXPECT_EQ(ProcFetch(nvx::RequestText), "GO");
}

TEST_F(StoredUpdate, NoUpdateWhenAlreadyChangedOrNotApproved) {
    const Record r{"C4", "5454545454545454", "25.00", "A222222", "APPROVED 222222"};
    for (int32_t approved : {0, -1}) {
        Select(r, 'C');
        int32_t changed = approved == 0 ? 0 : -1;
        const std::string written = Update(approved, -1, changed);
        EXPECT_EQ(ProcFetch(nvx::RequestText), "C4");
        EXPECT_EQ(written, test::StoredFormBatch(RecordLines(r, 1)));
    }
}

}  // namespace
