// Processor "N": the AP-reply host's request ("#" before the address-check
// fields, no FS at the end), its verdicts and approval codes, the training
// reply with its day-of-year group, the status letter and the settlement
// header and details.
#include "small_fs_support.h"

namespace {

using namespace nvx;
using small_fs_test::kFs;

// Checks processor "N" by running numbered operations against the shared store and comparing what
// they return or leave there. Op runs an operation on the store as it stands, while Reply hands
// the operation a host reply to read. Request and settlement records are compared whole, so a
// misplaced separator fails a test as surely as a wrong value. Values stay in the store between
// calls, which makes the order of the ProcStore lines within a test part of its meaning.
class ApModule : public small_fs_test::SmallFsTest {
  protected:
    void SetUp() override { UseProcessor('N'); }
};

TEST_F(ApModule, SaleWithAddressCheck) {
    ProcStore("10", MessageBody);
    ProcStoreNum(-1, AvsRequested);
    ProcStore("ACT EXP AMT ZIP STR ", FieldTagCells);
    test::LayOutRequest({{"4111111111111111", 1, "ACT"},
                         {"3012", 2, "EXP"},
                         {"1250", 3, "AMT"},
                         {"55401", 6, "ZIP"},
                         {"12 MAIN", 7, "STR"}});
    ProcStore("1250", TxnAmount);
    ProcStoreNum(-1, AddressCheck);
    // FS divides the record up to the amount; from there "#" opens the ZIP and the street, and one
    // FS follows the street. The cell 3012 goes out with its halves swapped as 1230, and 1250 as
    // 12.50.
    EXPECT_EQ(test::AssembledRecord(),
              "10" + kFs + "4111111111111111" + kFs + "1230" + kFs + "12.50#55401#12 MAIN" + kFs);
}

TEST_F(ApModule, LargeMerchantsSendTheTemplateWithALeadingZero) {
    ProcStoreNum(7, MerchantIndex);
    // Merchant index 7 turns the template 10 into 00. The amount 5 is filled up to 0.05, keeping
    // the zero before the decimal sign.
    EXPECT_EQ(KeyedSale("10", "5"),
              "00" + kFs + "4111111111111111" + kFs + "1230" + kFs + "0.05" + kFs);
}

// The closing call takes a final FS off the record, so that the exchange's
// own separator behind it is the only one.
TEST_F(ApModule, ClosingCallRemovesAFinalSeparator) {
    // Field index -2 selects the closing call of operation 1.
    ProcStoreNum(-2, FieldIndex);
    ProcStore("10" + kFs + "ABC" + kFs, HostRecord);
    Op(1);
    EXPECT_EQ(ProcFetch(HostRecord), "10" + kFs + "ABC");
    // A second closing call must change nothing: only a separator may come off, not the last
    // character of ABC.
    Op(1);
    EXPECT_EQ(ProcFetch(HostRecord), "10" + kFs + "ABC");
}

TEST_F(ApModule, VerdictsAndApprovalCodes) {
    struct Case {
        std::string reply;
        std::string verdict;
        std::string result;
    };
    // "AP" alone does not approve: "AP DUP 123456" is refused, and its result is the six places
    // behind "AP", " DUP 1". "APPROVED 654321" yields the number, not "PROVED", and a short code
    // such as 12 is filled with blanks to six places. Replies that do not open with "AP" come back
    // whole, the empty one included.
    const Case cases[] = {
        {"AP123456", "-1", "123456"},
        {"AP DUP 123456", " 0", " DUP 1"},
        {"RE", " 0", "RE"},
        {"REFER TO ISSUER", " 0", "REFER TO ISSUER"},
        {"DECLINE", " 0", "DECLINE"},
        {"AP123456XYZ", "-1", "123456"},
        {"AP12", "-1", "12    "},
        {"DECLINED", " 0", "DECLINED"},
        {"APPROVED 654321", "-1", "654321"},
        {"", " 0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(Reply(2, c.reply), c.verdict);
        EXPECT_EQ(Reply(3, c.reply), c.result);
        EXPECT_EQ(ProcFetchNum(AVSPositionStore), 14);
    }
}

TEST_F(ApModule, TrainingReplyAndStatusOperations) {
    clock.SetWall(1041760800);  // 5 January 2003
    ProcStoreNum(-1, AuthAnswerSwitch);
    ProcStoreNum(-1, AuthOK);
    ProcStore("654321", AnswerText);
    ProcStore("C5", RequestText);
    EXPECT_EQ(Op(4), "AP654321" + kFs + "TXX");
    // The request code picks the last group: C5 gets the fixed TXX, while C1 gets the day of the
    // year in three digits, 005 for 5 January.
    ProcStore("C1", RequestText);
    EXPECT_EQ(Op(4), "AP654321" + kFs + "005");
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);  // the host's whole reply
    // With the answer switch off, operation 4 supplies no training reply, even though the approval
    // text is still stored.
    ProcStoreNum(0, AuthAnswerSwitch);
    EXPECT_EQ(Op(4), "");
    // The leading blank decides here: the same text without it gives an empty result.
    EXPECT_EQ(Reply(14, " STATUS TEXT"), "-1");
    EXPECT_EQ(Reply(14, "STATUS TEXT"), "");
    EXPECT_EQ(Op(15), "120");
}

TEST_F(ApModule, StatusLetter) {
    struct Case {
        int32_t settle, link, parse, track1;
        std::string letter;
    };
    // The letter is a character code built from the flags. With link 1, a parse result of -1 moves
    // "@" (64) up by one to "A" (65); the settle flag alone turns "@" into "l".
    const Case cases[] = {
        {1, 1, 0, 0, "l"}, {0, 1, 0, 0, "@"}, {0, 1, -1, 0, "A"}, {0, 3, -1, -1, "W"}};
    for (const Case& c : cases) {
        ProcStoreNum(c.settle, SettleFlag);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.parse, CardParseResult);
        ProcStoreNum(c.track1, Track1Present);
        EXPECT_EQ(Op(23), c.letter);
    }
}

