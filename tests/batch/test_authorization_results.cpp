// Whether a host's reply approves (the module's verdict, its approval-word
// numbers and list, the generic " AP"/" OK" test, the approval and decline
// words), the answer text made from it, and the address-verification text.
#include <gtest/gtest.h>

#include "batch_test_support.h"

namespace {

using namespace nvx;

// What the module answers to operation 2.
struct Verdict {
    const char* result;  // slot 301
    const char* word1;   // slot 302
    const char* list;    // slot 310
};

class AuthorizationTest : public test::BatchTest {
  protected:
    void SetUp() override {
        BatchTest::SetUp();
        ProcStore("C1", RequestText);
        ProcStoreNum(1, PaymentType);
        ProcStoreNum(-1, AvsPostalField);
        ProcStoreNum(-1, AvsStreetField);
        module.handler = [this](int32_t op) {
            if (op == 2) {
                ProcStore(verdict.result, ResultText);
                ProcStore(verdict.word1, ResultStatus);
                ProcStore(verdict.list, ApprovalList);
            }
            if (op == 3) {
                ProcStore(bankText, ResultText);
                ProcStore(ps2000, Result3);
                ProcStore(avsPosition, AVSPositionStore);
            }
            if (op == 14) ProcStore(withdraw, ResultText);
        };
    }
    int32_t Judge(const std::string& reply) {
        ProcStore(reply, ResponseText);
        int32_t outcome = 99;
        CheckAuthApproval(outcome);
        return outcome;
    }

