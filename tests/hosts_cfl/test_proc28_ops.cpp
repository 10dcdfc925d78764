// Processor "F"'s operations: the closing separators of the request built
// by the exchange's own field loop, the approval word, the approval code,
// the training and status answers, the card-entry letter, the two batch
// counters and the settlement record.
#include <functional>

#include "core/amount_totals.h"
#include "core/message_table.h"
#include "hosts/cfl/proc28.h"
#include "support/golden_bytes.h"
#include "test_cfl_unit_support.h"

namespace {

using namespace nvx;
using cfltest::Bars;
using cfltest::CflModuleTest;
using cfltest::Fs;

struct FBuildCase {
    const char* name;
    std::function<void(CflModuleTest&, std::vector<test::FormField>&)> setup;
    const char* record;
};

// The first case sets the measure: separators stand before the account, expiry and amount, and two
// more close the record. The second case shows that 'F' in InstallCode1 takes both closing ones
// away.
const FBuildCase kFBuildCases[] = {
    {"no approval-code field: two FS", [](CflModuleTest&, std::vector<test::FormField>&) {},
     "XX|4111111111111111|1230|7500||"},
    {"setup field 11 beginning with F: none",
     [](CflModuleTest&, std::vector<test::FormField>&) { ProcStoreNum('F', InstallCode1); },
     "XX|4111111111111111|1230|7500"},
    {"second amount and address never sent",
     [](CflModuleTest&, std::vector<test::FormField>& f) {
         // Second amount, ZIP and street are all in the form and address checking is requested,
         // yet the expected record equals the first case's: these fields may add neither text nor
         // separators.
         f.push_back({"5.00", 5, ""});
         f.push_back({"60601", 6, "ZIP"});
         f.push_back({"12 MAIN ST", 7, "ADD"});
         ProcStoreNum(-1, AvsRequested);
     },
     "XX|4111111111111111|1230|7500||"},
    {"amount as field 1 on a check link: FS of its own",
     [](CflModuleTest&, std::vector<test::FormField>& f) {
         ProcStoreNum(3, LinkMode);
         // The assignment replaces the whole keyed sale, which drops the expiry and makes the
         // amount field 1, counted from 0. Link mode 3 then expects "||7500"; the next case has
         // the same two fields without that mode and expects "|7500".
         f = {{"4111111111111111", 1, ""}, {"75.00", 3, ""}};
     },
     "XX|4111111111111111||7500||"},
    {"amount as field 1 on a line: none",
     [](CflModuleTest&, std::vector<test::FormField>& f) { f = {{"4111111111111111", 1, ""}, {"75.00", 3, ""}}; },
     "XX|4111111111111111|7500||"},
};

class FBuild : public CflModuleTest, public ::testing::WithParamInterface<FBuildCase> {};

TEST_P(FBuild, RecordClosesAsTheTableSays) {
    const FBuildCase& c = GetParam();
    Code('F');
    std::vector<test::FormField> fields = cfltest::KeyedSale();
    c.setup(*this, fields);
    EXPECT_EQ(Bars(Build(fields)), c.record) << c.name;
}
INSTANTIATE_TEST_SUITE_P(Proc28, FBuild, ::testing::ValuesIn(kFBuildCases));

TEST_F(CflModuleTest, FRecordWithAnApprovalCodeIsTheGoldenRecord) {
    Code('F');
    std::vector<test::FormField> fields = cfltest::KeyedSale();
    fields.push_back({"123456", 4, "APV"});
    fields.push_back({"60601", 6, "ZIP"});
    ProcStoreNum(-1, AvsRequested);
    ProcStore("60601", AvsZip);
    EXPECT_EQ(Bars(Build(fields)), Bars(test::GoldenBytes("F", "record_with_approval_code.txt")));
}

struct FReplyCase {
    const char* request;
    int type;
    int status;
    const char* reply;
    int auth;
    const char* verdict;
    const char* text;
};
// The approval code is what follows " APPROVED ", from character 11 on. With "X" in place of the
// second blank the whole reply comes back, though the verdict stays "-1". Under a status command a
// reply beginning with "70" passes and the approval word is refused. With type 0 the request text
// decides: "Cp" accepts "PURCHASE OK", "Ci" does not, and "Cz" accepts even "XXX".
const FReplyCase kFReplies[] = {
    {"C1", 1, 0, " APPROVED F54321", -1, "-1", "F54321"},
    {"C1", 1, 0, "DECLINED  CALL", 0, " 0", "DECLINED  CALL"},
    {"C1", 1, 0, "", 0, " 0", ""},
    {"C1", 1, 0, " APPROVEDXF54321", -1, "-1", " APPROVEDXF54321"},
    {"C1", 1, -1, "70 APPROVED", -1, "-1", "70 APPROVED"},
    {"C1", 1, -1, " APPROVED F54321", -1, " 0", "F54321"},
    {"Cp", 0, 0, "PURCHASE OK", -1, "-1", "PURCHASE OK"},
    {"Ci", 0, 0, "PURCHASE OK", -1, " 0", "PURCHASE OK"},
    {"Cz", 0, 0, "XXX", -1, "-1", "XXX"},
};
class FReply : public CflModuleTest, public ::testing::WithParamInterface<FReplyCase> {};

TEST_P(FReply, VerdictAndApprovalCode) {
    const FReplyCase& c = GetParam();
    Code('F');
    ProcStore(c.request, RequestText);
    ProcStoreNum(c.type, TxnType);
    ProcStoreNum(c.status, StatusCommand);
    ProcStore(c.reply, ResponseText);
    EXPECT_EQ(Op(2), c.verdict);
    if (std::string(c.verdict) == " 0") {
        // No word of the module's own joins the engine's approval words.
        EXPECT_EQ(ProcFetchNum(ResultStatus), 0);
        EXPECT_EQ(ProcFetchNum(Result3), 0);
    }
    // Operation 3 goes by this slot and not by the verdict: the sixth case is refused above and
    // still yields "F54321" here.
    ProcStoreNum(c.auth, AuthOK);
    EXPECT_EQ(Op(3), c.text);
}
INSTANTIATE_TEST_SUITE_P(Proc28, FReply, ::testing::ValuesIn(kFReplies));

TEST_F(CflModuleTest, FTrainingAndStatusAnswersReadBack) {
    Code('F');
    ProcStoreNum(-1, AuthAnswerSwitch);
    ProcStoreNum(-1, AuthOK);
    ProcStore("F54321", AnswerText);
    const std::string training = Op(4);
    EXPECT_EQ(training, " " + MessageText(601) + " F54321");
    // The training answer is read back by operations 2 and 3, so it must keep the layout of a
    // host's approval: a blank, the approval word, a blank and the code. A change to one side has
    // to be made on the other.
    ProcStore(training, ResponseText);
    EXPECT_EQ(Op(2), "-1");
    EXPECT_EQ(Op(3), "F54321");
    ProcStore("C5", RequestText);
    EXPECT_EQ(Op(4), " TKT CODE F54321");
    ProcStoreNum(0, AuthAnswerSwitch);
    ProcStoreNum(-1, StatusCommand);
    ProcStore("WHATEVER", AnswerText);
    EXPECT_EQ(Op(4), "70 " + MessageText(35));
}

// The slots keep their values between the calls, so each step builds on the last. A parsed card
// turns "@" into "A", option 2 moves that two letters on to "C", and the settlement flag brings
// back "@" in spite of both.
TEST_F(CflModuleTest, FCardEntryLetter) {
    Code('F');
    EXPECT_EQ(Op(23), "@");
    ProcStoreNum(-1, CardParseResult);
    EXPECT_EQ(Op(23), "A");
    ProcStoreNum(2, OptionLetter);
    EXPECT_EQ(Op(23), "C");
    ProcStoreNum(-1, SettleFlag);
    EXPECT_EQ(Op(23), "@");
}

// The two counters over both halves of the key text: the first adds the
// totals of "O", "1", "A", "5", "N" and takes off "3" and "F", the second
// adds "R" and takes off "2", "S", "V" and "T".
TEST_F(CflModuleTest, FBatchCountersOverBothHalves) {
    Code('F');
    // Keys: the letters' own codes, lower-case in the second half.
    const std::string letters = "1234567RTOA8NSVIFGP";
    // The key table is 19 keys followed by the same 19 in lower case. Digits therefore stand in it
    // twice, which is why their totals enter the counters doubled.
    std::string lower = letters;
    // The cast to unsigned char is needed because tolower is undefined for a negative char value.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    ProcStore(letters + lower, TotalsKeyTable);
    std::string clear;
    // Totals left from earlier would enter the counters, so they are cleared before the first
    // amount is added.
    AmountTotals(kClearAllTotals, 0, 0, clear);
    auto put = [](char key, const char* amount) {
        std::string a = amount;
        AmountTotals(kAddTotal, 20, key, a);
    };
    put('1', "5");
    put('O', "2");
    put('3', "1");
    put('a', "4");   // "A" of the second half
    put('f', "3");   // "F" of the second half
    put('R', "7");
    put('2', "2");
    put('t', "1");
    Op(38);
    // The digits have no lower case: their totals count in both halves.
    EXPECT_EQ(ProcFetchNum(BatchSaleCount), 2 * 5 + 2 + 4 - 2 * 1 - 3);
    // "2" is a digit and is taken off twice, the lower-case "t" once: 7 - 4 - 1 = 2. The sale
    // counter above comes to 10 + 2 + 4 - 2 - 3 = 11.
    EXPECT_EQ(ProcFetchNum(TotalsCount), 7 - 2 * 2 - 1);
}

TEST_F(CflModuleTest, FSettlementRecordAndSmallOperations) {
    Code('F');
    ProcStore("2", BatchSaleCount);
    ProcStore("13525", BatchTotalAmount);
    ProcStore("1", SettleBatchRef);
    EXPECT_EQ(Bars(Op(5)), "|2|135.25|1||");
    EXPECT_EQ(ProcFetch(SettleHeader), ProcFetch(HostRecord));
    // Operation 19 puts the message type "70" in front of the record that operation 5 left, so it
    // has to run after it; the rest of the record, with 13525 cents as "135.25", stays unchanged.
    Op(19);
    EXPECT_EQ(ProcFetch(MessageBody), "70");
    EXPECT_EQ(ProcFetchNum(SettleState), 0);
    EXPECT_EQ(Bars(ProcFetch(HostRecord)), "70|2|135.25|1||");
    EXPECT_EQ(Op(15), "998");
    Op(36);
    EXPECT_EQ(ProcFetchNum(SessionStxIsNewAnswer), -1);
    EXPECT_EQ(ProcFetchNum(SessionSilenceAcks), -1);
    EXPECT_EQ(ProcFetchNum(SessionNakLimit), 4);
}

}  // namespace
