// Stored and offline records made ready to be authorized again.
#include <gtest/gtest.h>

#include <string>

#include "core/file_open.h"
#include "core/request_fields.h"
#include "core/tagged_fields.h"
#include "support/file_contents.h"
#include "txn/stored_request_conversion.h"
#include "txn_test_support.h"

namespace {

using nvx::GetField;
using nvx::ProcFetch;
using nvx::ProcFetchNum;
using nvx::ProcStore;
using nvx::ProcStoreNum;
using nvx::PutField;

// Record loads the current slots with a stored request and Convert runs the conversion on them.
// Outcomes are then read from the slots or, for a record that is passed over, from OUT.TXT.
class StoredConversion : public test::TxnTest {
  protected:
    void SetUp() override {
        TxnTest::SetUp();
        ProcStore("03-05-2003", nvx::CurrentDate);
        // One position for each merchant index: 0 is A, 1 is B, 2 and 3 are blank.
        ProcStore("AB  ", nvx::MerchantLetters);
        ProcStoreNum(0, nvx::MerchantIndex);
        ProcStoreNum(3, nvx::ApprovalCodeField);
        ProcStoreNum(-1, nvx::AvsPostalField);
        ProcStoreNum(-1, nvx::AvsStreetField);
    }
    void Record(const std::string& code, const std::string& approval) {
        nvx::ClearFieldSlots();
        ProcStore(code, nvx::RequestText);
        PutField("SHOP", 0);
        PutField("4111111111111111", 1);
        PutField("10.00", 2);
        PutField(approval, 3);
        // Sits directly behind the approval field, to show that cutting the extension off field 3
        // leaves its neighbour alone.
        PutField("after", 4);
    }
    // Converts for merchant 0; returns the skip flag.
    int32_t Convert(int32_t wanted = 0) {
        int32_t f = 0, failed = 0;
        nvx::OpenFileRetry(dir.file("OUT.TXT"), nvx::OpenWrite, f, failed);
        // Starting skip at 7 means a 0 or 1 afterwards was set by the conversion; a converted
        // record must also turn converted from 0 to -1.
        int32_t processorChar = 'A', converted = 0, skip = 7;
        std::string processorCode = "A";
        nvx::ConvertStoredRequest(processorChar, processorCode, wanted, converted, skip, 0, f);
        nvx::CloseFileNo(f);
        if (skip == 0) {
            EXPECT_EQ(converted, -1);
        }
        return skip;
    }
};

TEST_F(StoredConversion, ApprovalCodeExtensionGoesToTheAnswerSlots) {
    struct Case {
        std::string field;
        // An empty time stands for the time of the run, of which only the length of 8 is checked;
        // an empty answer means the response text is not compared.
        std::string approval, date, time, sequence, status, answer;
    };
    // The first field splits into the code 123456, then after "~" ten characters of date, eight of
    // time and six of sequence number (000042), then the status A123456 up to the next "~" and the
    // answer text behind it.
    const Case cases[] = {
        {"123456~03-04-200311:12:13000042A123456~APPROVED 123456", "123456", "03-04-2003",
         "11:12:13", "000042", "A123456", "APPROVED 123456"},
        // Without the leading "~" the rest is the answer text alone; a
        // record without date and time takes today's and an approval.
        {"654321HOST TEXT", "654321", "03-05-2003", "", "000000", "A", ""},
        {"123456", "123456", "03-05-2003", "", "000000", "A", ""},
    };
    for (const Case& c : cases) {
        Record("C1", c.field);
        EXPECT_EQ(Convert(), 0);
        EXPECT_EQ(GetField(3), c.approval);
        EXPECT_EQ(ProcFetch(nvx::TxnDate), c.date);
        EXPECT_EQ(GetField(21), c.date);
        EXPECT_EQ(GetField(22), ProcFetch(nvx::TxnTime));
        if (!c.time.empty())
            EXPECT_EQ(ProcFetch(nvx::TxnTime), c.time);
        else
            EXPECT_EQ(ProcFetch(nvx::TxnTime).size(), 8u);
        EXPECT_EQ(ProcFetch(nvx::SequenceNumber), c.sequence);
        EXPECT_EQ(ProcFetch(nvx::TxnStatus), c.status);
        if (!c.answer.empty()) EXPECT_EQ(ProcFetch(nvx::ResponseText), c.answer);
        EXPECT_EQ(GetField(4), "after");
    }
}

TEST_F(StoredConversion, AnotherMerchantsRecordPassesThroughUnchanged) {
    Record("C1", "123456");
    // The record as the writer writes it.
    int32_t f = 0, failed = 0;
    // Written before Convert runs, while the slots still hold the record as loaded, so the two
    // files can be compared whole.
    nvx::OpenFileRetry(dir.file("EXPECTED.TXT"), nvx::OpenWrite, f, failed);
    nvx::WriteRequestRecord(f, 1, -1);
    nvx::CloseFileNo(f);
    EXPECT_EQ(Convert(1), 1);
    EXPECT_EQ(test::ReadFile(dir.file("OUT.TXT")), test::ReadFile(dir.file("EXPECTED.TXT")));
    EXPECT_EQ(ProcFetch(nvx::RequestText), "C1");
    EXPECT_EQ(GetField(3), "123456");
}

TEST_F(StoredConversion, BlankLetterCountsAsTheFifthMerchant) {
    ProcStoreNum(2, nvx::MerchantIndex);  // letter 3 is blank
    Record("C1", "123456");
    // Index 2 picks the third letter of "AB  ", a blank, which counts as merchant 4 from zero, so
    // asking for 4 converts the record.
    EXPECT_EQ(Convert(4), 0);
}

TEST_F(StoredConversion, ForcedSaleBecomesASaleOrAShipRequest) {
    struct Case {
        std::string field;
        int32_t settleCode;
        int32_t capture;
        int32_t industry;
        const char* code;
        int32_t type;
    };
    const std::string ext = "123456~03-04-200311:12:13000042A123456~OK";
    // The first two rows differ just in the industry, 2 giving C1 and 3 giving CO; with M and
    // capture mode 1, industry 2 gives CO as well.
    const Case cases[] = {
        {ext, 'r', 0, 2, "C1", 1},      {ext, 'r', 0, 3, "CO", 8},
        {ext, 'M', 1, 2, "CO", 8},      {ext, 'Q', 0, 2, "C5", 0},  // not a processor that needs it
        {"123456", 'r', 0, 2, "C5", 0},                             // no time: stays a forced sale
    };
    for (const Case& c : cases) {
        Record("C5", c.field);
        // Reset for each case, so that a type of 0 afterwards shows the forced sale was left alone
        // and no 1 or 8 remains from an earlier case.
        ProcStoreNum(0, nvx::TxnType);
        ProcStoreNum(c.settleCode, nvx::SettleProcessorCode);
        ProcStoreNum(c.capture, nvx::CaptureMode);
        ProcStoreNum(c.industry, nvx::IndustryClass);
        EXPECT_EQ(Convert(), 0);
        EXPECT_EQ(ProcFetch(nvx::RequestText), c.code) << c.settleCode << c.industry;
        EXPECT_EQ(ProcFetchNum(nvx::TxnType), c.type) << c.settleCode << c.industry;
    }
}

}  // namespace
