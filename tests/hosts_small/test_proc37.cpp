// Processor "O": the "RQ"/"CR" request record, the address block, the reply
// code at 3-4, the training reply, the framing with the terminal item, and
// the batch counts and "BC" record of the batch close.
#include "core/amount_totals.h"
#include "core/text_services.h"
#include "small_fs_support.h"

namespace {

using namespace nvx;
using small_fs_test::kFs;

// Checks processor "O" from the opening of a request to the close of a batch, through numbered
// operations on the shared store. FirstCall and Field prepare the store for operation 1 and return
// the field text it leaves, so single steps of the record can be checked apart from the whole
// keyed sale. Training replies are fed back into the verdict and result operations, which ties
// both sides to one layout. The batch tests cover the counts, the record made from them and the
// figures too large for it.
class RqModule : public small_fs_test::SmallFsTest {
  protected:
    void SetUp() override {
        UseProcessor('O');
        ProcStore("000017", TraceNumber);
    }
    // Puts the stored text in field 4, just past the field count of 3, and selects the opening
    // call with field index -1. BODY is a filler: the returned text shows that the opening call
    // replaced it.
    std::string FirstCall(int32_t resend, const std::string& stored) {
        ProcStoreNum(resend, ResendRecord);
        ProcStoreNum(3, FieldCount);
        PutField(stored, 4);
        ProcStoreNum(-1, FieldIndex);
        ProcStore("BODY", FieldText);
        Op(1);
        return ProcFetch(FieldText);
    }
    // Runs operation 1 for one field. The index is set to 0 again each time because a call can
    // change it, as kind 7 does by leaving 99.
    std::string Field(int32_t kind, const std::string& text) {
        ProcStoreNum(0, FieldIndex);
        ProcStoreNum(kind, FieldKind);
        ProcStore(text, FieldText);
        Op(1);
        return ProcFetch(FieldText);
    }
};

TEST_F(RqModule, FirstCallOpensTheRecord) {
    EXPECT_EQ(FirstCall(0, ""), "RQ" + kFs + "000017");
    // A resend names the earlier request by the last six characters of the stored text, here
    // 004711. The first four characters do not count, so "ABCD" alone gives an empty reference,
    // not a piece of itself.
    EXPECT_EQ(FirstCall(-1, "ABCDSEQ 004711"), "CR" + kFs + "004711" + kFs + "000017");
    EXPECT_EQ(FirstCall(-1, "ABCD1234567 S 120030"), "CR" + kFs + "120030" + kFs + "000017");
    EXPECT_EQ(FirstCall(-1, "ABCD"), "CR" + kFs + kFs + "000017");
}

TEST_F(RqModule, ExpiryAndAddressFields) {
    EXPECT_EQ(Field(2, "1205"), "0512");
    EXPECT_EQ(ProcFetch(HostRecordTail), "=");
    // Kind 6 has nine places, filled with blanks on the left; a longer text keeps its right end,
    // so "1234 MAIN STREET" becomes "IN STREET".
    EXPECT_EQ(Field(6, "42"), "       42");
    EXPECT_EQ(Field(6, "1234 MAIN STREET"), "IN STREET");
    ProcStoreNum(2, IndustryClass);
    ProcStore("RECORDxxABCDEFGHIJK", HostRecord);
    // The address block takes back what the record already holds: eleven characters come off its
    // end and the last nine, CDEFGHIJK, are placed behind the five-place "  123". Four blanks and
    // an FS end the block.
    EXPECT_EQ(Field(7, "123"), "A  123CDEFGHIJK    " + kFs);
    EXPECT_EQ(ProcFetch(HostRecord), "RECORDxx");
    EXPECT_EQ(ProcFetchNum(FieldIndex), 99);
    ProcStoreNum(1, IndustryClass);
    ProcStore("RECORDxxABCDEFGHIJK", HostRecord);
    // Industry class 1 opens the block with Z and sends five blanks in place of 123.
    EXPECT_EQ(Field(7, "123"), "Z     CDEFGHIJK    " + kFs);
    ProcStoreNum(3, IndustryClass);
    ProcStore("RECORDxxABCDEFGHIJK", HostRecord);
    // Industry class 3 passes the value through unchanged, yet the eleven characters still come
    // off the record.
    EXPECT_EQ(Field(7, "123"), "123");
    EXPECT_EQ(ProcFetch(HostRecord), "RECORDxx");
}

TEST_F(RqModule, WholeKeyedSale) {
    ProcStore("000018", SequenceNumber);
    ProcStoreNum(3, MerchantIndex);
    // The expiry joins the account behind "=" as 3012, and the amount stays in whole cents as
    // 1250. The twelve digits after SALE are the clock as year, month, day and time: 5 March 2003,
    // 10:05:09.
    const std::string record = KeyedSale("SALE", "1250");
    EXPECT_EQ(record, "RQ" + kFs + "000017" + kFs + "4111111111111111=3012" + kFs + kFs + "1250" +
                          kFs + "000" + kFs + "SALE" + kFs + "030305100509" + kFs + "2" + kFs +
                          kFs + kFs + kFs + kFs + kFs + "C  " + kFs + "000017" + kFs + kFs);
}

TEST_F(RqModule, ProductValueOfLargeMerchants) {
    struct Case {
        std::string value;
        std::string sent;
    };
    // Leading blanks are dropped and a bare number gets a P, so "  55" is sent as P55. Values that
    // already open with a letter, M77 and I1, stay as they are, and an empty value leaves its
    // place empty without a lone P.
    const Case cases[] = {{"  55", "P55"}, {"M77", "M77"}, {"", ""}, {"I1", "I1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ProcStoreNum(7, MerchantIndex);
        ProcStore("ACT EXP AMT PR6 ", FieldTagCells);
        test::LayOutRequest({{"4111111111111111", 1, "ACT"},
                             {"3012", 2, "EXP"},
                             {"1250", 3, "AMT"},
                             {c.value, 99, "PR6"}});
        // The amount field brings the rest of the block with it, so the product value is looked
        // for in the text returned for kind 3.
        const std::string block = Field(3, "1250");
        EXPECT_NE(block.find(kFs + kFs + kFs + c.sent + kFs + "C  "), std::string::npos) << block;
    }
}

TEST_F(RqModule, VerdictResultAndTraining) {
    // Only places 3 and 4 matter: 01 approves, 10 refuses, and a reply ending before them refuses
    // as well.
    EXPECT_EQ(Reply(2, "AB012345"), "-1");
    EXPECT_EQ(Reply(2, "AB10"), " 0");
    EXPECT_EQ(Reply(2, "AB"), " 0");
    // For code 01 the result joins places 6 to 11 with places 15 to 20. Code 03 gives the six
    // characters from place 14, JKLMNO, and code 99 returns the whole reply.
    EXPECT_EQ(Reply(3, "XX01 123456XXX654321"), "123456654321");
    EXPECT_EQ(Reply(3, "XX03" + std::string("ABCDEFGHIJKLMNOPQRST")), "JKLMNO");
    EXPECT_EQ(Reply(3, "XX99REJECT"), "XX99REJECT");
    ProcStoreNum(-1, AuthAnswerSwitch);
    ProcStore("DECLINED", AnswerText);
    ProcStoreNum(0, AuthOK);
    EXPECT_EQ(Op(4), "RS10DECLINED");
    ProcStore("123456", AnswerText);
    ProcStoreNum(-1, AuthOK);
    // The added 921 seconds move the clock from 10:05:09 to 10:20:30, so the time in the training
    // reply cannot be mistaken for the starting one.
    clock.SetWall(1046858709 + 15 * 60 + 21);  // 10:20:30
    const std::string training = Op(4);
    EXPECT_EQ(training, "RS01A123456 S 102030");
    // The host's whole reply: the answer generator puts nothing before it.
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    EXPECT_EQ(Reply(2, training), "-1");
    // The generated reply has to put its code and time where operation 3 reads them, at places 6
    // and 15.
    EXPECT_EQ(Reply(3, training), "123456102030");
    ProcStoreNum(0, AuthAnswerSwitch);
    ProcStoreNum(-1, StatusCommand);
    EXPECT_EQ(Op(4), MessageText(693) + "99999999");
}

TEST_F(RqModule, FramingPutsTheTerminalItemFirst) {
    HostItem("TERM01");
    ProcStore("RQ" + kFs + "1", HostRecord);
    EXPECT_EQ(Op(23), "-2");
    // The item is filled with blanks to 21 places before the FS.
    EXPECT_EQ(ProcFetch(HostRecord), "TERM01" + std::string(15, ' ') + kFs + "RQ" + kFs + "1");
    // Operation 20 must leave the framed record alone; the item may not be put in front twice.
    Op(20);
    EXPECT_EQ(ProcFetch(HostRecord), "TERM01" + std::string(15, ' ') + kFs + "RQ" + kFs + "1");
}

TEST_F(RqModule, BatchCloseRecord) {
    ProcStore("41", SequenceNumber);
    ProcStore("2", TotalsCount);
    ProcStore("10", BatchSaleCount);
    ProcStore("1500", TotalsSubAmount);
    ProcStore("9000", TotalsNetAmount);
    ProcStore("-7500", BatchTotalAmount);
    // Sequence 41 appears as 42 near the front and as 40 at the end. The count 0012 is 2 plus 10,
    // and the minus sign of the total stands before its eight digits rather than using one of
    // them.
    const std::string expected = "BC" + kFs + "000042" + kFs + "030305100509" + kFs + kFs + kFs +
                                 "0002" + kFs + "00001500" + kFs + "0010" + kFs + "00009000" + kFs +
                                 "0000" + kFs + "00000000" + kFs + "0012" + kFs + "-00007500" +
                                 kFs + "NORVALE2.51" + kFs + "000040" + kFs;
    EXPECT_EQ(Op(5), expected);
    EXPECT_EQ(ProcFetch(HostRecord), expected);
    EXPECT_EQ(ProcFetch(SettleHeader), expected);
    // A negative count is written without its sign, and 0013 adds it to the 10 sales still stored
    // from above.
    ProcStore("-3", TotalsCount);
    ProcStore("0", SequenceNumber);
    const std::string other = Op(5);
    EXPECT_EQ(MidText(other, 4, 6), "000001");
    EXPECT_NE(other.find(kFs + "0003" + kFs), std::string::npos);
    EXPECT_NE(other.find(kFs + "0013" + kFs), std::string::npos);
    // Sequence 0 less one is -1, and here the sign does take one of the six places.
    EXPECT_EQ(RightText(other, 8), kFs + "-00001" + kFs);
}

// The batch close has eight places for each amount and four for each
// count: the largest figures are written as they are; one cent or one sale
// more leaves no record to send (the settlement is refused before anything
// goes out).
TEST_F(RqModule, BatchCloseFiguresThatDoNotFitAreNotSent) {
    // The total and the summed count are limited too, not just their parts: in "both counts" 5000
    // fits twice but 10000 does not, and in "batch total" only the total has nine digits.
    const struct {
        const char* name;
        const char* sub;
        const char* net;
        const char* total;
        const char* sales;
        const char* returns;
        bool sent;
    } cases[] = {
        {"largest", "99999999", "99999999", "-99999999", "4999", "4999", true},
        {"sales amount", "0", "100000000", "100000000", "1", "0", false},
        {"returns amount", "100000000", "0", "-100000000", "0", "1", false},
        {"batch total", "0", "99999999", "-100000000", "1", "0", false},
        {"sales count", "0", "100", "100", "10000", "0", false},
        {"both counts", "100", "100", "0", "5000", "5000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore("41", SequenceNumber);
        ProcStore(c.returns, TotalsCount);
        ProcStore(c.sales, BatchSaleCount);
        ProcStore(c.sub, TotalsSubAmount);
        ProcStore(c.net, TotalsNetAmount);
        ProcStore(c.total, BatchTotalAmount);
        // KEPT marks both slots, so a refused close can be shown to leave them untouched rather
        // than cleared.
        ProcStore("KEPT", HostRecord);
        ProcStore("KEPT", SettleHeader);
        const std::string record = Op(5);
        if (c.sent) {
            EXPECT_NE(record.find(kFs + "99999999" + kFs + "4999" + kFs + "99999999" + kFs),
                      std::string::npos)
                << record;
            EXPECT_NE(record.find(kFs + "9998" + kFs + "-99999999" + kFs), std::string::npos)
                << record;
        } else {
            EXPECT_EQ(record, "");
            EXPECT_EQ(ProcFetch(HostRecord), "KEPT");
            EXPECT_EQ(ProcFetch(SettleHeader), "KEPT");
        }
    }
}

TEST_F(RqModule, BatchCountsAndControlSlots) {
    const std::string letters = "1234567RTOA8NSVIFGP";
    // One character per request code: the running totals keep each code's
    // count under its character; here the codes are the letters themselves.
    const std::string codes = letters + std::string("abcdefghijklmnopq") + "rs";
    ProcStore(codes, TotalsKeyTable);
    std::string t;
    // The totals are started afresh before counts are added.
    AmountTotals(-1, 0, 0, t);
    for (char c : std::string("15TOAN2")) {  // positions 1 5 9 10 11 13 2: count a
        t = "1";
        AmountTotals(1, 20, c, t);
    }
    for (char c : std::string("3RF")) {  // positions 3 8 17: count b
        t = "2";
        AmountTotals(1, 20, c, t);
    }
    t = "4";
    AmountTotals(1, 20, 'a', t);  // second half position 1
    t = "9";
    AmountTotals(1, 20, '4', t);  // position 4: not counted
    // Seven codes with 1 each and the 4 under "a" make 11 sales; three codes with 2 each make 6.
    // The 9 under "4" would show at once if that position were counted.
    Op(38);
    EXPECT_EQ(ProcFetch(BatchSaleCount), "11");
    EXPECT_EQ(ProcFetch(TotalsCount), "6");
    Op(19);
    EXPECT_EQ(ProcFetchNum(SettleState), 0);
    Op(32);
    EXPECT_EQ(ProcFetchNum(CaptureMode), -1);
    // A value other than 0 is stored first, so the 0 read afterwards must come from operation 36.
    ProcStoreNum(5, SessionEndDecision);
    Op(36);
    EXPECT_EQ(ProcFetchNum(SessionEndDecision), 0);
}

}  // namespace
