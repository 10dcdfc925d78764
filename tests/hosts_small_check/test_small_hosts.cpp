// The operations of the small hosts "%", "1" and "6" and of the
// check-verification host "G" through the dispatcher.
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "hosts/small_check/proc29.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;
const std::string kSmallHostsFs(1, '\x1c');

class SmallHosts : public test::EngineDirTest {
  protected:
    // The base SetUp runs first because dir_ is used right after it. The clock is set before the
    // date is stored; the expected 030503 and day 063 further down rest on that fixed day.
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        clock_.SetWall(1046858709);  // 5 March 2003, 10:05:09
        ProcStore(TodayDate(), CurrentDate);
        ProcStoreNum(1, LinkMode);
        ProcStoreNum(1, TxnType);
        ProcStore("..", DecimalChar);
        ProcStore("C1", RequestText);
        for (int s : {AccountField, ExpiryField, AmountField, ApprovalCodeField, Amount2Field, ExtraAmountField})
            ProcStoreNum(-1, s);
    }
    // Runs one operation. Operations take their input from shared slots and leave their results
    // there, so a test stores everything first and reads further results with ProcFetch
    // afterwards; only ResultText is returned.
    std::string Op(char code, int32_t op) {
        ProcStoreNum(code, ProcessorCode);
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    // Only lays out the input of a field call; Op(code, 1) must follow. Index -1 is used for the
    // call before the fields and -2 for the closing one. The status is reset to 0 so that a -1
    // read afterwards was set by the operation.
    void FieldCall(int32_t index, int32_t kind, const std::string& text, const std::string& tag = "") {
        ProcStoreNum(index, FieldIndex);
        ProcStoreNum(kind, FieldKind);
        ProcStore(text, FieldText);
        ProcStore(tag, FieldTableText);
        ProcStoreNum(0, ResultStatus);
    }
};

TEST_F(SmallHosts, PercentFirstCallGivesCodeOrDateAndTime) {
    ProcStore("SALE01", MessageBody);
    FieldCall(-1, 0, "SALE01");
    EXPECT_EQ(Op('%', 1), "SALE01");
    ProcStoreNum(3, LinkMode);
    FieldCall(-1, 0, "SALE01");
    const std::string t = Op('%', 1);
    // Ten characters: 030503 is month, day and year of 5 March 2003; the other four are only
    // counted, not compared.
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t.substr(0, 6), "030503");
    FieldCall(2, 3, "1250");
    EXPECT_EQ(Op('%', 1), "");
}

TEST_F(SmallHosts, OneAmountAndClosingSeparator) {
    ProcStoreNum(0, CardTypeCode);
    ProcStore("VI", CardTypeCode);
    ProcStore("500", TxnAmount);
    FieldCall(2, 3, "500");
    Op('1', 1);
    EXPECT_EQ(ProcFetch(FieldText), "5.00");
    ProcStore("C1" + kSmallHostsFs + "4111" + kSmallHostsFs, HostRecord);
    // The closing call takes the trailing separator off HostRecord again.
    FieldCall(-2, 0, "");
    Op('1', 1);
    EXPECT_EQ(ProcFetch(HostRecord), "C1" + kSmallHostsFs + "4111");
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
}

TEST_F(SmallHosts, OneFiVariantLeavesCodeAndExpiryOut) {
    ProcStore("FI", CardTypeCode);
    for (int kind : {0, 2, 6}) {
        FieldCall(kind == 0 ? -1 : 3, kind, "x");
        Op('1', 1);
        EXPECT_EQ(ProcFetchNum(ResultStatus), -1) << kind;
    }
    ProcStoreNum(0, CardParseResult);
    EXPECT_EQ(Op('1', 23), "B");
    ProcStoreNum(1, CardParseResult);
    EXPECT_EQ(Op('1', 23), "C");
    // CardParseResult is still 1 here, so the change from "C" to "L" comes from the card type
    // alone.
    ProcStore("TR", CardTypeCode);
    EXPECT_EQ(Op('1', 23), "L");
}

struct AnswerCase {
    std::string name;
    char code;
    std::string reply;
    int32_t authOk;
    // Compared as text: minus one is "-1", zero carries a leading blank.
    std::string verdict;
    std::string text;
};

