// Processor "g", settlement batch: the totals text of both groups, the
// header record, the comma-separated detail records by link mode and
// industry, the block headers with their numbers and the closing check.
#include "core/amount_totals.h"
#include "test_proc61_support.h"

namespace {

using namespace nvx;
using test::Bars;
using test::Fs;

// Follows a settlement batch through the operations that build it. Operation 38 turns the stored
// totals into a text, operation 5 puts that text into the header record, operation 18 appends a
// detail record, operation 19 puts the block code in front and operation 33 looks at the host's
// closing answer. HostRecord is the shared working record: operations 5, 18 and 19 change it,
// while operation 38 must leave it as it was. Operation 5 also starts the block count that
// operation 19 continues, so it has to run first in each settlement.
class ModuleGSettlement : public test::ModuleGTest {
  protected:
    // Amount and count of a key letter are two separate totals, told apart by the second argument,
    // 0 or 20. The local copies keep the caller's texts unchanged whatever the calls do to their
    // argument.
    void Total(char key, const std::string& amount, const std::string& count) {
        std::string a = amount, c = count;
        AmountTotals(1, 0, key, a);
        AmountTotals(1, 20, key, c);
    }
};

// Each group gives sale count, sale amount, return count and return amount. With pending
// authorizations the first group has 2 + 1 = 3 sales of 1000 + 500 = 1500, and returns of 250 +
// 300 = 550 with a minus sign. The large total under "r" must not show up anywhere. The sale count
// is filled to four digits, even when it is zero.
TEST_F(ModuleGSettlement, TotalsTextAddsSalesAndSubtractsReturnsPerGroup) {
    struct Case {
        const char* name;
        int industry, pending;
        const char* keys;
        const char* text;
    };
    const Case cases[] = {
        {"retail with pending authorizations", 1, -1, "abcdefghijklmnopqrsABCDEFGHIJKLMNOPQRS",
         "0003|1500|-2|-550|0003|4000|-1|-100"},
        {"retail", 1, 0, "abcdefghijklmnopqrsABCDEFGHIJKLMNOPQRS",
         "0002|1000|-2|-550|0003|4000|-1|-100"},
        {"mail order counts no pending", 2, -1, "abcdefghijklmnopqrsABCDEFGHIJKLMNOPQRS",
         "0002|1000|-2|-550|0003|4000|-1|-100"},
        {"no keys", 1, -1, "", "0000|0|0|0|0000|0|0|0"},
    };
    Total('a', "1000", "2");  // "1", a sale
    Total('c', "250", "1");   // "3", a return
    Total('k', "500", "1");   // "A", counted only with pending authorizations
    Total('q', "300", "1");   // "F", a credit
    Total('r', "999", "9");   // past the letters the totals read
    Total('B', "4000", "3");  // group D, "2"
    Total('H', "100", "1");   // group D, "R"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(c.pending, CAPendingSwitch);
        // Only letters found in this table are added up; with an empty table the stored totals are
        // ignored and the text is all zeros.
        ProcStore(c.keys, TotalsKeyTable);
        ProcStore("WORKING", HostRecord);
        EXPECT_EQ(Op(38), "");
        EXPECT_EQ(Bars(ProcFetch(BatchTotalsText)), c.text);
        EXPECT_EQ(ProcFetch(HostRecord), "WORKING");
    }
}