    Verdict verdict{"", "", ""};
    std::string bankText, ps2000, avsPosition, withdraw;
};

TEST_F(AuthorizationTest, RepliesAreJudgedByTheModuleAndTheWords) {
    struct JudgeCase {
        const char* reply;
        Verdict verdict;
        int32_t paymentKind;
        int32_t outcome;
    };
    const JudgeCase cases[] = {
        // Nothing from the module: the approval words decide, the decline
        // words overrule them.
        {"APPROVED 123456", {"", "", ""}, 1, -1},
        {"approved 123456", {"", "", ""}, 1, -1},
        {"AUTH NO 654321", {"", "", ""}, 1, -1},
        {"CALL FOR APPROVAL", {"", "", ""}, 1, 0},
        {"DECLINED CALL APPROVAL CTR", {"", "", ""}, 1, 0},
        {"APPROVED BUT INVALID CVV", {"", "", ""}, 1, 0},
        {"NOT OK", {"", "", ""}, 1, 0},
        {"NOT APPROVED", {"", "", ""}, 1, 0},
        {"NOT APPROVED, RESUBMIT APPROVED", {"", "", ""}, 1, -1},
        {"REFERRAL", {"", "", ""}, 1, 0},
        {"OKAYISH", {"", "", ""}, 1, -1},
        // An approval word counts only where no letter stands before it;
        // a code glued before it is no letter.
        {"TOKEN 1234", {"", "", ""}, 1, 0},
        {"CARD BROKEN", {"", "", ""}, 1, 0},
        {"BROKE", {"", "", ""}, 1, 0},
        {"UNAUTHORIZED", {"", "", ""}, 1, 0},
        {"C1A1APPROVED        000000", {"", "", ""}, 1, -1},
        {"OK", {"", "", ""}, 1, -1},
        {"*OK* 123456", {"", "", ""}, 1, -1},
        {"REF:APPROVED", {"", "", ""}, 1, -1},
        {"TOKEN OK", {"", "", ""}, 1, -1},
        // The generic test: " AP" or " OK" at the start or after a blank.
        {"AP123456", {"2", "", ""}, 1, -1},
        {"XAP123456 OKAY", {"2", "", ""}, 1, -1},
        {"XAP123456", {"2", "", ""}, 1, 0},
        {"NOT OK", {"2", "", ""}, 1, 0},
        {"AP123456 DECLINE", {"2", "", ""}, 1, 0},
        {"AP123456", {"2", "", ""}, 3, 0},
        // The module's own verdict and word list.
        {"ANYTHING", {"-1", "", ""}, 1, -1},
        {"ANYTHING DENIED", {"-1", "", "~"}, 1, -1},
        {"ANYTHING DENIED", {"-1", "", ""}, 1, 0},
        {"APPROVED", {"0", "", "~"}, 1, 0},
        {"XX GOOD YY", {"0", "598", "XX AUTHORIZED YY"}, 1, -1},
        {"XX GOOD YY", {"0", "598", ""}, 1, 0},
        {"XX REFERRAL YY", {"0", "597", ""}, 1, -1},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(std::string(c.reply) + " / " + c.verdict.result + " / " +
                     std::to_string(c.paymentKind));
        verdict = c.verdict;
        ProcStoreNum(c.paymentKind, PaymentType);
        EXPECT_EQ(Judge(c.reply), c.outcome);
    }
}

TEST_F(AuthorizationTest, EngineTextsAndDeclinedStatusAreNeverApprovalsAndSkipTheModule) {
    verdict = {"-1", "", "~"};
    const std::string own[] = {MessageText(104), MessageText(104) + " Host disconnected",
                               MessageText(106)};
    for (const std::string& reply : own) {
        module.ops.clear();
        EXPECT_EQ(Judge(reply), 0) << reply;
        EXPECT_TRUE(module.ops.empty());
    }
    ProcStore("D1200", TxnStatus);
    ProcStoreNum(7, AuthOK);
    EXPECT_EQ(Judge("APPROVED 1"), 0);
    EXPECT_TRUE(module.ops.empty());
    EXPECT_EQ(ProcFetchNum(AuthOK), 7);  // untouched
    EXPECT_NE(Log().find("AUTH 0 0K|APPROVED 1"), std::string::npos) << Log();
}

TEST_F(AuthorizationTest, StatusFlagFollowsTheStatusCodeList) {
    ProcStore("ST", RequestText);
    Judge("OK");
    EXPECT_EQ(ProcFetchNum(StatusCommand), -1);
    ProcStore("C1", RequestText);
    Judge("OK");
    EXPECT_EQ(ProcFetchNum(StatusCommand), 0);
}

TEST_F(AuthorizationTest, BankMessageCutsTheApprovalWordAndExplainsAddressVerification) {
    struct AnswerCase {
        const char* label;
        const char* reply;
        int32_t outcomeIn;
        const char* module3;   // operation 3's answer text
        const char* position;  // slot 304
        const char* avsField;  // request field 5 (named by slots 135 and 136)
        const char* answer;
        int32_t outcomeOut;
    };
    const AnswerCase cases[] = {
        {"approval word cut", "APPROVED 123456", -1, "", "", "", "123456", -1},
        {"short rest keeps the word", "APPROVED 1234", -1, "", "", "", "APPROVED 1234", -1},
        {"module's own answer", "APPROVED 123456", -1, "OK 123456", "", "", "OK 123456", -1},
        {"decided here", "AUTH NO 123456", -2, "", "", "", "AUTH NO 123456", -1},
        {"decided here, declined", "DECLINE 05", -2, "", "", "", "DECLINE 05", 0},
        {"approved, letter inserted", "123456 XYZY", -1, "", "11", "1 MAIN ST", "123456Y  XYZY",
         -1},
        {"declined, letter explained", "DECLINE Y", 0, "", "9", "1 MAIN ST",
         "DECLINE Y Address and 5-digit ZIP match", 0},
        {"declined, letter no letter", "DECLINE 7", 0, "", "9", "1 MAIN ST",
         "DECLINE 7 Address not verified", 0},
        {"no address data, nothing added", "DECLINE Y", 0, "", "9", "", "DECLINE Y", 0},
        {"field separators become blanks",
         "DECLINE\x1c"
         "05",
         0, "", "", "", "DECLINE 05", 0},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.label);
        bankText = c.module3;
        avsPosition = c.position;
        ProcStoreNum(5, AvsPostalField);
        ProcStoreNum(5, AvsStreetField);
        PutField(c.avsField, 5);
        ProcStore(c.reply, ResponseText);
        ProcStore(c.reply, LastResponseText);  // the host's reply, as the exchange took it
        std::string answer, ps;
        int32_t outcome = c.outcomeIn;
        BankMessage(answer, outcome, ps);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(outcome, c.outcomeOut);
    }
}

TEST_F(AuthorizationTest, ModuleMayWithdrawAnApprovalThatWasDecidedHere) {
    ProcStore("APPROVED 123456", ResponseText);
    withdraw = "-1";
    std::string answer, ps;
    int32_t outcome = -2;
    BankMessage(answer, outcome, ps);
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(module.Count(14), 1);
    // An outcome the caller brings is not put to the module again.
    module.ops.clear();
    outcome = -1;
    BankMessage(answer, outcome, ps);
    EXPECT_EQ(outcome, -1);
    EXPECT_EQ(module.Count(14), 0);
}

TEST_F(AuthorizationTest, UtilityRequestsAreAnsweredWithTheReplyAsItStands) {
    ProcStore("U1", RequestText);
    ProcStore("APPROVED 123456", ResponseText);
    ps2000 = "PS";
    std::string answer, ps = "kept";
    int32_t outcome = -1;
    BankMessage(answer, outcome, ps);
    EXPECT_EQ(answer, "APPROVED 123456");
    EXPECT_EQ(ps, "kept");
    EXPECT_TRUE(module.ops.empty());
    ps = "~";
    BankMessage(answer, outcome, ps);
    EXPECT_EQ(answer, "123456");
    EXPECT_EQ(ps, "PS");
}