// The approving word must stand alone: DISAPPROVAL contains APPROVAL and is declined, yet op 3
// still cuts out the digits behind "#". A whole word is not enough either: "NOT APPROVED 05" and
// "APPROVED ERROR" are declined.
const AnswerCase kAnswers[] = {
    {"OneHashCode", '1', "APPROVAL # 123456", -1, "-1", "123456"},
    {"OneWithoutHash", '1', "DECLINED", 0, " 0", "DECLINED"},
    {"OneApprovalInsideAWord", '1', "DISAPPROVAL # 123456", 0, " 0", "123456"},
    {"SixCode", '6', "APPROVED   12345 REF", -1, "-1", "12345"},
    {"SixDeclined", '6', "NOT APPROVED 05", 0, " 0", "NOT APPROVED 05"},
    {"SixSubstringOnly", '6', "UNAPPROVED", 0, " 0", "UNAPPROVED"},
    {"PercentApproved", '%', "APPROVED 777777", -1, "-1", ""},
    {"PercentDeclineWordWins", '%', "APPROVED ERROR", 0, " 0", ""},
};

// SmallHosts already brings the gtest Test base, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class SmallAnswer : public SmallHosts, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SmallAnswer, ApprovesOnWholeWordsAndCutsTheText) {
    const AnswerCase& c = GetParam();
    ProcStore("VI", CardTypeCode);
    ProcStore(c.reply, ResponseText);
    EXPECT_EQ(Op(c.code, 2), c.verdict);
    EXPECT_EQ(ProcFetch(ApprovalList), "~");
    ProcStoreNum(c.authOk, AuthOK);
    EXPECT_EQ(Op(c.code, 3), c.text);
}

INSTANTIATE_TEST_SUITE_P(Answers, SmallAnswer, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return info.param.name; });

// ---- "G" --------------------------------------------------------------------

TEST_F(SmallHosts, GAmountGroups) {
    ProcStore("G1", RequestText);
    ProcStore("1250", TxnAmount);
    ProcStore("", CashbackAmount);
    ProcStore(".", DecimalChar);
    ProcStore("000007", SequenceNumber);
    // The field's own text is replaced: the groups are made from the SequenceNumber and TxnAmount
    // slots.
    FieldCall(2, 3, "ignored");
    Op('G', 1);
    EXPECT_EQ(ProcFetch(FieldText), "3000007" + kSmallHostsFs + "01250" + kSmallHostsFs + "61250");
}

TEST_F(SmallHosts, GAccountGroups) {
    ProcStoreNum(1, CardParseResult);
    ProcStoreNum(1, Track1Present);
    FieldCall(0, 1, "4111^NAME^");
    Op('G', 1);
    // Both "^" became 0x1f. The literal works because N is no hex digit; a name starting with A to
    // F would be swallowed by the escape.
    EXPECT_EQ(ProcFetch(FieldText), "4A4111\x1fNAME\x1f");
    ProcStoreNum(0, CardParseResult);
    // Stored anew because the last call overwrote FieldText. Track1Present is still 1, so the
    // parse result 0 alone selects "4@" and leaves "^" in place.
    FieldCall(0, 1, "4111^NAME^");
    Op('G', 1);
    EXPECT_EQ(ProcFetch(FieldText), "4@4111^NAME^");
}

TEST_F(SmallHosts, GLinkModeThreeLicenceAndCheckType) {
    ProcStoreNum(3, LinkMode);
    ProcStore("<STe>C", RequestField0);
    FieldCall(4, 99, "D1234567", "DLN");
    Op('G', 1);
    EXPECT_EQ(ProcFetch(FieldText), "4@C D1234567");
    EXPECT_EQ(ProcFetchNum(ResultStatus), 0);
    FieldCall(5, 99, "C", "CKT");
    Op('G', 1);
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    EXPECT_EQ(ProcFetch(MessageBody), "0200");
}

TEST_F(SmallHosts, GVerdictAndAnswerText) {
    // Puts the code at offsets 35 and 36 and one more character at 37: "005" approves, "015" fails
    // on the code, "000" on the third character, and "00" is too short to have one.
    const std::string lead(35, 'x');
    const struct {
        std::string reply, verdict;
    } verdicts[] = {{lead + "005", "-1"}, {lead + "015", " 0"}, {lead + "000", " 0"}, {lead + "00", " 0"}};
    for (const auto& v : verdicts) {
        ProcStore(v.reply, ResponseText);
        EXPECT_EQ(Op('G', 2), v.verdict) << v.reply;
    }
    const std::string reply = "X" + kSmallHostsFs + "9APPROVED 123456" + kSmallHostsFs + "5R1";
    ProcStore(reply, ResponseText);
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Op('G', 3), "123456R1");
    ProcStoreNum(0, AuthOK);
    EXPECT_EQ(Op('G', 3), "APPROVED 123456");
    ProcStoreNum(-1, AuthOK);
    ProcStoreNum(5, TxnType);
    ProcStore("000123", SequenceNumber);
    // TxnType 5 puts the sequence number in front: 000123, then 123456 from the "9" group and R1
    // from the "5" group.
    EXPECT_EQ(Op('G', 3), "000123123456R1");
}