// The industry sets only the letter after the "6", and the unlisted value 9 falls back to the "R"
// of retail. The header opens with a separator because operation 19 later puts the block code
// directly in front of it.
TEST_F(ModuleGSettlement, HeaderCarriesIndustryLetterTotalsAndCount) {
    struct Case {
        int industry;
        const char* header;
    };
    const Case cases[] = {
        {3, "|||6F******|NORVANOR|0002|1000|0|0|0000|0|0|0|2|"},
        {5, "|||6H******|NORVANOR|0002|1000|0|0|0000|0|0|0|2|"},
        {6, "|||6A******|NORVANOR|0002|1000|0|0|0000|0|0|0|2|"},
        {2, "|||6D******|NORVANOR|0002|1000|0|0|0000|0|0|0|2|"},
        {1, "|||6R******|NORVANOR|0002|1000|0|0|0000|0|0|0|2|"},
        {9, "|||6R******|NORVANOR|0002|1000|0|0|0000|0|0|0|2|"},
    };
    ProcStore("NORVALEX VERSION: 1.0", LogTitle);
    ProcStore(Fs("0002|1000|0|0|0000|0|0|0"), BatchTotalsText);
    ProcStore("2", TotalsCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.industry);
        ProcStoreNum(c.industry, IndustryClass);
        // Set to another value on each pass, so the 900 checked below must come from operation 5
        // itself.
        ProcStoreNum(200, SettleBlockSize);
        EXPECT_EQ(Bars(Op(5)), c.header);
        EXPECT_EQ(Bars(ProcFetch(SettleHeader)), c.header);
        EXPECT_EQ(Bars(ProcFetch(HostRecord)), c.header);
        EXPECT_EQ(ProcFetchNum(SettleBlockSize), 900);
    }
}

