// The settlement records of processor "Y", run through the dispatcher as the
// settlement program runs them: the header with the engine's version, the
// check of the host's answers and the batch number it keeps, one detail per
// stored transaction, the trailer with the counts and totals, and the counts
// the module takes from the batch totals.
#include "core/amount_totals.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/request_fields.h"
#include "core/slots.h"
#include "hosts/fieldsep_a/proc47_settlement.h"
#include "support/started_engine.h"

namespace {

using namespace nvx;

const std::string kProc47SettleRecordsFs(1, '\x1c');
const std::string kProc47SettleRecordsEsc(1, '\x1b');

class YSettleRecords : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        StartOrFail("-D");
        ProcStoreNum('Y', ProcessorCode);
        ProcStoreNum('Y', SettleProcessorCode);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(0, SettleEntry);
        ProcStore("", ResultText);
        // The fixed layout is a merchant's choice; these merchants speak
        // the standard one.
        SetupTextTableA(-1, 0, 0);
    }
    std::string Op(int op) {
        DispatchProcessor(op);
        return ProcFetch(HostRecord);
    }
    // The header's answer names the batch number.
    void OpenBatch(const std::string& number) {
        ProcStoreNum(-1, SettleRecordNo);
        ProcStoreNum(-1, SettleState);
        ProcStore("96500" + number, ResponseText);
        DispatchProcessor(33);
    }
};

TEST_F(YSettleRecords, HeaderCarriesTheVersionAndTheMerchantsHeader) {
    ProcStore("HDR-FOR-TWO", ResultText);
    KeyedText(-4, 2);
    ProcStoreNum(2, SettleEntry);
    ProcStore("NORVALEX VERSION: 4.21.007 BUILD", LogTitle);
    const std::string record = Op(5);
    EXPECT_EQ(record, "960" + kProc47SettleRecordsFs + "00000000000" + "4.21.007" +
                          kProc47SettleRecordsFs + "0028");
    EXPECT_EQ(ProcFetch(ResultText), record);
    EXPECT_EQ(ProcFetchNum(SettleBlockSize), 50);
    EXPECT_EQ(ProcFetch(MessageHeader), "HDR-FOR-TWO");
}

TEST_F(YSettleRecords, AnswerCheckTakesTheBatchNumberFromTheHeadersAnswer) {
    struct Case {
        int state;          // slot 175 as the settlement step hands it over
        int recordNo;       // SettleRecordNo before
        const char* reply;  // the host's answer
        int mode;           // OperatingMode
        const char* batch;  // batch number kept afterwards
        int recordAfter;
        bool cleared;  // the answer was taken (emptied)
    };
    const Case cases[] = {
        {-1, -1, "96500B0042REST", 0, "B0042", 0, true},
        {-1, -1, "96500B", 0, "B9999", 0, true},  // a short answer is filled with "9"
        {-1, 3, "96500ZZZZZ", 0, "KEEP1", 3, true},  // a detail's answer keeps the number
        {-1, -1, "96505B0042", 0, "KEEP1", -1, false},  // refused
        {0, -1, "96500B0042", 0, "KEEP1", -1, false},   // the trailer's answer is left to the program
        {-1, -1, "96505B0042", 1, "B0042", 0, true},    // training takes any answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        fsy::Settlement().batchNumber = "KEEP1";
        ProcStoreNum(c.state, SettleState);
        ProcStoreNum(c.recordNo, SettleRecordNo);
        ProcStoreNum(c.mode, OperatingMode);
        ProcStore(c.reply, ResponseText);
        DispatchProcessor(33);
        EXPECT_EQ(fsy::Settlement().batchNumber, c.batch);
        EXPECT_EQ(ProcFetchNum(SettleRecordNo), c.recordAfter);
        EXPECT_EQ(ProcFetch(ResponseText), c.cleared ? "" : c.reply);
    }
}

// The extension block of a transaction without purchase-card data.
std::string PlainExtension(const std::string& code = "04") {
    return "002002N" + std::string("0000000") + std::string(25, ' ') + std::string(9, ' ') + code + "1" +
           "0000000" + "0000000";
}

