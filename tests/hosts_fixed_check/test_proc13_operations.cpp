// The operations of processor module "7" through the dispatcher: the
// amount field and the link-mode-3 prefixes, the approval test, the answer
// text, the training answer, the prefix character and the check batch.
#include <gtest/gtest.h>

#include "core/dispatcher.h"
#include "core/slots.h"
#include "hosts/fixed_check/approval_word.h"
#include "hosts/fixed_check/proc13.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;
// Kept as a string to be joined with +, because "\x1c" written directly before digits such as 042
// would be read as one longer hex escape.
const std::string kFs(1, '\x1c');

// Operations take their input from slots and leave their results there, so each test stores slots,
// dispatches an operation number and reads slots back. Slots keep their values between calls
// within a test, which makes the order of the steps matter.
class SevenOperations : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        ProcStoreNum('7', ProcessorCode);
        ProcStoreNum('7', SettleProcessorCode);
        ProcStoreNum(1, LinkMode);
        ProcStoreNum(3, IndustryClass);
        ProcStoreNum(1, TxnType);
        ProcStore("..", DecimalChar);
        ProcStore("000042", SequenceNumber);
        ProcStore("X", MessageBody);
        ProcStore("C1", RequestText);
        // -1 says that the form has no such field; a test that needs one stores its index
        // afterwards.
        for (int s : {AccountField, ExpiryField, AmountField, ApprovalCodeField, Amount2Field})
            ProcStoreNum(-1, s);
    }
    std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    // One call of the field loop: the text the exchange appends, or
    // "(none)" when it appends nothing.
    std::string Field(int32_t index, int32_t kind, const std::string& text, const std::string& tag = "") {
        ProcStoreNum(index, FieldIndex);
        ProcStoreNum(kind, FieldKind);
        ProcStore(text, FieldText);
        ProcStore(tag, FieldTableText);
        // The status is cleared first because any nonzero value counts as "nothing appended", and
        // one left by an earlier call would hide this call's text.
        ProcStoreNum(0, ResultStatus);
        Op(1);
        return ProcFetchNum(ResultStatus) != 0 ? "(none)" : ProcFetch(FieldText);
    }
};

struct AmountCase {
    std::string name;
    int32_t industry;
    std::string request;
    int32_t approvalField;
    std::string sent;
    // FieldIndex after the call; a value above the starting 2 means that the operation has also
    // used up the following field.
    int32_t nextIndex;
};

// The stored amount 1250 goes out as 12.50. Food and bar puts the amount first, then the message
// body "X" and the last three digits of sequence 000042; the other class puts "X" before the
// amount, and C4 leaves it out. When the approval field follows, its value takes that place and
// the index moves from 2 to 3.
const AmountCase kAmounts[] = {
    {"FoodAndBar", 3, "C1", -1, "12.50" + kFs + "X" + kFs + "042", 2},
    {"OtherClass", 1, "C1", -1, "X" + kFs + "12.50", 2},
    {"OtherClassC4", 1, "C4", -1, "12.50", 2},
    {"ApprovalFieldFollows", 1, "C1", 3, "APPR01" + kFs + "12.50", 3},
};

class SevenAmount : public SevenOperations, public ::testing::WithParamInterface<AmountCase> {};

TEST_P(SevenAmount, AmountFieldCarriesTheCode) {
    const AmountCase& c = GetParam();
    ProcStoreNum(c.industry, IndustryClass);
    ProcStore(c.request, RequestText);
    ProcStoreNum(c.approvalField, ApprovalCodeField);
    // Stored for every row, so the rows with approval field -1 also show that a value without a
    // field index is not sent.
    ProcStore("APPR01", RequestField0 + 3);
    ProcStore("1250", TxnAmount);
    EXPECT_EQ(Field(2, 3, "1250"), c.sent);
    EXPECT_EQ(ProcFetchNum(FieldIndex), c.nextIndex);
}

INSTANTIATE_TEST_SUITE_P(Amounts, SevenAmount, ::testing::ValuesIn(kAmounts),
                         [](const auto& info) { return info.param.name; });

TEST_F(SevenOperations, ClosingCallAddsSequenceAndFlagTwice) {
    ProcStore("REC", HostRecord);
    ProcStoreNum(2, IndustryClass);
    // Index -2 is the closing call. It adds the separator, 042 and "Y" to the host record itself
    // and hands back a second "Y" as field text, while index -1 adds nothing.
    EXPECT_EQ(Field(-2, 0, ""), "Y");
    EXPECT_EQ(ProcFetch(HostRecord), "REC" + kFs + "042Y");
    EXPECT_EQ(Field(-1, 0, "X"), "(none)");
}