TEST_F(AuthorizationTest, DemoBalanceAnswerIsMadeLocally) {
    ProcStore("Db", RequestText);
    ProcStoreNum(-1, OperatingMode);
    ProcStore("ANY", ResponseText);
    std::string answer, ps;
    int32_t outcome = 0;
    BankMessage(answer, outcome, ps);
    EXPECT_EQ(answer, std::string(11, ' ') + MessageText(579));
    EXPECT_EQ(module.Count(3), 0);
}

TEST_F(AuthorizationTest, AddressVerificationTexts) {
    struct AvsCase {
        const char* text;
        const char* field;
        int32_t paymentKind;
        const char* after;
    };
    const AvsCase cases[] = {
        {"123456Y", "1 MAIN ST", 1, "123456 Address and 5-digit ZIP match"},
        {"123456Y", "", 1, "123456 Y"},
        {"123456Q", "1 MAIN ST", 1, "123456 Address not verified"},
        {"123456YX12", "1 MAIN ST", 1, "123456 AUTHYX12"},
        {"123456Y   ", "", 3, "123456Y"},
        {"123456", "1 MAIN ST", 1, "123456"},
    };
    for (const AvsCase& c : cases) {
        SCOPED_TRACE(c.text);
        ProcStoreNum(5, AvsPostalField);
        ProcStoreNum(6, AvsStreetField);
        PutField(c.field, 6);
        ProcStoreNum(c.paymentKind, PaymentType);
        ProcStoreNum(-1, AuthOK);  // an approved answer: its approval code and letter
        std::string text = c.text;
        AVSResultText(text);
        EXPECT_EQ(text, c.after);
    }
}

// The engine's own refusal is no host answer: whatever its length and its
// seventh character, it gets no address-check text, neither when the
// answer is made (a module that reads the letter at the reply's end, as A
// does, included) nor when a receipt explains it later. A host's declined
// answer carrying each address letter gets that letter's message.
TEST_F(AuthorizationTest, EngineRefusalsGetNoAddressTextHostAnswersEachLettersMessage) {
    ProcStoreNum(5, AvsPostalField);
    ProcStoreNum(6, AvsStreetField);
    PutField("1 MAIN ST", 6);
    const char* const engineTexts[] = {"INVALID REQUEST", "REQUEST REFUSED", "ENTRY TOO SHORT",
                                       "NOTHING SETTLED", "ABORT   Y"};
    for (const char* lastHostReply : {"", "0654321"}) {
        for (const char* text : engineTexts) {
            SCOPED_TRACE(std::string(text) + " after \"" + lastHostReply + "\"");
            ProcStore(lastHostReply, LastResponseText);
            ProcStore(text, ResponseText);
            avsPosition = std::to_string(std::string(text).size());
            std::string answer, ps;
            int32_t outcome = 0;
            BankMessage(answer, outcome, ps);
            EXPECT_EQ(answer, text);
            EXPECT_EQ(outcome, 0);
            std::string receipt = text;
            AVSResultText(receipt);
            EXPECT_EQ(receipt, text);
        }
    }
    const std::string letters = "AENSWXYZR";
    for (size_t k = 0; k <= letters.size(); ++k) {
        // The last round: a code character outside the letters reads "U".
        const std::string letter = k < letters.size() ? letters.substr(k, 1) : "7";
        const std::string explained = MessageText(k < letters.size() ? 191 + static_cast<int32_t>(k) : 190);
        SCOPED_TRACE(letter);
        const std::string reply = "DECLINED " + letter;
        ProcStore(reply, ResponseText);
        ProcStore(reply, LastResponseText);
        avsPosition = std::to_string(reply.size());
        std::string answer, ps;
        int32_t outcome = 0;
        BankMessage(answer, outcome, ps);
        EXPECT_EQ(answer, reply + " " + explained);
        std::string receipt = "654321" + letter;
        ProcStoreNum(-1, AuthOK);
        AVSResultText(receipt);
        EXPECT_EQ(receipt, "654321 " + (k < letters.size() ? explained : MessageText(190)));
    }
    // A stored answer handed in to be judged (the address slots at -2, no
    // fields) is a host's answer, whatever the last reply on the line was:
    // its letter is added, unexplained since no address field was filled.
    ProcStoreNum(-2, AvsPostalField);
    ProcStoreNum(-2, AvsStreetField);
    ProcStore("0654321", LastResponseText);
    ProcStore("DECLINED Y", ResponseText);
    avsPosition = "10";
    std::string answer, ps;
    int32_t outcome = 0;
    BankMessage(answer, outcome, ps);
    EXPECT_EQ(answer, "DECLINED Y Y");
}

}  // namespace
