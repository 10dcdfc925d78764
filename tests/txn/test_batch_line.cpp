/*
 * Writes payment request records as quoted, comma-separated text, reads them back and checks that
 * nothing changes on the way. The fixture loads one sale into the engine's shared fields and
 * slots; the writers take their values from there and the splitters put them back there, so the
 * tests overwrite that state between writing and reading. A record has a main part, the code and
 * 21 fields, and an extension with the reply data, on the same line or on a second one. Later
 * tests cover what must not be kept, such as track data and verification values, and how the file
 * reader gets past lines that were cut.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/request_fields.h"
#include "core/tagged_fields.h"
#include "txn/txn.h"
#include "txn_test_support.h"

namespace {

using nvx::ProcFetch;
using nvx::ProcStore;

// Fixture whose tests work on the engine's global fields and slots, so a value left by one step is
// still there for the next unless it is overwritten.
class BatchLine : public test::TxnTest {
  protected:
    // Loads the standard sale. Tests call it again to reset the record, then change the one field
    // they are about.
    void Sale() {
        ProcStore("C1", nvx::RequestText);
        // Empties fields 0 to 20 first, so a value an earlier case put in field 5 or 6 cannot leak
        // into this record.
        for (int n = 0; n <= 20; ++n) nvx::PutField("", n);
        nvx::PutField("4111111111111111", 2);
        nvx::PutField("2512", 3);
        nvx::PutField("12.50", 4);
        // The slots from here on, apart from the request code set above, supply the extension:
        // date, time, reply, status, record key and sequence number.
        ProcStore("03-05-2003", nvx::TxnDate);
        ProcStore("10:05:09", nvx::TxnTime);
        ProcStore("APPROVED 123456", nvx::ResponseText);
        ProcStore("A", nvx::TxnStatus);
        ProcStore("0000042", nvx::RecordKey);
        ProcStore("7", nvx::SequenceNumber);
    }
};

TEST_F(BatchLine, EmptyRecordIsTheCodeAndTwentyOneEmptyValues) {
    ProcStore("C1", nvx::RequestText);
    std::string expected = "\"C1\"";
    // The loop adds the 21 fields; with the extension left out, nothing but the line end follows
    // them.
    for (int n = 0; n < 21; ++n) expected += ",\"\"";
    EXPECT_EQ(nvx::BatchRecordText(nvx::kRecordShort, false, false), expected + "\r\n");
}

// A quote inside a value is doubled and the whole value is wrapped in quotes, so 5" PIPE becomes
// "5"" PIPE" and a single quote becomes four.
TEST_F(BatchLine, QuotesInValuesSurviveAndPlainLinesKeepTheirForm) {
    struct Case {
        const char* name;
        std::string value;
        std::string written;
    } cases[] = {
        {"plain", "JOHN DOE", "\"JOHN DOE\""},
        {"inner quote", "5\" PIPE", "\"5\"\" PIPE\""},
        {"quote then comma", "a\",\"b", "\"a\"\",\"\"b\""},
        {"only a quote", "\"", "\"\"\"\""},
        {"empty", "", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sale();
        nvx::PutField(c.value, 6);
        const std::string text = nvx::BatchRecordText(nvx::kRecordTwoLines, false, false);
        // Field 6 has neighbours on both sides, so the search includes both commas; this shows
        // that the value ends where it should.
        EXPECT_NE(text.find("," + c.written + ","), std::string::npos) << text;
        // Clears the code and field 6, so that what is read below must come from the line and not
        // from what Sale left.
        ProcStore("", nvx::RequestText);
        nvx::PutField("", 6);
        // Only the first of the two lines is passed, the main part, with mode 0 as no extension
        // comes with it.
        ASSERT_TRUE(nvx::SplitBatchLine(text.substr(0, text.find("\r\n")), 0));
        EXPECT_EQ(ProcFetch(nvx::RequestText), "C1");
        EXPECT_EQ(nvx::GetField(6), c.value);
        EXPECT_EQ(nvx::GetField(2), "4111111111111111");
    }
}

// The request records of the core and the batch lines are one format: each
// reader takes back what the other writer wrote, quotes and all, and a line
// without quotes in its values is written as it always was.
TEST_F(BatchLine, CoreRecordsAndBatchLinesReadEachOther) {
    // The awkward values are those where a quote meets a separator or the end of the value: a","b,
    // a lone quote, two quotes, and a quote as the last character.
    const std::string values[] = {"JOHN DOE", "5\" PIPE", "a\",\"b", "\"", "", "\"\"", "x\""};
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        // Core writer, batch reader.
        Sale();
        nvx::PutField(v, 6);
        nvx::WriteRequestRecord(-1, nvx::kRecordExtensionSameLine, 0);
        const std::string record = ProcFetch(nvx::RequestText);
        // The core writer left its record in RequestText, over the request code. The sale is
        // loaded again so that the batch writer starts from the same state.
        Sale();
        nvx::PutField(v, 6);
        EXPECT_EQ(record, nvx::BatchRecordInMemory()) << "one format";
        nvx::BatchValues parsed;
        ASSERT_TRUE(nvx::ParseBatchLine(record, parsed)) << record;
        // 28 values are the code, 21 fields and 6 extension values. Field n sits at index n + 1,
        // so field 6 is parsed[7], and the extension starts with the date at index 22.
        ASSERT_EQ(parsed.size(), 28u);
        EXPECT_EQ(parsed[7], v);
        EXPECT_EQ(parsed[8], "");
        EXPECT_EQ(parsed[22], "03-05-2003");
        // Batch writer, core reader.
        Sale();
        nvx::PutField(v, 6);
        const std::string text = nvx::BatchRecordText(nvx::kRecordOneLine, false, false);
        // Empties field 6 again before the core reader fills it from the batch text.
        Sale();
        nvx::SplitRequestLine(text.substr(0, text.find("\r\n")), nvx::kSplitExtension);
        EXPECT_EQ(ProcFetch(nvx::RequestText), "C1");
        EXPECT_EQ(nvx::GetField(6), v);
        EXPECT_EQ(nvx::GetField(7), "");
        EXPECT_EQ(nvx::GetField(2), "4111111111111111");
        EXPECT_EQ(ProcFetch(nvx::RecordKey), "0000042");
        EXPECT_EQ(ProcFetch(nvx::TxnStatus), "A");
    }
}

TEST_F(BatchLine, ExtensionComesBackInItsSlotsWhateverTheReceiptLength) {
    // The receipts run from 0 to 22 bytes and include line ends and an escape character. The last
    // literal is split because a "d" directly after \x1B would be read as part of the hex escape.
    for (const std::string& receipt : {std::string(), std::string("A"), std::string("RCPT\r\n12"),
                                       std::string("LINE ONE\r\nLINE TWO\r\n\x1B"
                                                   "d")}) {
        SCOPED_TRACE(receipt.size());
        Sale();
        ProcStore(receipt, nvx::ReceiptBlock);
        const std::string memory = nvx::BatchRecordInMemory();
        // All the extension slots are emptied after the record is taken, so each value checked
        // below was restored by the split.
        for (int s : {nvx::TxnDate, nvx::TxnTime, nvx::ResponseText, nvx::TxnStatus, nvx::RecordKey,
                      nvx::ReceiptBlock, nvx::SequenceNumber})
            ProcStore("", s);
        ASSERT_TRUE(nvx::SplitBatchLine(memory, nvx::kRecordTwoLines));
        EXPECT_EQ(ProcFetch(nvx::TxnDate), "03-05-2003");
        EXPECT_EQ(ProcFetch(nvx::TxnTime), "10:05:09");
        EXPECT_EQ(ProcFetch(nvx::ResponseText), "APPROVED 123456");
        EXPECT_EQ(ProcFetch(nvx::TxnStatus), "A");
        EXPECT_EQ(ProcFetch(nvx::RecordKey), "0000042");
        EXPECT_EQ(ProcFetch(nvx::ReceiptBlock), receipt);
        EXPECT_EQ(ProcFetch(nvx::SequenceNumber), "7");
        // The receipt and the record key share one value, the receipt standing between the tag and
        // the key. With no receipt the key follows <RCB> directly.
        if (receipt.empty()) {
            EXPECT_NE(memory.find(",\"<RCB>0000042\","), std::string::npos);
        }
    }
}

// The second argument of the writer asks for scrambled accounts. The line then holds a value
// starting with eE in place of the digits, and reading it with the extension mode gives the plain
// account back.
TEST_F(BatchLine, ScrambledAccountsComeBackInTheReadingModes) {
    Sale();
    const std::string text = nvx::BatchRecordText(nvx::kRecordOneLine, true, false);
    EXPECT_EQ(text.find("4111111111111111"), std::string::npos);
    EXPECT_NE(text.find("\"eE"), std::string::npos);
    ASSERT_TRUE(nvx::SplitBatchLine(text, nvx::kRecordTwoLines));
    EXPECT_EQ(nvx::GetField(2), "4111111111111111");
    EXPECT_EQ(nvx::GetField(3), "2512");  // 10 characters or fewer stay plain
}

// A line is refused when a quote is never closed or when text follows a closing quote. Blanks
// after the last value are ignored, and a separator at the very end counts as one more empty
// value, so "C1", gives 2.
TEST_F(BatchLine, ParserTellsWholeLinesFromCutOnes) {
    struct Case {
        const char* name;
        std::string line;
        bool whole;
        size_t count;
    } cases[] = {
        {"quoted", "\"C1\",\"a\",\"\"", true, 3},
        {"bare values", "C1,a,b", true, 3},
        {"trailing blanks", "\"C1\",\"a\"   ", true, 2},
        {"open quote", "\"C1\",\"41111", false, 0},
        {"text after a quote", "\"C1\"x,\"a\"", false, 0},
        {"cut after a separator", "\"C1\",", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nvx::BatchValues values;
        EXPECT_EQ(nvx::ParseBatchLine(c.line, values), c.whole);
        // The count is compared only for accepted lines; what a refused line leaves in the values
        // is not part of the check.
        if (c.whole) {
            EXPECT_EQ(values.size(), c.count);
        }
    }
}

// Behind the separator seven digits stay, four of expiry and three of service code:
// =25121010000012345? becomes =2512101?. Text without an account of enough digits, such as
// 1234=25121019999, is left as it is.
TEST_F(BatchLine, TrackDataIsReducedToAccountNameExpiryAndServiceCode) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"track 2 after the expiry", "25124111111111111111=25121010000012345?",
         "25124111111111111111=2512101?"},
        {"both tracks",
         "%B4111111111111111^DOE/J^25121010000000000000?;4111111111111111=25121010000000?",
         "%B4111111111111111^DOE/J^2512101?;4111111111111111=2512101?"},
        {"no end sentinel", "4111111111111111=25121019999", "4111111111111111=2512101"},
        {"track 2 with the separator D", ";4111111111111111D25121010000012345?", ";4111111111111111D2512101?"},
        {"D after too few digits", "1234D25121019999", "1234D25121019999"},
        {"no track", "12.50", "12.50"},
        {"short digits", "1234=25121019999", "1234=25121019999"},
        {"account with a short tail", "4111111111111111=25", "4111111111111111=25"},
    };
    for (const Case& c : cases) EXPECT_EQ(nvx::ReduceTrackData(c.in), c.out) << c.name;

    nvx::BatchValues values = {"C1", "<CVV>123<ZIP>12345", "", "4111111111111111", "2512", "999"};
    // The tag cells are four characters wide and count fields from 0. CV2 at offset 16 is cell 4,
    // so field 4, which is values[5] because the code takes index 0. A tagged value inside another
    // field loses its digits but keeps its tag.
    nvx::DropCardSecrets(values, "ZZZ ACT EXP XXX CV2 ");
    EXPECT_EQ(values[1], "<CVV><ZIP>12345");
    EXPECT_EQ(values[3], "4111111111111111");
    EXPECT_EQ(values[4], "2512");
    EXPECT_EQ(values[5], "");
}

// What the batch keeps of a host's reply that echoes the request: its
// tracks in either separator form and its verification values, tagged or
// not, never stay; what is no card data stays where it stood.
TEST_F(BatchLine, StoredReplyKeepsNoTrackAndNoVerificationValue) {
    // In the first case the track is 16 + 1 + 20 = 37 characters, the length written ahead of it.
    // The account keeps its first six and last four digits, the 20 digits after the D become
    // stars, and the 12 amount digits packed behind them stay.
    struct Case {
        const char* name;
        std::string cvvField;  // the request's field 5, which the form names CVV
        std::string reply;
        std::string stored;
    } cases[] = {
        {"track two with D behind its length inside a message packed in digits", "",
         "0110" "0037" "4111111111111111D25121010000000000888" "000000001250",
         "0110" "0037" "411111******1111D********************" "000000001250"},
        {"track two with D of another card", "", "x,5555555555554444D3012101999,y",
         "x,555555******4444D**********,y"},
        {"a D after digits that are no card stays", "", "0000000000000000D251210", "0000000000000000D251210"},
        {"the CVV echoed untagged", "737", "APPROVED 123456,CVV2 737,M", "APPROVED 123456,CVV2 ***,M"},
        {"the CVV echoed behind a field separator", "1234", "A\x1c" "1234\x1c" "OK", "A\x1c" "****\x1c" "OK"},
        {"the CVV's digits inside a longer number stay", "737", "AMOUNT 0000737000,AUTH 737123",
         "AMOUNT 0000737000,AUTH 737123"},
        {"the CVV tagged", "", "RESULT<CVV>737<ZIP>Y", "RESULT<CVV>***<ZIP>Y"},
        {"no CVV asked, a three-digit number stays", "", "CODE 737", "CODE 737"},
    };
    for (const Case& c : cases) {
        Sale();
        // CVV is cell 5 here, at offset 20, which marks field 5 as the verification value to look
        // for in the reply.
        ProcStore("ZZZ ZZZ ACT EXP AMT CVV ", nvx::FieldTagCells);
        nvx::PutField(c.cvvField, 5);
        EXPECT_EQ(nvx::StoredReplyText(c.reply), c.stored) << c.name;
    }
    // A value tagged inside another field of the request is found as well.
    Sale();
    // Sale has emptied field 5, so 4321 can be learned only from the tag inside field 6; the ZIP
    // beside it stays readable.
    nvx::PutField("<CVV>4321<ZIP>12345", 6);
    EXPECT_EQ(nvx::StoredReplyText("CVV 4321 ZIP 12345"), "CVV **** ZIP 12345");
}

TEST_F(BatchLine, ReaderSkipsAndReportsLinesACrashCut) {
    LogToFile();
    Sale();
    // A batch file opens with a line holding only the date. It has no extension, which is why it
    // is read with false below.
    std::string file = "\"03-05-2003\"\r\n";
    file += nvx::BatchRecordText(nvx::kRecordTwoLines, false, false);
    nvx::PutField("5555555555554444", 2);
    file += nvx::BatchRecordText(nvx::kRecordTwoLines, false, false);
    nvx::PutField("378282246310005", 2);
    const std::string third = nvx::BatchRecordText(nvx::kRecordTwoLines, false, false);
    struct Case {
        const char* name;
        // Each case appends a different cut of the third record to the same two whole ones, so the
        // two must be read whatever follows them.
        std::string tail;
        int32_t damaged;
    } cases[] = {
        {"whole", third, 0},
        {"cut inside the main part", third.substr(0, 40), 1},
        {"cut at the main part's end", third.substr(0, third.find("\r\n")), 1},
        {"cut after the main part", third.substr(0, third.find("\r\n") + 2), 1},
        {"cut inside the extension", third.substr(0, third.size() - 8), 1},
        {"only the line end missing", third.substr(0, third.size() - 2), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir.file("T.000"), file + c.tail);
        nvx::BatchFileReader reader("T.000");
        nvx::BatchValues values;
        ASSERT_TRUE(reader.Next(values, false));
        EXPECT_EQ(values, nvx::BatchValues{"03-05-2003"});
        std::vector<std::string> accounts;
        while (reader.Next(values, true)) {
            // The reader joins the two lines of a record into one list, hence 28 values and the
            // account, field 2, at index 3.
            ASSERT_EQ(values.size(), 28u);
            accounts.push_back(values[3]);
        }
        std::vector<std::string> expected = {"4111111111111111", "5555555555554444"};
        if (c.damaged == 0) expected.push_back("378282246310005");
        EXPECT_EQ(accounts, expected);
        EXPECT_EQ(reader.DamagedLines(), c.damaged);
    }
    EXPECT_NE(Log().find("Damaged batch line:T.000 6 cut"), std::string::npos);
    EXPECT_EQ(Log().find("378282246310005"), std::string::npos);  // masked
}

// The reader takes the file in large blocks: records that straddle two
// blocks, a line longer than a block and a damaged line between them read
// as they were written.
TEST_F(BatchLine, ReaderTakesRecordsAcrossItsBlocks) {
    LogToFile();
    struct Record {
        std::string name;     // field 6, with quotes in some
        size_t receiptBytes;  // of the receipt block
    };
    std::vector<Record> records;
    for (int i = 0; i < 3000; ++i)
        records.push_back(
            {"CUSTOMER \"" + std::to_string(i) + "\"", static_cast<size_t>(i % 7) * 20});
    records[1234].receiptBytes = 300000;  // a line longer than a block
    std::string file = "\"03-05-2003\"\r\n";
    std::vector<std::string> receipts;
    for (size_t i = 0; i < records.size(); ++i) {
        Sale();
        nvx::PutField(records[i].name, 6);
        std::string receipt;
        // The bytes run from 1 to 251 and repeat, so a receipt never holds a zero byte; the longer
        // ones do include quotes, carriage returns and line feeds, though never the last two side
        // by side as a line end.
        for (size_t b = 0; b < records[i].receiptBytes; ++b)
            receipt += static_cast<char>(b % 251 + 1);
        ProcStore(receipt, nvx::ReceiptBlock);
        const std::string text = nvx::BatchRecordText(nvx::kRecordTwoLines, false, false);
        nvx::BatchValues parsed;
        // Parses the extension line alone, where the receipt value has index 4. In the joined
        // record that is 22 + 4 = 26, the index compared below.
        ASSERT_TRUE(nvx::ParseBatchLine(text.substr(text.find("\r\n") + 2), parsed));
        receipts.push_back(parsed[4]);
        file += text;
        // One line with an open quote goes in behind record 2000. The reader must count it as
        // damaged and carry on with record 2001.
        if (i == 2000) file += "\"C1\",\"cut\r\n";
    }
    test::WriteFile(dir.file("T.000"), file);
    nvx::BatchFileReader reader("T.000");
    nvx::BatchValues values;
    ASSERT_TRUE(reader.Next(values, false));
    size_t i = 0;
    while (reader.Next(values, true)) {
        // Stops the test before a surplus record could index past the end of the expected ones.
        ASSERT_LT(i, records.size());
        ASSERT_EQ(values.size(), 28u);
        EXPECT_EQ(values[7], records[i].name) << i;
        EXPECT_EQ(values[26], receipts[i]) << i;
        ++i;
    }
    EXPECT_EQ(i, records.size());
    EXPECT_EQ(reader.DamagedLines(), 1);
}

}  // namespace