// Commas separate the values within a record, and one FS divides it from the working record. From
// the approval come 7781, 0412 and the "K5X" that follows the twelve date digits; the answer
// without separators gives 0000, 0000 and an empty value instead. Link 2 has its own, shorter
// order of values. Merchant 3 gets one more value at the end.
TEST_F(ModuleGSettlement, DetailRecordByLinkModeIndustryAndStoredAnswer) {
    struct Case {
        const char* name;
        int link, type, merchant, industry;
        const char* code;      // request code of the stored record
        const char* field0;    // request field 0 as stored
        const char* cashback;  // slot 147
        const char* reply;     // stored answer
        const char* record;    // after the working record "W"
    };
    const char* const approval = "000042|APPROVED|0412|7781||030305100509K5X|Y|654321|||aAb1|";
    const Case cases[] = {
        {"hotel sale, link 1", 1, 1, 0, 5, "C1", "4111111111111111<Cme>55", "0", approval,
         "W|003001,290123656789,4111111111111111,0507,7500,,7000,7781,0412,K5X,654321,030305100509,"
         ","
         "aAb123456789012345dXe01f2,cE2Ve1234g55k10000,Y,000042,,,4111"},
        {"debit sale, link 2", 2, 1, 0, 1, "C1", "4111111111111111", "0", approval,
         "W|000001,290123256789,4111111111111111,0507,7500,,7781,0412,K5X,030305100509,000042,"
         "654321,,4111,"},
        {"debit sale with cash back, link 2", 2, 1, 0, 1, "C1", "4111111111111111", "500", approval,
         "W|000001,290123256789,4111111111111111,0507,8000,500,7781,0412,K5X,030305100509,000042,"
         "654321,,4111,"},
        {"force with an answer without separators", 1, 3, 3, 1, "C5", "4111111111111111", "0",
         "OFFLINE",
         "W|003001,290123656789,4111111111111111,0507,7500,,7000,0000,0000,,654321,030305100509,,"
         "aAb123456789012345dXe01,dE2V,Y,000042,,,4111, "},
        {"car rental, merchant 3, no show", 1, 1, 3, 4, "CN", "4111111111111111", "0",
         "000042|APPROVED|X",
         "W|003001,290123656789,4111111111111111,0507,7500,,7000,0000,0000,,654321,030305100509,,"
         "aAb123456789012345dXe01,e1234f2,Y,000042,,,4111,X"},
        {"void answer of a return", 1, 2, 1, 1, "C3", "4111111111111111", "0",
         "000042|APPROVED|0412|7781|",
         "W|143001,290123656789,4111111111111111,0507,7500,,7000,0000,0000,,654321,030305100509,,"
         "aAb123456789012345dXe01,,Y,000042,,,4111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.type, TxnType);
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStoreNum(c.industry, IndustryClass);
        Request(c.code, {c.field0, "0705", "75.00"});
        ProcStore("00", MessageBody);
        // The record shows this as "0507": the two halves change places on the way.
        ProcStore("0705", SettleExpiry);
        ProcStore("7500", RequestTotal);
        ProcStore(c.cashback, CashbackAmount);
        ProcStore("", TxnAmount2);
        ProcStore("7000", StoredSecondValue);
        ProcStore("10000", StoredPreviousTotal);
        ProcStore(Fs(c.reply), ResponseText);
        // The first six characters give the approval code and the seventh the "Y". The force with
        // "OFFLINE" as its answer shows that both come from here and not from the reply.
        ProcStore("654321Y", StoredApprovalText);
        ProcStore("A01123456789012345    X", PS2000Data);
        ProcStore("2", SummaryType);
        ProcStore("E2V", SummaryE02);
        ProcStore("123456", SummaryAmount1);
        ProcStore("03-05-2003", TxnDate);
        ProcStore("10:05:09", TxnTime);
        ProcStoreNum(4, BlockSignal);
        // The operation must append to this text; a record that replaced it would lose the details
        // already in the block.
        ProcStore("W", HostRecord);
        EXPECT_EQ(Op(18), "");
        EXPECT_EQ(Bars(ProcFetch(HostRecord)), c.record);
        EXPECT_EQ(ProcFetchNum(BlockSignal), 7);
    }
}

// The steps depend on their order, because the block number lives on between calls: it counts
// blocks, so records 3 and 5 give 1 and 2. The first block has the code A7 and no number, later
// ones A8. The last digit of the code is 1 while more blocks follow and 0 at the end of the batch,
// where SettleState is cleared too.
TEST_F(ModuleGSettlement, BlockHeadersNumberTheBlocksAfterTheFirst) {
    struct Step {
        int recordNo, batchEnd;
        const char* record;
        const char* block;
        int settleState;  // -1: left as it was
    };
    const Step steps[] = {
        {-1, 0, "|R1", "A70001|R1", -1},
        {3, 0, "|R2", "A80001|1|R2", -1},
        {5, -1, "|R3", "A80000|2|R3", 0},
    };
    // Starts the count and also overwrites HostRecord, so each step stores its record after this
    // call.
    Op(5);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.record);
        ProcStoreNum(s.recordNo, SettleRecordNo);
        ProcStoreNum(s.batchEnd, BatchEnd);
        ProcStore("7", SettleState);
        ProcStore(Fs(s.record), HostRecord);
        EXPECT_EQ(Op(19), "");
        EXPECT_EQ(Bars(ProcFetch(HostRecord)), s.block);
        EXPECT_EQ(ProcFetch(MessageBody), LeftText(s.block, 6));
        EXPECT_EQ(ProcFetchNum(SettleState), s.settleState == -1 ? 7 : s.settleState);
    }
    // The operation reads the record number but leaves it alone; it is still the 5 of the last
    // step.
    EXPECT_EQ(ProcFetchNum(SettleRecordNo), 5);

    // A new settlement starts counting again; its only block is also its
    // last.
    Op(5);
    ProcStoreNum(0, SettleRecordNo);
    ProcStoreNum(-1, BatchEnd);
    ProcStore(Fs("|R1|R2"), HostRecord);
    Op(19);
    EXPECT_EQ(Bars(ProcFetch(HostRecord)), "A70000|R1|R2");
    // BatchEnd is still set, so the code ends with 0 again, and the number is 1 and not 3 because
    // the count began anew.
    ProcStoreNum(1, SettleRecordNo);
    ProcStore(Fs("|R3"), HostRecord);
    Op(19);
    EXPECT_EQ(Bars(ProcFetch(HostRecord)), "A80000|1|R3");
}

// Operation 33 returns an empty text either way, so its effect shows only in ResponseText. An OK
// is cleared with SettleFlag 0 or 1 and kept with 2; a decline stays in place, ready to be read as
// the answer. "BATCH OK" shows that the word is also found without separators.
TEST_F(ModuleGSettlement, ClosingCheckClearsAnOkBeforeTheTrailer) {
    struct Case {
        int settleFlag;
        const char* reply;
        const char* left;
    };
    const Case cases[] = {
        {1, "000042|OK|", ""},
        {2, "000042|OK|", "000042|OK|"},
        {1, "000042|DECLINED|", "000042|DECLINED|"},
        {0, "BATCH OK", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStoreNum(c.settleFlag, SettleFlag);
        ProcStore(Fs(c.reply), ResponseText);
        EXPECT_EQ(Op(33), "");
        EXPECT_EQ(Bars(ProcFetch(ResponseText)), c.left);
    }
}

}  // namespace