TEST_F(YSettleRecords, DetailRecordsFollowTheTransaction) {
    struct Case {
        const char* name;
        const char* field0;  // the account with its tagged data
        int type;
        int industry;
        int cardParse;
        int link;
        std::string stored;  // the transaction's stored answer
        std::string ps2000;
        std::string expected;
    };
    const std::string date = "0305";
    const Case cases[] = {
        {"keyed retail sale without a reference", "4111111111111111", 1, 1, 0, 0,
         std::string("96500AA123456"), "",
         "966B0042"
         "0000000000"
         "05"
         "4111111111111111" +
             kProc47SettleRecordsFs + date +
             "0007500"
             "00003"
             "123456"
             "0000000" +
             kProc47SettleRecordsFs +
             "000000"
             "1"
             "0"
             "4"
             "0" +
             kProc47SettleRecordsFs + "065" + PlainExtension() + kProc47SettleRecordsEsc + "0160" +
             kProc47SettleRecordsEsc},
        {"keyed mail-order credit with its CVV2 result", "4111111111111111<CmO>98765", 4, 2, 0, 1,
         std::string("96500AA654321") + kProc47SettleRecordsFs + "013M",
         kProc47SettleRecordsFs + "ABC",
         "966B0042"
         "0000098765"
         "06"
         "4111111111111111" +
             kProc47SettleRecordsFs + date +
             "0007500"
             "00003"
             "      "
             "0000000" +
             kProc47SettleRecordsFs +
             "000000"
             "1"
             "1"
             "4"
             "3" +
             kProc47SettleRecordsFs + "065" + PlainExtension() + kProc47SettleRecordsFs +
             kProc47SettleRecordsFs + kProc47SettleRecordsEsc + "002SETUP7" +
             kProc47SettleRecordsFs + "013M" + kProc47SettleRecordsFs + "0161" +
             kProc47SettleRecordsEsc},
        {"swiped sale of class 9 with a reference that is no number", "4111111111111111<CmO>12AB",
         1, 9, -1, 1, std::string("96500AA777777") + kProc47SettleRecordsEsc + "00105",
         std::string(23, 'P') + "TAIL",
         "966B0042"
         "0000000123"
         "05"
         "4111111111111111" +
             kProc47SettleRecordsFs + date +
             "0007500"
             "00003"
             "777777"
             "0000000" +
             kProc47SettleRecordsFs +
             "000000"
             "2"
             "0"
             "4"
             "0" +
             kProc47SettleRecordsFs +
             "007"
             "000102N" +
             kProc47SettleRecordsFs + std::string(23, 'P') + "0001234" + "TAIL" +
             kProc47SettleRecordsEsc + "0160" + kProc47SettleRecordsEsc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenBatch("B0042");
        ClearFieldSlots();
        PutField(c.field0, 0);
        ProcStore("", FieldTagCells);
        ProcStoreNum(c.type, TxnType);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.cardParse, CardParseResult);
        ProcStoreNum(c.link, LinkMode);
        ProcStore("SETUP7", AddendumSetupText);
        ProcStore(c.stored, ResponseText);
        ProcStore(c.ps2000, PS2000Data);
        ProcStore("4111111111111111", CardRouting);
        ProcStore(TodayDate(), TxnDate);
        ProcStore("7500", RequestTotal);
        ProcStore("", TxnAmount2);
        ProcStore("1234", StoredSecondValue);
        ProcStore("000123", SequenceNumber);
        ProcStoreNum(3, SettleRecordNo);
        ProcStoreNum(0, PurchaseCardFlag);
        ProcStore("60601", SummaryZip);
        EXPECT_EQ(Op(18), c.expected);
        EXPECT_EQ(ProcFetch(ResultText), "60601");
    }
    // The stored answer's commercial-card group marks the card.
    EXPECT_EQ(ProcFetchNum(PurchaseCardFlag), 1);
}