TEST_F(ApModule, ACardNamedJSendsTheTemplateWithALeadingZero) {
    ProcStore("10", MessageBody);
    ProcStore("JCB", CardName);
    Op(34);
    EXPECT_EQ(ProcFetch(MessageBody), "00");
    // Operation 34 has overwritten the template with 00, so it is put back before the second card
    // is tried.
    ProcStore("10", MessageBody);
    ProcStore("VISA", CardName);
    Op(34);
    EXPECT_EQ(ProcFetch(MessageBody), "10");
}

TEST_F(ApModule, SettlementHeaderAndDetails) {
    ProcStore("7", TotalsCount);
    // The merchant text is cut by place: four characters, then eight, then the rest with its
    // leading blank, giving "1234", "STORE 01" and " ABC".
    ProcStore("1234STORE 01 ABC", MerchantIdText);
    EXPECT_EQ(Op(5), "7");
    EXPECT_EQ(ProcFetch(HostRecord),
              kFs + "1234" + kFs + "STORE 01" + kFs + " ABC" + kFs + "7" + kFs + "7");
    EXPECT_EQ(ProcFetchNum(SettleBlockSize), 150);

    // A stored sale of four fields whose field before the last holds the
    // industry's extra value; a request of another field count ran last.
    ProcStoreNum(9, FieldCount);
    ProcStoreNum(-2, FieldIndex);
    Op(1);
    ProcStore(std::string(), HostRecord);
    ProcStoreNum(4, IndustryClass);
    PutField("4111111111111111", 0);
    PutField("12.50", 1);
    PutField("EXTRA", 3);
    // The count drops from 9 to 4 after the earlier request has run, so EXTRA is found only if the
    // detail goes by the stored sale's own count.
    ProcStoreNum(4, FieldCount);
    ProcStoreNum(1, AmountField);
    ProcStore("4111111111111111", CardRouting);
    ProcStore("10", MessageBody);
    // The 064 behind the FS of the reply becomes the last item of the detail.
    ProcStore("AP654321" + kFs + "064", ResponseText);
    ProcStore("654321XYZ", StoredApprovalText);
    Op(18);
    EXPECT_EQ(ProcFetch(HostRecord), kFs + "4111111111111111,12.50,@10,654321,EXTRA,064");
    // Operation 19 puts the template in front of the details already gathered, so it has to follow
    // operation 18.
    Op(19);
    EXPECT_EQ(ProcFetch(HostRecord), "10" + kFs + "4111111111111111,12.50,@10,654321,EXTRA,064");
}

}  // namespace
