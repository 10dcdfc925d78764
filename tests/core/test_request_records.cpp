/*
 * Writes a sale from the slots as a record, wipes the slots, reads the record back and compares.
 * WriteRequestRecord sends the record to a numbered file, or to RequestText when the number is -1;
 * ReadRequestRecord and SplitRequestFields bring it back. The slots must be cleared between the
 * two halves, or the comparison would pass on values left from before the write. The later tests
 * cover reading line by line, skipping empty lines and setting a request aside.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "message_fixture.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

using nvx::GetField;
using nvx::ProcFetch;
using nvx::ProcStore;

class RequestRecordsTest : public ::testing::Test {
protected:
    // Message 493 is loaded as NVX, the text that a test below expects in angle brackets before
    // the record key.
    void SetUp() override {
        nvx::ResetEngineForTests();
        test::LoadTestMessages(dir_, {{493, "NVX"}});
    }
    // Runs before dir_ is destroyed, so the engine is reset while the temporary directory is still
    // there.
    void TearDown() override { nvx::ResetEngineForTests(); }

    // A sale as the transaction program leaves it before it is stored.
    static void SetSale() {
        ProcStore("C1", nvx::RequestText);
        // Fields 4 to 19 are not set below and must be empty, since one test compares the written
        // line in full.
        nvx::ClearFieldSlots();
        nvx::PutField("SALE", 0);
        nvx::PutField("1250", 1);
        nvx::PutField("4111111111111111", 2);
        nvx::PutField("5555555555554444", 3);
        // Field 20 is the last one before the extension values, so a field lost or added on the
        // way would show up here.
        nvx::PutField("last", 20);
        ProcStore("03-05-2003", nvx::TxnDate);
        ProcStore("10:05:09", nvx::TxnTime);
        ProcStore("APPROVED 123", nvx::ResponseText);
        ProcStore("A", nvx::TxnStatus);
        ProcStore("K123456", nvx::RecordKey);
        ProcStore("RCPT", nvx::ReceiptBlock);
        ProcStore("70001", nvx::SequenceNumber);
    }
    // Empties the slots that ClearFieldSlots is not relied on to clear, so that ExpectSale can
    // only find values that came from the record.
    static void ClearExtensionSlots() {
        for (int s : {nvx::TxnDate, nvx::TxnTime, nvx::ResponseText, nvx::TxnStatus, nvx::RecordKey,
                      nvx::ReceiptBlock, nvx::SequenceNumber})
            ProcStore(std::string(), s);
    }
    static void ExpectSale() {
        EXPECT_EQ(ProcFetch(nvx::RequestText), "C1");
        EXPECT_EQ(GetField(0), "SALE");
        EXPECT_EQ(GetField(1), "1250");
        EXPECT_EQ(GetField(2), "4111111111111111");
        EXPECT_EQ(GetField(3), "5555555555554444");
        EXPECT_EQ(GetField(20), "last");
        EXPECT_EQ(ProcFetch(nvx::TxnDate), "03-05-2003");
        EXPECT_EQ(ProcFetch(nvx::TxnTime), "10:05:09");
        EXPECT_EQ(ProcFetch(nvx::ResponseText), "APPROVED 123");
        EXPECT_EQ(ProcFetch(nvx::TxnStatus), "A");
        EXPECT_EQ(ProcFetch(nvx::RecordKey), "K123456");
        EXPECT_EQ(ProcFetch(nvx::ReceiptBlock), "RCPT");
        EXPECT_EQ(ProcFetch(nvx::SequenceNumber), "70001");
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed open
    // is reported, but the test goes on with the number.
    int32_t Open(const std::string& name, int32_t mode) {
        int32_t n = nvx::FreeFileNo();
        int32_t status = 0;
        nvx::OpenFileNo(name, mode, n, status);
        EXPECT_EQ(status, 0);
        return n;
    }
    std::string Read(const std::string& name) {
        return platform::ReadWholeFile(name).value_or("<missing>");
    }

    test::TempDir dir_;
};

TEST_F(RequestRecordsTest, ScrambledRecordsReadBackExactlyInEveryExtensionMode) {
    for (int32_t x : {1, nvx::kRecordExtensionSameLine}) {
        SCOPED_TRACE(x);
        // Each mode gets a file of its own, so the second pass does not meet the record of the
        // first.
        const std::string name = dir_.file("BATCH" + std::to_string(x));
        int32_t f = Open(name, nvx::OpenWrite);
        SetSale();
        nvx::WriteRequestRecord(f, x, 1);
        nvx::CloseFileNo(f);
        std::string text = Read(name);
        // The accounts are never stored in clear.
        EXPECT_EQ(text.find("4111111111111111"), std::string::npos) << text;
        EXPECT_NE(text.find("\"eE"), std::string::npos) << text;
        // rfind with position 0 can only match at the start, so this is a prefix test. The code
        // and the first two fields stay readable.
        EXPECT_EQ(text.rfind("\"C1\",\"SALE\",\"1250\",", 0), 0u) << text;
        nvx::ClearFieldSlots();
        ClearExtensionSlots();
        // A wrong code in the slot proves that C1 is taken from the record.
        ProcStore("other", nvx::RequestText);
        int32_t ended = 7;
        nvx::ReadRequestRecord(name, nvx::kSplitExtension, ended);
        EXPECT_EQ(ended, 0);
        ExpectSale();
        // The reader keeps its place in the named file between calls. The file holds one record,
        // so this second call reports the end with -1 and leaves the code and fields empty.
        nvx::ReadRequestRecord(name, nvx::kSplitExtension, ended);
        EXPECT_EQ(ended, -1);
        EXPECT_EQ(ProcFetch(nvx::RequestText), "");
        EXPECT_EQ(GetField(0), "");
    }
}

TEST_F(RequestRecordsTest, RecordTextInTheRequestSlotSplitsBack) {
    SetSale();
    // With -1 the record replaces the bare code in RequestText. It ends in a quote, without a line
    // end, and can be split straight from the slot.
    nvx::WriteRequestRecord(-1, 1, 1);
    const std::string record = ProcFetch(nvx::RequestText);
    EXPECT_EQ(record.rfind("\"C1\",\"SALE\"", 0), 0u) << record;
    EXPECT_EQ(record.back(), '"');
    EXPECT_NE(record.find("<NVX>K123456"), std::string::npos) << record;
    nvx::ClearFieldSlots();
    ClearExtensionSlots();
    nvx::SplitRequestFields(0, nvx::kSplitExtension);
    ExpectSale();
}

TEST_F(RequestRecordsTest, WithoutExtensionOnlyTheRequestIsWrittenAndAccountsStayPlain) {
    const std::string name = dir_.file("HIST");
    int32_t f = Open(name, nvx::OpenWrite);
    SetSale();
    nvx::WriteRequestRecord(f, nvx::kRecordNoExtension, 1);
    nvx::CloseFileNo(f);
    std::string expected = "\"C1\",\"SALE\",\"1250\",\"4111111111111111\",\"5555555555554444\"";
    // Adds the 16 empty fields 4 to 19. With "last" in field 20 the line has the code and 21
    // fields, and none of the date, time or other extension slots.
    for (int n = 4; n < 20; ++n) expected += ",\"\"";
    expected += ",\"last\"\r\n";
    EXPECT_EQ(Read(name), expected);
}

TEST_F(RequestRecordsTest, NothingIsWrittenWhileFileWritesAreOff) {
    const std::string name = dir_.file("OFF");
    int32_t f = Open(name, nvx::OpenWrite);
    SetSale();
    // The file was opened before writing was switched off, so it exists and has to read back as
    // empty.
    nvx::ProcStoreNum(-1, nvx::NoFileWrite);
    nvx::WriteRequestRecord(f, 1, 1);
    nvx::CloseFileNo(f);
    EXPECT_EQ(Read(name), "");
    // The record text is still built.
    nvx::WriteRequestRecord(-1, 0, 0);
    EXPECT_EQ(ProcFetch(nvx::RequestText).rfind("\"C1\",\"SALE\"", 0), 0u);
}

TEST_F(RequestRecordsTest, SplitFromANumberedFileReadsLineByLine) {
    const std::string name = dir_.file("LINES");
    platform::WriteFileAtomic(name, "\"A1\",\"x\"\r\nB2,y,z\r\n\"C3\",\"eE\",\"q\"\r\n");
    int32_t f = 0, r = 0;
    nvx::OpenFileRetry(name, nvx::OpenRead, f, r);
    ASSERT_EQ(r, 0);
    // The third line holds a bare eE, which store mode hands over as ordinary text. The last two
    // steps read past the end: both give an empty code and empty fields, so reading on is harmless
    // to the result.
    struct Step {
        std::string code, f0, f1;
    } steps[] = {{"A1", "x", ""}, {"B2", "y", "z"}, {"C3", "eE", "q"}, {"", "", ""}, {"", "", ""}};
    for (const Step& s : steps) {
        // Field 1 is spoiled before each split. The line "A1","x" has no second field, so only a
        // split that empties missing fields passes.
        nvx::PutField("stale", 1);
        nvx::SplitRequestFields(f, nvx::kSplitStore);
        EXPECT_EQ(ProcFetch(nvx::RequestText), s.code);
        EXPECT_EQ(GetField(0), s.f0);
        EXPECT_EQ(GetField(1), s.f1);
    }
    nvx::CloseFileNo(f);
    // A number that holds no file gives the empty line.
    ProcStore("kept", nvx::RequestText);
    nvx::SplitRequestFields(5, nvx::kSplitStore);
    EXPECT_EQ(ProcFetch(nvx::RequestText), "");
}

TEST_F(RequestRecordsTest, ReadRequestRecordSkipsEmptyLinesAndMode2DoesNotSplit) {
    const std::string name = dir_.file("REQ");
    platform::WriteFileAtomic(name, "\r\n\r\n\"S1\",\"a\"\r\n\"S2\",\"b\"\r\n");
    nvx::PutField("untouched", 0);
    int32_t ended = 0;
    // Mode 2 skips the two empty lines and leaves the whole line, quotes included, in RequestText
    // without touching the fields. The next call goes on at S2 although it uses another mode.
    nvx::ReadRequestRecord(name, 2, ended);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(ProcFetch(nvx::RequestText), "\"S1\",\"a\"");
    EXPECT_EQ(GetField(0), "untouched");
    nvx::ReadRequestRecord(name, nvx::kSplitStore, ended);
    EXPECT_EQ(ProcFetch(nvx::RequestText), "S2");
    EXPECT_EQ(GetField(0), "b");
    nvx::ReadRequestRecord(name, nvx::kSplitStore, ended);
    EXPECT_EQ(ended, -1);
}

TEST_F(RequestRecordsTest, SwapKeepsTheRequestAsideAndRestoresIt) {
    for (int32_t n = 0; n < 12; ++n) nvx::PutField("f" + std::to_string(n), n);
    // Field 12 is the first one that is not kept. Fields 0 to 11 come back after the swap and this
    // one stays empty.
    nvx::PutField("f12", 12);
    ProcStore("ACC AMT ", nvx::FieldTagCells);
    nvx::SwapRequestFields(false, "", 0);
    nvx::ClearFieldSlots();
    ProcStore("", nvx::FieldTagCells);
    ProcStore("67", nvx::SettleProcessorCode);
    // The call with false saved the fields and tag cells; this one restores them. It also sets the
    // code to S9 and the merchant index to 3, and the processor code takes the 67 from
    // SettleProcessorCode.
    nvx::SwapRequestFields(true, "S9", 3);
    EXPECT_EQ(ProcFetch(nvx::RequestText), "S9");
    for (int32_t n = 0; n < 12; ++n) EXPECT_EQ(GetField(n), "f" + std::to_string(n));
    EXPECT_EQ(GetField(12), "");
    EXPECT_EQ(ProcFetch(nvx::FieldTagCells), "ACC AMT ");
    EXPECT_EQ(ProcFetch(nvx::MerchantIndex), "3");
    EXPECT_EQ(ProcFetch(nvx::ProcessorCode), "67");
}

}  // namespace
