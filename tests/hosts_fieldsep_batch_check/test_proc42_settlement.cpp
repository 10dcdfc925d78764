// The settlement records of processor "T": the header with the batch's
// counts and totals, the detail of each stored transaction in its device
// and industry forms, the close, the start-over of a settlement whose
// answer was lost, and the module's own counts of the batch.
#include "core/amount_totals.h"
#include "core/dates.h"
#include "hosts/fieldsep_batch_check/proc42.h"
#include "hosts/shared/amount_widths.h"
#include "hosts_fieldsep_batch_check/test_proc42_support.h"

namespace {

using namespace nvx;
using namespace proc42_test;

// The settlement driver's header: pieces at 3 (nine characters), 12 (the
// late-header letter) and 17 (five characters, a digit first).
std::string DriverHeader(char twelfth) {
    std::string h = "ABCDEFGHIJKLMNOP3RSTU";
    h[11] = twelfth;
    return h + kFs;
}

class Proc42Settle : public Proc42Test {
  protected:
    void SetUp() override {
        Proc42Test::SetUp();
        ProcStore("03-05-2003", CurrentDate);
        ProcStoreNum('T', SettleProcessorCode);
        ProcStoreNum(1, SettleFlag);
        ProcStore(DriverHeader('L'), MessageHeader);
        ProcStoreNum(0, SerDevType);
        ProcStoreNum(1, IndustryClass);
        ProcStoreNum(1234, BatchSaleCount);
        ProcStore("-1550", TotalsNetAmount);
        ProcStoreNum(-7, TotalsCount);
        ProcStore("-250", TotalsSubAmount);
    }
    std::string Now4() {
        std::string t = "~";
        return LeftText(CompactTime(t), 4);
    }
    // One stored keyed sale, as the batch cursor loads it.
    void StoredSale() {
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(0, SettleEntry);
        ProcStoreNum(1, TxnType);
        ProcStore("C1", RequestText);
        ProcStore("4111111111111111", CardRouting);
        ProcStore("3012", SettleExpiry);
        ProcStore("03-05-2003", TxnDate);
        ProcStore("7500", RequestTotal);
        ProcStore("7000", StoredPreviousTotal);
        ProcStore("000123", SequenceNumber);
        ProcStore("654321 APPROVED", StoredApprovalText);
        ProcStore("APPROVED 654321", ResponseText);
        ProcStoreNum(0, CardParseResult);
        ProcStoreNum(-1, Amount2Field);
        ProcStoreNum(0, PurchaseCardFlag);
        ProcStore(std::string(), ReceiptBlock);
        PutField("4111111111111111", 0);
        PutField("1230", 1);
    }
};

TEST_F(Proc42Settle, HeaderRecord) {
    struct Case {
        std::string name;
        std::string setup;
        int32_t device;
        int32_t industry;
        std::string wantedStart;  // up to the date
        std::string wantedTail;   // after date and time
        int32_t blockSize;
    };
    const std::string counts =
        "234"
        "-0001550"
        "007"
        "00000250";
    const Case cases[] = {
        {"Setup60TakesTheBatchPairAt59", kSetupItem, 0, 1,
         "93" + kFs +
             "CDEFGHIJK"
             "77"
             "3RSTU"
             "70"
             "00000",
         counts + "00000000000", 550},
        {"Setup59TakesItAt49", kSetupItem.substr(0, 59), 0, 1,
         "93" + kFs +
             "CDEFGHIJK"
             "ID"
             "3RSTU"
             "70"
             "00000",
         counts + "00000000000", 550},
        {"Setup49HasNone", kSetupItem.substr(0, 49), 0, 1,
         "93" + kFs +
             "CDEFGHIJK"
             "99"
             "3RSTU"
             "70"
             "00000",
         counts + "00000000000", 550},
        {"LodgingIs96", kSetupItem, 0, 4,
         "96" + kFs +
             "CDEFGHIJK"
             "77"
             "3RSTU"
             "70"
             "00000",
         counts + "00000000000", 550},
        {"DeviceFourTakesItsPairFromTheMessage", kSetupItem, 4, 4,
         "97" + kFs +
             "04"
             "CDEFGHIJK"
             "771"
             "3RSTU"
             "70"
             "000000",
         counts + "000000000000", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.setup, MerchantIdText);
        ProcStoreNum(c.device, SerDevType);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(200, SettleBlockSize);
        const std::string record = Op(5);
        EXPECT_EQ(record, c.wantedStart + "030305" + Now4() + c.wantedTail);
        EXPECT_EQ(ProcFetch(HostRecord), record);
        EXPECT_EQ(ProcFetch(SettleHeader), record);
        EXPECT_EQ(ProcFetchNum(SettleBlockSize), c.blockSize);
    }
}

TEST_F(Proc42Settle, DetailRecords) {
    struct Case {
        std::string name;
        char twelfth = 'L';
        int32_t device = 0;
        int32_t industry = 1;
        int32_t merchant = 0;
        int32_t txnType = 1;
        std::string reply = "APPROVED 654321";
        std::string approval = "654321 APPROVED";
        std::function<void()> arrange = [] {};
        std::string wanted;  // after the working record "PREV"
    };
    const std::string lead = "93" + kFs +
                             "CDEFGHIJK"
                             "77"
                             "3RSTU";  // 19 characters of the header
    const std::string card =
        "05"
        "4111111111111111"
        "0305"
        "00007500"
        "0123";
    std::string longFixed = std::string("4050") + std::string(91, 'x');
    longFixed[65] = 'N';
    longFixed.replace(89, 2, "QQ");
    std::string shortFixed = std::string("4050") + std::string(66, 'y');
    const std::vector<Case> cases = {
        {"KeyedSale", 'L', 0, 1, 0, 1, "APPROVED 654321", "654321 APPROVED", [] {},
         lead + card + "0000" + "654321"},
        {"RefundWithoutApprovalKeepsItsBlanks", 'L', 0, 1, 0, 3, "", "", [] {},
         lead + card + "0000" + "      "},
        {"VoidIsType6WithZeroApproval", 'L', 0, 1, 0, 4, "", "654321", [] {},
         lead + "06" + card.substr(2) + "0000" + "000000"},
        {"LateHeaderShortReplyGivesTwoCharacters", 'M', 0, 1, 0, 1, "APPROVED" + kFs + "REF 42",
         "654321", [] {}, lead + card + "0000" + "654321" + "RE" + "00007000"},
        {"LateHeaderLongReplyPiece", 'M', 0, 1, 0, 1,
         "APPROVED" + kFs + "REFERENCE 0000000000042 LONG ENOUGH", "654321", [] {},
         lead + card + "0000" + "654321" + "REFERENCE 0000000000042 LONG EN" + "00007000"},
        {"LateHeaderFixedReplyWithN", 'M', 0, 1, 0, 1, longFixed, "654321", [] {},
         lead + card + "0000" + "654321" + "QQ" + "00007000"},
        {"LateHeaderShortFixedReply", 'M', 0, 1, 0, 1, shortFixed, "654321", [] {},
         lead + card + "0000" + "654321" + "yy" + "00007000"},
        {"LateHeaderIgnoredForMerchant2", 'M', 0, 1, 2, 1, "APPROVED" + kFs + "REF 0042 OK",
         "654321", [] {}, lead + card + "0000" + "654321"},
        {"FuelMerchant3Lodging", 'L', 0, 4, 3, 1, "", "654321",
         [] {
             PutField("4111111111111111<PRD>fu el", 0);
             ProcStore("ROOM12", SummaryE02);
             ProcStore("0305", SummaryAmount1);
             ProcStore("0307", SummaryAmount2);
             ProcStore("2", SummaryTotal);
             ProcStore("350", SummaryCmr);
             ProcStore("120", SummaryTax);
             test::SetKeyedText(2, 3, kSetupItem);
             ProcStoreNum(3, SettleEntry);
         },
         "96" + lead.substr(2) + card + "8841" + "654321" + BlockWithEntry('5') + kFs + "1" +
             "ROOM12    " + "1" + "0305" + "0307" + "2" + "00350" + "000120" + "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredSale();
        ProcStore(DriverHeader(c.twelfth), MessageHeader);
        ProcStoreNum(c.device, SerDevType);
        ProcStoreNum(c.industry, IndustryClass);
        Op(5);
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStoreNum(c.txnType, TxnType);
        ProcStore(c.reply, ResponseText);
        ProcStore(c.approval, StoredApprovalText);
        c.arrange();
        ProcStore("PREV", HostRecord);
        Op(18);
        EXPECT_EQ(ProcFetch(HostRecord), "PREV" + c.wanted);
    }
}

// Device type 4: the detail replaces the working record and carries the
// card as it was read, the receipt and the merchant piece.
TEST_F(Proc42Settle, DeviceFourDetailReplacesTheRecord) {
    struct Case {
        std::string name;
        int32_t merchant;
        int32_t parse;
        int32_t track1;
        std::string receipt;
        std::string wantedCard;  // card character, then what follows the amount
        std::string wantedTail;  // after the merchant piece
    };
    const std::string keyed = "4111111111111111 3012";
    const Case cases[] = {
        {"KeyedMerchant2WritesTheCardTwice", 2, 0, 0, "", "8",
         "00007500"
         "0123"
         "4"
         "00"
         "00" +
             keyed + kFs + kIdPiece1 + "00" + keyed},
        {"SwipedTrack1Merchant0", 0, -1, -1, "RCPT", "1",
         "00007500"
         "0123"
         "3"
         "00"
         "99B4111111111111111^DOE/JOHN^3012" +
             kFs + BlockWithEntry('5')},
        {"SwipedTrack2Merchant0", 0, -1, 0, "", "2",
         "00007500"
         "0123"
         "4"
         "00"
         "004111111111111111=3012" +
             kFs + BlockWithEntry('5')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredSale();
        ProcStoreNum(4, SerDevType);
        Op(5);
        const std::string header = ProcFetch(SettleHeader);
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStoreNum(c.merchant, SettleEntry);
        test::SetKeyedText(2, c.merchant, kSetupItem);
        ProcStoreNum(c.parse, CardParseResult);
        ProcStoreNum(c.track1, Track1Present);
        ProcStore("B4111 111111111111^DOE/JOHN^3012", Track1Text);
        ProcStore("4111111111111111=3012", Track2Text);
        ProcStore(c.receipt, ReceiptBlock);
        ProcStore("PREV", HostRecord);
        Op(18);
        const std::string wanted = LeftText(header, 22) + "05" + c.wantedCard + c.wantedTail +
                                   std::string(6, '\x1c') + c.receipt + kFs + "654321" + kFs +
                                   "0305" + kFs + kFs;
        EXPECT_EQ(ProcFetch(HostRecord), wanted);
    }
}

TEST_F(Proc42Settle, CloseTakesTheBatchNumberAndSendsTheHeaderOrTheEnd) {
    ProcStore("HEADER", SettleHeader);
    ProcStore("000042", NextBatchNumber);
    ProcStoreNum(-1, SettleRecordNo);
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStore("1", SettleState);
    ProcStore("", HostRecord);
    EXPECT_EQ(Op(19), "");
    EXPECT_EQ(ProcFetchNum(SettleRecordNo), 42);
    EXPECT_EQ(ProcFetch(HostRecord), "HEADER");
    EXPECT_EQ(ProcFetchNum(SettleState), 0);

    ProcStoreNum(0, SettleTextEmpty);
    ProcStore("DETAILS", HostRecord);
    ProcStore("", MessageBody);
    EXPECT_EQ(Op(19), "");
    EXPECT_EQ(ProcFetchNum(SettleRecordNo), 42);
    EXPECT_EQ(ProcFetch(HostRecord), "DETAILS");
    EXPECT_EQ(ProcFetch(MessageBody), "10");
}

// A lost or refused answer starts the settlement over three times in a row;
// the fourth time the settlement ends with "NO ANSWER". Any answer that is
// kept resets the count.
TEST_F(Proc42Settle, LostAnswersStartOverThreeTimes) {
    struct Step {
        std::string reply;
        int32_t settleFlag;
        int32_t state;
        std::string result;
        std::string replyAfter;
    };
    const Step steps[] = {
        {"", 1, 0, "1", ""}, {"ZX HOST BUSY", 1, 0, "1", ""},
        {"", 1, 0, "1", ""}, {"", 1, 0, "", "NO ANSWER"},
        {"", 1, 0, "1", ""}, {"ZX AFTER TRAILER", 2, 0, "", "ZX AFTER TRAILER"},
        {"", 1, 0, "1", ""}, {"", 1, 1, "", ""},
        {"", 1, 0, "1", ""}, {"", 1, 0, "1", ""},
        {"", 1, 0, "1", ""}, {"", 1, 0, "", "NO ANSWER"},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(++n);
        ProcStore(s.reply, ResponseText);
        ProcStoreNum(s.settleFlag, SettleFlag);
        ProcStoreNum(s.state, SettleState);
        EXPECT_EQ(Op(33), s.result);
        EXPECT_EQ(ProcFetch(ResponseText), s.replyAfter);
    }
}

// The detail's amounts that no request reaches beyond their places: the
// restaurant detail's amount (the request's own eight places hold it) and
// second amount (the amount to settle, of which it is part, is refused
// first), the lodging detail's tax (a third merchant's lodging sale; it
// goes as keyed, its decimal point in the six places) and the amount behind
// a late header's reply piece (the amount to settle, or the amount
// approved, which a sale settles for unless its cash back is taken off).
// Each is among the amounts the settlement reads ahead, with the figure the
// detail carries: the widest goes with every place taken, one cent more
// does not fit.
TEST_F(Proc42Settle, DetailAmountsTheSettlementReadsAhead) {
    struct Case {
        const hostrec::AmountField& place;
        char twelfth;
        int32_t industry;
        int32_t merchant;
        std::function<void(const std::string&)> amount;
        std::string widest;
        std::string beyond;
        std::function<std::string(const std::string&)> tail;  // of the widest detail
    };
    auto lodging = [](const std::string& tax) {
        ProcStore("ROOM12", SummaryE02);
        ProcStore("0305", SummaryAmount1);
        ProcStore("0307", SummaryAmount2);
        ProcStore("2", SummaryTotal);
        ProcStore("350", SummaryCmr);
        ProcStore(tax, SummaryTax);
    };
    const Case cases[] = {
        {proc42::kReplyAmount, 'M', 1, 0,
         [](const std::string& a) {
             ProcStore("APPROVED" + kFs + "REF 42", ResponseText);
             ProcStore(a, StoredPreviousTotal);
         },
         "99999999", "100000000", [](const std::string& a) { return "654321RE" + a; }},
        {proc42::kDetailTotal, 'L', 3, 3, [](const std::string& a) { ProcStore(a, TxnAmount); },
         "99999999", "100000000",
         [](const std::string& a) {
             return kFs + "2R" + a + "00000000" + "00000250" + "00000000";
         }},
        {proc42::kDetailSecond, 'L', 3, 3, [](const std::string& a) { ProcStore(a, TxnAmount2); },
         "99999999", "100000000",
         [](const std::string& a) {
             return kFs + "2R" + "00007500" + "00000000" + a + "00000000";
         }},
        {proc42::kDetailTax, 'L', 4, 3, lodging, "999.99", "1000.00",
         [](const std::string& a) {
             return kFs + "1" + "ROOM12    " + "1" + "0305" + "0307" + "2" + "00350" + a + "1";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place.field);
        for (const std::string& amount : {c.widest, c.beyond}) {
            StoredSale();
            ProcStore("7500", TxnAmount);
            ProcStore("250", TxnAmount2);
            ProcStore(DriverHeader(c.twelfth), MessageHeader);
            ProcStoreNum(c.industry, IndustryClass);
            Op(5);
            ProcStoreNum(c.merchant, MerchantIndex);
            ProcStoreNum(c.merchant, SettleEntry);
            test::SetKeyedText(2, c.merchant, kSetupItem);
            c.amount(amount);
            std::string read;
            for (const hostrec::RecordAmount& a : proc42::DetailAmounts())
                if (a.place == c.place) read = a.amount();
            EXPECT_EQ(read, amount);
            EXPECT_EQ(hostrec::TooWide(c.place, read).empty(), amount == c.widest) << read;
            if (amount != c.widest) continue;
            ProcStore(std::string(), HostRecord);
            Op(18);
            const std::string tail = c.tail(amount);
            EXPECT_EQ(RightText(ProcFetch(HostRecord), TextLength(tail)), tail);
        }
    }
}

// The module's counts: sales of the codes 1, 5, T, O, A, N and 2, returns
// of 3, R and F, in both groups of the key list.
TEST_F(Proc42Settle, BatchCountsOfBothGroups) {
    const std::string group0 = "ABCDEFGHIJKLMNOPQRS";
    const std::string group1 = "abcdefghijklmnopqrs";
    ProcStore(group0 + group1, TotalsKeyTable);
    for (int32_t pos = 1; pos <= 19; ++pos) {
        std::string one = std::to_string(pos);
        AmountTotals(kAddTotal, 20, group0[static_cast<size_t>(pos - 1)], one);
        std::string hundred = std::to_string(100 * pos);
        AmountTotals(kAddTotal, 20, group1[static_cast<size_t>(pos - 1)], hundred);
    }
    ProcStore("999", BatchSaleCount);
    ProcStore("999", TotalsCount);
    Op(38);
    EXPECT_EQ(ProcFetchNum(BatchSaleCount), (1 + 5 + 9 + 10 + 11 + 13 + 2) * 101);
    EXPECT_EQ(ProcFetchNum(TotalsCount), (3 + 8 + 17) * 101);
}

}  // namespace