TEST_F(SevenOperations, LinkModeThreePrefixes) {
    ProcStoreNum(3, LinkMode);
    ProcStore("CA", RequestField0 + 1);
    ProcStore("12t4", RequestField0 + 2);
    ProcStore("C", RequestField0 + 3);
    // In link mode 3 the table text chooses the prefix: "STe" gives S and "CHm" gives R1. "CKT"
    // and an empty value send nothing, and the closing call, which adds text in link mode 1, is
    // silent too.
    EXPECT_EQ(Field(1, 99, "CA", "STe"), "SCA");
    EXPECT_EQ(Field(2, 99, "12t4", "CHm"), "R112t4");
    EXPECT_EQ(Field(3, 99, "C", "CKT"), "(none)");
    EXPECT_EQ(Field(1, 99, "", "DLn"), "(none)");
    EXPECT_EQ(Field(-2, 0, ""), "(none)");
}

struct VerdictCase {
    std::string name;
    // Status -1 stands for a status request and 0 for a sale.
    int32_t linkMode, status;
    std::string reply, verdict;
};

// Each kind of request has its own mark: "#" approves a sale only and "000" a status only, so an
// answer to the wrong kind is no approval. Verdicts are numbers as text, with a blank in the
// sign's place for zero.
const VerdictCase kVerdicts[] = {
    {"HashApprovesASale", 1, 0, "#123456", "-1"},
    {"ZerosApproveOnlyAStatus", 1, 0, "000 STATUS 01", " 0"},
    {"ZerosApproveAStatus", 1, -1, "000 STATUS 01", "-1"},
    {"HashIsNoStatusAnswer", 1, -1, "#123456", " 0"},
    {"LinkModeThreeNeverApproves", 3, 0, "#123456", " 0"},
    {"ApprovalWordAlone", 1, 0, "APPROVED 1234", "-1"},
    {"ApprovalWordInsideAnother", 1, 0, "DISAPPROVED", " 0"},
    {"ApprovalWordNegated", 1, 0, "NOT APPROVED", " 0"},
};

class SevenVerdict : public SevenOperations, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(SevenVerdict, ApprovesOnTheHostsMarkOrAWholeWord) {
    const VerdictCase& c = GetParam();
    ProcStoreNum(c.linkMode, LinkMode);
    ProcStoreNum(c.status, StatusCommand);
    ProcStore(c.reply, ResponseText);
    EXPECT_EQ(Op(2), c.verdict);
    EXPECT_EQ(ProcFetch(ApprovalList), "~");
}

INSTANTIATE_TEST_SUITE_P(Verdicts, SevenVerdict, ::testing::ValuesIn(kVerdicts),
                         [](const auto& info) { return info.param.name; });

TEST_F(SevenOperations, AnswerTextAndTrainingAnswer) {
    // Behind "#" come six characters of code, ten of amount, five for "SALE " and then the
    // reference. The answer text joins code and reference, here 654321 and REF00000001.
    const std::string reply = "#654321     12.50SALE REF00000001";
    ProcStore(reply, ResponseText);
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Op(3), "654321REF00000001");
    ProcStoreNum(1, IndustryClass);
    EXPECT_EQ(Op(3), "654321REF00000001");
    // With AuthOK still set, a reply without "#" is cut to its first six characters; once AuthOK
    // is 0 the whole text comes back.
    ProcStore("DECLINED", ResponseText);
    EXPECT_EQ(Op(3), "DECLIN");
    ProcStoreNum(0, AuthOK);
    EXPECT_EQ(Op(3), "DECLINED");
    // Training: a return of 25.00 with the simulated code 123456.
    ProcStore("CR", RequestText);
    ProcStore("123456", AnswerText);
    ProcStoreNum(4, AmountField);
    ProcStore("25.00", RequestField0 + 4);
    // The simulated reply keeps the layout of a real one, with "RETN " for a return and the code
    // repeated where the reference stands.
    EXPECT_EQ(Op(4), "#123456     25.00RETN 123456");
}

