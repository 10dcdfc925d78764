// Processor "x": the record's front part, the amount field and the closing
// zeros as the exchange's own field loop builds them, the verdict and the
// approval code out of the reply, and the two groups of batch totals behind
// the settlement request.
#include "core/amount_totals.h"
#include "core/keyed_setup_texts.h"
#include "core/text_services.h"
#include "small_fs_support.h"

namespace {

using namespace nvx;
using small_fs_test::kFs;

class Proc78Module : public small_fs_test::SmallFsTest {
  protected:
    void SetUp() override { UseProcessor('x'); }
};

// The front part: template (with its dial-link marks), status digit, the
// batch reference's last two characters, the sequence less one and the
// sequence's last three digits; then the keyed fields.
TEST_F(Proc78Module, FrontPartAndFieldsOfAKeyedSale) {
    struct Case {
        const char* name;
        int32_t link;
        int32_t avs;
        int32_t line;
        int32_t close;
        std::string record;
    };
    // In both rows "07" ends BATCH07, and 016 and 017 are the sequence less one and the sequence
    // itself. The TCP record goes straight on to the amount, without card number or expiry. The
    // dial record carries both, with expiry and amount run together as 12307500, and two more
    // separators before the closing "0P" and its eleven zeros.
    const Case cases[] = {
        {"tcp", 3, 0, 0, 0,
         "0100"
         "0"
         "07"
         "016"
         "017"
         "7500" +
             kFs + "0P" + std::string(11, '0') + kFs},
        {"dial keyed", 1, 0, 0, 1,
         "0200"
         "1"
         "07"
         "016"
         "017"
         "4111111111111111" +
             kFs +
             "1230"
             "7500" +
             kFs + kFs + kFs + "0P" + std::string(11, '0') + kFs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.line, KeepLineOpenFlag);
        ProcStoreNum(c.close, HostCloseMode);
        ProcStore("BATCH07", SettleBatchRef);
        EXPECT_EQ(KeyedSale("0100"), c.record);
    }
}

// Two marks meet here: the dial link turns 0100 into 0200, as in the dial row above, and the
// address request puts "A" over the first character, giving A200. Only four characters are
// compared because the rest of the front part follows them.
TEST_F(Proc78Module, DialLinkMarksTheTemplate) {
    ProcStoreNum(1, LinkMode);
    ProcStoreNum(-1, AvsRequested);
    ProcStore("0100", MessageBody);
    ProcStore("0100", FieldText);
    ProcStoreNum(-1, FieldIndex);
    Op(1);
    EXPECT_EQ(LeftText(ProcFetch(FieldText), 4), "A200");
}

// Although the link is 1, the template stays 0100. The place of the sequence's own digits holds
// 000, and the 123 behind it matches characters 2 to 4 of the stored reply X123456. Expiry and
// amount do not appear, and "0P" follows the card number directly.
TEST_F(Proc78Module, AReturnGoesWithItsFirstFieldAndNoFsBeforeTheZeros) {
    ProcStoreNum(1, LinkMode);
    ProcStoreNum(5, TxnType);
    ProcStore("X123456", ResponseText);
    ProcStore("BATCH07", SettleBatchRef);
    EXPECT_EQ(KeyedSale("0100"),
              "0100"
              "0"
              "07"
              "016"
              "000"
              "123" +
                  kFs +
                  "4111111111111111"
                  "0P" +
                  std::string(11, '0') + kFs);
}

TEST_F(Proc78Module, VerdictAndResultText) {
    struct Case {
        int32_t link;
        int32_t approved;
        std::string reply;
        std::string verdict;
        std::string result;
    };
    const std::string head = "ABCDEFGHIJKLMN0";  // 15 characters, "0" at 15
    // The verdict is -1 only with "0" at position 15, so "SHORT" gets " 0" and comes back whole.
    // Without approval, a reply with that "0" yields the text from position 16 to the first
    // separator, or nothing if there is none. With approval the code comes from the third piece:
    // 654321, or the last six characters of XX1234567890.
    const Case cases[] = {
        {1, -1, head + "0123456789", "-1", "6789"},
        {3, 0, head + "DECLINED" + kFs + "X" + kFs + "Y" + kFs, "-1", "DECLINED"},
        {3, -1, head + "APPROVED" + kFs + "DATA" + kFs + "654321" + kFs, "-1", "654321"},
        {1, -1, head + "APPROVED" + kFs + kFs + "XX1234567890" + kFs, "-1", "567890"},
        {3, 0, "ABCDEFGHIJKLMN1", " 0", "ABCDEFGHIJKLMN1"},
        {3, 0, "SHORT", " 0", "SHORT"},
        {3, 0, head + "NO SEPARATOR", "-1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStoreNum(c.link, LinkMode);
        EXPECT_EQ(Reply(2, c.reply), c.verdict);
        // Set by hand after the verdict, so op 3 follows the row's value: the DECLINED row has
        // verdict -1 but runs as not approved.
        ProcStoreNum(c.approved, AuthOK);
        EXPECT_EQ(Reply(3, c.reply), c.result);
        // Op 3 also leaves the length of its result here, for example 8 for DECLINED and 0 for an
        // empty text.
        EXPECT_EQ(ProcFetchNum(AVSPositionStore), TextLength(c.result));
    }
}

TEST_F(Proc78Module, SmallOperations) {
    EXPECT_EQ(Op(23), "-1");
    EXPECT_EQ(Op(20), "");
    // Op 20 gives "~" only once the transaction type is 5; the call before it returned nothing.
    ProcStoreNum(5, TxnType);
    EXPECT_EQ(Op(20), "~");
    Op(13);
    EXPECT_EQ(ProcFetchNum(ResultStatus), 2);
    EXPECT_EQ(Op(7), "");
}

TEST_F(Proc78Module, BatchTotalsInTwoGroups) {
    // Kinds "a" (position 1) and "c" (position 3) of the first half; the
    // second half's position 1 is "A".
    const std::string list = std::string("abcdefghijklmnopq") + "ABCDEFGHIJKLMNOPQ";
    ProcStore(list, TotalsKeyTable);
    std::string empty;
    // With nothing entered yet, op 38 must still write all eight values as zeros, joined by seven
    // separators.
    AmountTotals(-1, 0, 0, empty);
    EXPECT_EQ(Op(38), "0");
    EXPECT_EQ(ProcFetch(BatchTotalsText), "0" + kFs + "0" + kFs + "0" + kFs + "0" + kFs + "0" +
                                              kFs + "0" + kFs + "0" + kFs + "0");
    std::string t = "2500";
    // For each key, offset 0 takes the amount and offset 20 the count, while the totals text gives
    // the count first: 2500 and 1 come out as 1, then 2500.
    AmountTotals(1, 0, 'a', t);
    t = "1";
    AmountTotals(1, 20, 'a', t);
    t = "2000";
    AmountTotals(1, 0, 'c', t);
    t = "2";
    AmountTotals(1, 20, 'c', t);
    t = "300";
    AmountTotals(1, 0, 'A', t);
    t = "1";
    AmountTotals(1, 20, 'A', t);
    EXPECT_EQ(Op(38), "0");
    // Kind "c" was entered as 2 and 2000 but is reported as -2 and -2000. The upper-case pair
    // follows the two lower-case ones, and the last pair, with no entry, stays 0.
    EXPECT_EQ(ProcFetch(BatchTotalsText), "1" + kFs + "2500" + kFs + "-2" + kFs + "-2000" + kFs +
                                              "1" + kFs + "300" + kFs + "0" + kFs + "0");
}

TEST_F(Proc78Module, SettlementRequest) {
    ProcStoreNum(2, SettleEntry);
    ProcStore("XHDR01", ResultText);
    KeyedText(-4, 2);
    ProcStore("000041", SequenceNumber);
    ProcStore("BATCH07", SettleBatchRef);
    // Stored directly in the form op 38 builds, so this test does not depend on that operation.
    // The text has no separator at its end; op 5 adds the one before MERCH1.
    ProcStore(
        "1" + kFs + "2500" + kFs + "0" + kFs + "0" + kFs + "0" + kFs + "0" + kFs + "0" + kFs + "0",
        BatchTotalsText);
    // Only the first six characters, MERCH1, close the request.
    ProcStore("MERCH1TERM0042", MerchantIdText);
    const std::string expected =
        "XHDR01"
        "C10"
        "041"
        "000"
        "07"
        "1" +
        kFs + "2500" + kFs + "0" + kFs + "0" + kFs + "0" + kFs + "0" + kFs + "0" + kFs + "0" + kFs +
        "MERCH1";
    EXPECT_EQ(Op(5), expected);
    // The returned request must also be left in both stores, character for character.
    EXPECT_EQ(ProcFetch(HostRecord), expected);
    EXPECT_EQ(ProcFetch(SettleHeader), expected);
}

}  // namespace