TEST_F(SmallHosts, GHeaderTypeCharacter) {
    ProcStoreNum(0, MerchantIndex);
    ProcStore("0200", MessageBody);
    ProcStoreNum(3, TxnType);
    const std::string h = Op('G', 23);
    // Without a setup item the header is 2 + 12 + 4 + 6 + 1 characters:
    // shorter than 35, left as it is.
    EXPECT_EQ(h, "V4" + std::string(12, '0') + "0200000000" + kSmallHostsFs);
}

TEST_F(SmallHosts, GSettlementRecord) {
    // The id splits after seven characters, short parts are padded with blanks, and the day goes
    // out less one in three digits: 1 gives 000, 60 gives 059.
    EXPECT_EQ(hostg::SettlementRecord("ABCDEFG1234", 1), "ABCDEFG000" + kSmallHostsFs + "1234" +
                                                             kSmallHostsFs + "23" + kSmallHostsFs +
                                                             std::string(14, ' '));
    EXPECT_EQ(hostg::SettlementRecord("ABC", 60), "ABC    059" + kSmallHostsFs + "    " +
                                                      kSmallHostsFs + "23" + kSmallHostsFs +
                                                      std::string(14, ' '));
}

TEST_F(SmallHosts, GSettlementRecordIsTheWorkingRecord) {
    ProcStoreNum('G', SettleProcessorCode);
    ProcStore("ABCDEFG1234", MerchantIdText);
    Op('G', 5);
    // 5 March 2003 is the 64th day of the year.
    const std::string record = "ABCDEFG063" + kSmallHostsFs + "1234" + kSmallHostsFs + "23" +
                               kSmallHostsFs + std::string(14, ' ');
    EXPECT_EQ(ProcFetch(ResultText), record);
    EXPECT_EQ(ProcFetch(HostRecord), record);
    // The record's length: 7 + 3 + 1 + 4 + 1 + 2 + 1 + 14 = 33.
    EXPECT_EQ(ProcFetchNum(SettleBlockSize), 33);
    Op('G', 19);
    EXPECT_EQ(ProcFetch(MessageBody), "96");
    EXPECT_EQ(ProcFetchNum(SettleState), 0);
}

TEST_F(SmallHosts, GTotalsDisplay) {
    ProcStore("ST", RequestText);
    ProcStoreNum(0, ConsoleMode);
    ProcStore(std::string(39, 'h') + "1SALES 0010000" + kSmallHostsFs + "2RETURNS 0000500" +
                  kSmallHostsFs,
              ResponseText);
    Op('G', 22);
    EXPECT_EQ(ProcFetch(AnswerText), "SALES 0010000\r\nRETURNS 0000500\r\n");
    // Groups begin after 39 characters; the digit opening each is dropped and its separator
    // becomes a line end. The short, unclosed "2RET 5" gives no line.
    ProcStore(std::string(39, 'h') + "1SALES 0010000" + kSmallHostsFs + "2RET 5", ResponseText);
    Op('G', 22);
    EXPECT_EQ(ProcFetch(AnswerText), "SALES 0010000\r\n");
    ProcStore("Ci", RequestText);
    // Emptied first, so the check shows that a "Ci" request writes nothing although ResponseText
    // still holds totals.
    ProcStore("", AnswerText);
    Op('G', 22);
    EXPECT_EQ(ProcFetch(AnswerText), "");
}

TEST_F(SmallHosts, GTotalsInquiryIsOneGroup) {
    ProcStore("Ct", RequestText);
    FieldCall(-1, 0, "");
    Op('G', 1);
    EXPECT_EQ(ProcFetch(FieldText), "7    " + kSmallHostsFs);
    // The operation itself moves the index from -1 to -2, the closing call's value.
    EXPECT_EQ(ProcFetchNum(FieldIndex), -2);
}

}  // namespace