TEST_F(SevenOperations, PrefixCharacter) {
    ProcStoreNum(0, KeepLineOpenFlag);
    ProcStoreNum(0, CardParseResult);
    ProcStoreNum(1, IndustryClass);
    EXPECT_EQ(Op(23), std::string(1, '\x1d'));
    ProcStoreNum(3, IndustryClass);
    EXPECT_EQ(Op(23), std::string(1, '\x08'));
    ProcStoreNum(1, CardParseResult);
    EXPECT_EQ(Op(23), std::string(1, '\x09'));
    // SettleFlag outweighs the class and card result still stored from above, and gives "-1" in
    // place of a character. It stays set, so this step comes last.
    ProcStoreNum(1, SettleFlag);
    EXPECT_EQ(Op(23), "-1");
}

TEST_F(SevenOperations, CheckBatchWrapsHeaderDetailsAndTrailer) {
    // A batch amount is exactly eight characters, sign included. 12345678 would need nine as
    // 123456.78, and so would -12345.67, so both give an empty text rather than a cut amount.
    EXPECT_EQ(host7::BatchAmount("1250"), "00012.50");
    EXPECT_EQ(host7::BatchAmount("-725"), "-0007.25");
    EXPECT_EQ(host7::BatchAmount("12345678"), "");
    EXPECT_EQ(host7::BatchAmount("-1234567"), "");
    ProcStoreNum(0, SettleEntry);
    ProcStore("TERM0001MERCH001", RequestField0);  // unused
    ProcStore("0005", SettleBatchRef);
    ProcStore("0002", TotalsCount);
    ProcStore("1975", TotalsSubAmount);
    ProcStore("1975", TotalsNetAmount);
    ProcStore("1975", BatchTotalAmount);
    ProcStore(std::string(22, ' ') + "03052003", MerchantRecordText);
    Op(5);
    const std::string totals = ProcFetch(SettleHeader);
    EXPECT_EQ(totals, "500002" "00019.75" "00019.75" "00019.75" "03/52/03");
    EXPECT_EQ(ProcFetchNum(SettleBlockSize), 100);
    // Record number -1 makes the next wrap the header; the wrap moves it to 0, and later calls
    // make details or, once SettleTextEmpty is -1, the trailer.
    ProcStoreNum(-1, SettleRecordNo);
    ProcStoreNum(0, SettleTextEmpty);
    Op(19);
    EXPECT_EQ(ProcFetch(HostRecord).substr(0, 5), "*CHDR");
    EXPECT_EQ(ProcFetchNum(SettleRecordNo), 0);
    EXPECT_EQ(ProcFetch(MessageBody), "CC");
    // Emptied so that the details do not run on from the wrapped header. Operation 18 appends to
    // this slot and puts a separator between records, not after the last. The amounts 12.50 and
    // 7.25 add up to the 19.75 of the totals.
    ProcStore(std::string(), HostRecord);
    for (const char* amount : {"1250", "725"}) {
        ProcStore(amount, TxnAmount);
        ProcStore("0", TxnAmount2);
        ProcStore("0", StoredSecondValue);
        Op(18);
    }
    EXPECT_EQ(ProcFetch(HostRecord), "00012.5000000.0000000.00" + kFs + "00007.2500000.0000000.00");
    Op(19);
    EXPECT_EQ(ProcFetch(HostRecord).substr(0, 5), "*CDTL");
    ProcStoreNum(-1, SettleTextEmpty);
    ProcStore(std::string(), HostRecord);
    Op(19);
    EXPECT_EQ(ProcFetch(HostRecord).substr(0, 5), "*CTLR");
    EXPECT_EQ(ProcFetchNum(SettleFlag), 2);
}

TEST(ExactApprovalWord, WordsStandAlone) {
    const std::vector<std::string> words = {"APPROVED", "OK"};
    EXPECT_TRUE(fixedcheck::HasExactApprovalWord("APPROVED 123", words));
    // The separator bounds a word as a blank does. The escape ends before "O", which is no hex
    // digit.
    EXPECT_TRUE(fixedcheck::HasExactApprovalWord("X\x1cOK", words));
    EXPECT_FALSE(fixedcheck::HasExactApprovalWord("DISAPPROVED", words));
    EXPECT_FALSE(fixedcheck::HasExactApprovalWord("APPROVEDX", words));
    EXPECT_FALSE(fixedcheck::HasExactApprovalWord("NOT OK", words));
    EXPECT_FALSE(fixedcheck::HasExactApprovalWord("BOOK", words));
    // An empty entry in the word list must not match, or an empty reply would count as approved.
    EXPECT_FALSE(fixedcheck::HasExactApprovalWord("", {""}));
}

}  // namespace