TEST_F(YSettleRecords, ExtensionBlockCarriesTaxPostalCodeAndCardCode) {
    struct Case {
        const char* field0;
        const char* tax;
        int level;
        std::string stored;
        std::string expected;
    };
    const Case cases[] = {
        {"4111<CMw>PO-778<Zip>60601   <CMY>1.50<CMZ>12", "2.35", -1,
         std::string("965") + kProc47SettleRecordsEsc + "00102",
         "002002N"
         "0000235"
         "PO-778" +
             std::string(19, ' ') +
             "60601    "
             "02"
             "0"
             "0000150"
             "0000012"},
        {"4111<E24>ORDER9<ZIP>12345", "", -1, std::string("96500"),
         "002002N"
         "0000000"
         "ORDER9" +
             std::string(19, ' ') +
             "12345    "
             "04"
             "1"
             "0000000"
             "0000000"},
        {"4111", "0.00", -1, std::string("96500~00101"), PlainExtension("01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field0);
        ClearFieldSlots();
        PutField(c.field0, 0);
        ProcStore("", FieldTagCells);
        ProcStore(c.tax, SummaryTax);
        const std::string x = fsy::ExtensionBlock(c.stored, c.level);
        EXPECT_EQ(x.size(), 65u);
        EXPECT_EQ(x, c.expected);
    }
}

TEST_F(YSettleRecords, TrailerClosesTheBatchWithItsCountsAndTotals) {
    OpenBatch("B0042");
    ProcStore("017", SettleBatchRef);
    ProcStore("5", BatchSaleCount);
    ProcStore("2", TotalsCount);
    ProcStore("31000", TotalsNetAmount);
    ProcStore("-4500", TotalsSubAmount);
    ProcStoreNum(-1, SettleState);
    ProcStore("PENDING", HostRecord);
    // A detail still waits: nothing is built.
    ProcStoreNum(0, SettleTextEmpty);
    EXPECT_EQ(Op(19), "PENDING");
    EXPECT_EQ(ProcFetchNum(SettleState), -1);
    ProcStoreNum(-1, SettleTextEmpty);
    EXPECT_EQ(Op(19), "968B0042" "030503" "0" "017" "005" "00031000" "-02" "00004500");
    EXPECT_EQ(ProcFetchNum(SettleState), 0);
}

TEST_F(YSettleRecords, BatchCountsAddTheCountsOfTheirCodes) {
    // Two halves of 19 key characters; the counts sit under key 20.
    const std::string half1 = "abcdefghijklmnopqrs", half2 = "ABCDEFGHIJKLMNOPQRS";
    ProcStore(half1 + half2, TotalsKeyTable);
    Text clear;
    AmountTotals(-1, 0, 0, clear);
    auto put = [](char key, const char* count) {
        Text amount = count;
        AmountTotals(1, 20, key, amount);
    };
    // Counted into the first figure: positions 1, 5, 9, 10, 11, 13, 2.
    put('a', "1");
    put('e', "2");
    put('M', "4");
    put('B', "8");
    // Into the second: positions 3, 8, 17.
    put('c', "16");
    put('Q', "32");
    // Not counted: position 4 and 19.
    put('d', "64");
    put('S', "128");
    DispatchProcessor(38);
    EXPECT_EQ(ProcFetchNum(BatchSaleCount), 15);
    EXPECT_EQ(ProcFetchNum(TotalsCount), 48);
    EXPECT_EQ(fsy::Settlement().countB, 48);
}

// A merchant whose first network address begins with "X" settles in the
// host's fixed layout: the header is only a message header, the first
// trailer call starts the batch again, the details are fixed records and the
// trailer carries the second count.
TEST_F(YSettleRecords, FixedLayoutRunsHeaderDetailsAndTrailer) {
    ProcStore("X25-ADDRESS", ResultText);
    SetupTextTableA(-1, 0, 0);
    ProcStore("HDRFIXEDITEM", ResultText);
    KeyedText(-4, 0);
    ProcStore("ABCD1234", MerchantIdText);
    Text now = "~";
    const std::string t = DateDigits("~") + CompactTime(now) + "ABCD";

    ProcStore("LEFT", HostRecord);
    EXPECT_EQ(Op(5), "");
    EXPECT_EQ(ProcFetch(ResultText), "");
    EXPECT_EQ(ProcFetch(MessageBody), "006");
    EXPECT_EQ(ProcFetch(MessageHeader), "HDRFIXEDITEM");

    // Before the header goes out its message header is built.
    ProcStoreNum(-1, SettleRecordNo);
    ProcStoreNum(0, SettleTextEmpty);
    Op(19);
    EXPECT_EQ(ProcFetch(MessageHeader), t + "006" + "FIXEDITEM");

    // The header's answer: the batch number at 42 to 46.
    ProcStoreNum(-1, SettleState);
    ProcStore(std::string(41, ' ') + "X7001" + "     A", ResponseText);
    DispatchProcessor(33);
    EXPECT_EQ(fsy::Settlement().batchNumber, "X7001");
    EXPECT_EQ(ProcFetchNum(SettleRecordNo), 0);

    // The first pass sends no details; the trailer step starts again.
    ProcStore("000123", SequenceNumber);
    ProcStoreNum(1, TxnType);
    ProcStore("", PS2000Data);
    ProcStore("96500", ResponseText);
    EXPECT_EQ(Op(18), "");
    EXPECT_EQ(ProcFetch(MessageBody), "012");
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStoreNum(-1, SettleState);
    ProcStore("", ResultText);
    Op(19);
    EXPECT_EQ(ProcFetch(ResultText), "2");
    EXPECT_EQ(ProcFetchNum(SettleState), -1);

    // The second pass: fixed details.
    struct Case {
        int type;
        std::string ps2000;
        std::string tail;
    };
    const Case cases[] = {
        {1, std::string(23, 'P'), "@" + std::string(23, 'P') + "0000000" "0000000"},
        {4, "@ABC", "@@ABC"},
        {1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ps2000);
        ClearFieldSlots();
        ProcStore("", FieldTagCells);
        ProcStoreNum(c.type, TxnType);
        ProcStore(c.ps2000, PS2000Data);
        ProcStore("60601", SummaryZip);
        const std::string codes = c.type == 4 ? "CC" : "SA";
        EXPECT_EQ(Op(18), "X7001" "00123" + codes + "02" + std::string(19, ' ') + "0000000" "60601" +
                              std::string(6, ' ') + "3" "0000000" "065" + PlainExtension() + c.tail + "#00208#");
        EXPECT_EQ(ProcFetch(MessageBody), "072");
    }

    // The trailer with the second count of the batch.
    fsy::Settlement().countB = 3;
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStoreNum(-1, SettleState);
    const std::string u = t.substr(0, 12);
    EXPECT_EQ(Op(19), "X7001" + u + u + u + u + std::string(50, '0') + u + std::string(18, '0') + "0000" "-003");
    EXPECT_EQ(ProcFetchNum(SettleState), 0);
    EXPECT_EQ(ProcFetch(MessageHeader), u + "164" + "FIXEDITEM");
}

}  // namespace
