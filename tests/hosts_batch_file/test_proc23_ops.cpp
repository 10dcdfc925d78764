// The authorization operations of processors "A" and "9" through the
// dispatcher: the request record built by the engine's own field loop, the
// approval test of the short reply, the clerk's text of coded and free-text
// replies, the training answer and the one-character message code.
#include <gtest/gtest.h>

#include <string>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/text_services.h"
#include "support/engine_dir_test.h"
#include "support/golden_bytes.h"
#include "support/request_form.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;

class BatchFileAuthOps : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        clock_.SetWall(1700000000);
        ProcStore(TodayDate(), CurrentDate);
        ProcStore("..", DecimalChar);
        ProcStoreNum('A', ProcessorCode);
        ProcStoreNum(1, LinkMode);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(0, OperatingMode);
        ProcStore("C1", RequestText);
    }
    std::string Op(int32_t op, int32_t code = 'A') {
        ProcStoreNum(code, ProcessorCode);
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
};

TEST_F(BatchFileAuthOps, RequestRecordEqualsTheGoldenRecordForBothCodes) {
    for (int32_t code : {'A', '9'}) {
        SCOPED_TRACE(static_cast<char>(code));
        ProcStoreNum(code, ProcessorCode);
        test::LayOutRequest({{"4111111111111111", 1, "ACT"},
                             {"3012", 2, "EXP"},
                             {"75.00", 3, "AMT"},
                             {"REF9", 99, "NTE"},
                             {"12345", 6, "ZIP"},
                             {"1 MAIN", 7, "STR"}});
        ProcStore("7500", RequestTotal);
        EXPECT_EQ(test::AssembledRecord(), test::GoldenBytes("A", "authorization_keyed_sale.txt"));
    }
}

// A coded answer approves on "0", "2" or "8" in front; a referral (blank),
// a call ("1"), a pick-up ("4"), a refusal ("5") or any other code refuses,
// in either length.
TEST_F(BatchFileAuthOps, ApprovalTestOnLengthAndFirstCharacter) {
    const struct {
        std::string reply;
        std::string flag;
    } cases[] = {{"0123456", "-1"}, {"01234567", "-1"},  {"21234567", "-1"}, {"81234567", "-1"},
                 {" 123456", " 0"}, {" 1234567", " 0"},  {"1123456", " 0"},  {"11234567", " 0"},
                 {"4123456", " 0"}, {"41234567", " 0"},  {"5123456", " 0"},  {"3123456", " 0"},
                 {"012345", " 0"},  {"012345678", " 0"}, {"", " 0"}};
    for (const auto& c : cases) {
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(2), c.flag) << "[" << c.reply << "]";
        // No word of the module's own joins the engine's approval words; a
        // coded answer's verdict is final.
        EXPECT_EQ(ProcFetch(ResultStatus), "") << c.reply;
        EXPECT_EQ(ProcFetch(Result3), "") << c.reply;
        const size_t n = c.reply.size();
        EXPECT_EQ(ProcFetch(ApprovalList), c.flag == " 0" && (n == 7 || n == 8) ? "~" : "") << c.reply;
    }
}

TEST_F(BatchFileAuthOps, ClerkTextOfCodedAndFreeTextReplies) {
    const struct {
        std::string reply;
        int32_t authOk;
        std::string text;
        std::string avs;  // AVSPositionStore afterwards ("" untouched)
    } cases[] = {
        {"0123456", -1, "123456", ""},
        {" 123456", -1, LeftText(MessageText(592) + "      ", 6), ""},
        {"1123456", 0, LeftText(MessageText(609) + "      ", 6), ""},
        {"4123456", 0, LeftText(MessageText(687) + "      ", 6), ""},
        {"5123456", 0, LeftText(MessageText(636) + "      ", 6), ""},
        {"E12345X", 0, "INV???", ""},
        {"E123453", 0, "INV" + MessageText(574), ""},
        {"E1234531", 0, "INV" + MessageText(574), "8"},
        {"01234567", -1, "123456", "8"},
        // A free text with "ID ": the code after it, six blanks, the reply.
        {" APPROVED ID 987654 THANKS", -1, "987654      APPROVED ID 987654 THANKS", "26"},
        // Without "ID ": the text from the first blank when that is past 5.
        {"APPROVAL 445566", -1, "445566", "15"},
        {"OK 1", -1, "OK 1  ", ""},
    };
    for (const auto& c : cases) {
        ProcStore(std::string(), AVSPositionStore);
        ProcStore(c.reply, ResponseText);
        ProcStoreNum(c.authOk, AuthOK);
        ProcStoreNum(0, StatusCommand);
        EXPECT_EQ(Op(3), c.text) << "[" << c.reply << "]";
        // The dispatcher clears the result slots before each call.
        EXPECT_EQ(ProcFetch(AVSPositionStore), c.avs) << c.reply;
    }
}

TEST_F(BatchFileAuthOps, TrainingAnswerAndMessageCode) {
    ProcStoreNum(-1, AuthAnswerSwitch);
    ProcStoreNum(-1, AuthOK);
    ProcStore("123456", AnswerText);
    ProcStoreNum(0, BatchRunFlag);
    const std::string expected = "  " + LeftText(MessageText(35), 7) + "  123456";
    EXPECT_EQ(Op(4), expected);
    EXPECT_EQ(ProcFetchNum(AVSPositionStore), TextLength(expected) + 1);
    ProcStoreNum(-1, BatchRunFlag);
    EXPECT_EQ(Op(4), "0123456 ");
    EXPECT_EQ(ProcFetchNum(AVSPositionStore), 8);

    const struct {
        int32_t parse, offline, option;
        std::string code;
    } codes[] = {{0, 0, -1, "@"}, {-1, 0, 0, "A"}, {0, 0, 1, "B"}, {-1, -1, 3, "C"}, {0, -1, -1, "@"}};
    for (const auto& c : codes) {
        ProcStoreNum(c.parse, CardParseResult);
        ProcStoreNum(c.offline, OfflineMode);
        ProcStoreNum(c.option, OptionLetter);
        EXPECT_EQ(Op(23), c.code) << c.parse << " " << c.offline << " " << c.option;
    }
    ProcStoreNum(7, SessionReusedLineWait);
    EXPECT_EQ(Op(36), "");
    EXPECT_EQ(ProcFetchNum(SessionReusedLineWait), 0);
}

}  // namespace
