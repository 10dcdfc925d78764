// The operations of processor "I" through the dispatcher: the request
// built by the engine's own field loop (letters, the verification group in
// the expiry field, the amount group), the status field and send mode, the
// approval test and display text of "Pp" replies, the training answer, the
// purchase-card states and the totals sum.
#include <gtest/gtest.h>

#include <string>

#include "core/amount_totals.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "support/engine_dir_test.h"
#include "support/golden_bytes.h"
#include "support/request_form.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;
// Held as a std::string so that it joins with literals by +. Written inline, "\x1c" followed by
// "ca123" would go wrong, because a hex escape swallows every hex digit after it.
const std::string kLetterFs(1, '\x1c');

class LetterFieldOps : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        // The wall clock is fixed before TodayDate() is asked, so the stored date does not depend
        // on the day the tests run.
        clock_.SetWall(1700000000);
        ProcStore(TodayDate(), CurrentDate);
        ProcStore("..", DecimalChar);
        ProcStoreNum('I', ProcessorCode);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(0, PurchaseCardLevel);
        ProcStoreNum(0, CardParseResult);
        ProcStoreNum(0, SettleFlag);
        ProcStore("C1", RequestText);
    }
    // Runs one operation as processor 'I' and returns what ResultText then holds. The next call
    // writes the same slot, so a result needed later must be copied. Operations tested by another
    // slot are called with the return value ignored.
    std::string Op(int32_t op) {
        ProcStoreNum('I', ProcessorCode);
        ProcStoreNum('I', SettleProcessorCode);
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    void KeyedSaleWithCvv(const std::string& cvv) {
        test::LayOutRequest(
            {{"4111111111111111", 1, "ACT"}, {"1230", 2, "EXP"}, {"75.00", 3, "AMT"}, {cvv, 99, "CVV"}});
        ProcStore("75.00", TxnAmount);
        ProcStore(std::string(36, 'm') + "XYZ", MerchantIdText);
        ProcStore("2.51", VersionText);
        ProcStore("000001", SequenceNumber);
        ProcStore(std::string(), AddendumSetupText);
        // ResultText is the input of KeyedText here, so it is stored last; this text comes back in
        // the message header.
        ProcStore("TERM0001MERCH0001", ResultText);
        KeyedText(-4, 0);
    }
};

TEST_F(LetterFieldOps, KeyedSaleWithCvvIsTheGoldenRecord) {
    KeyedSaleWithCvv("123");
    EXPECT_EQ(test::AssembledRecord(), test::GoldenBytes("I", "authorization_record_keyed_sale_cvv.txt"));
    // The header: "P", the grave accent, FS, the merchant's item, and the
    // exchange's FS.
    EXPECT_EQ(ProcFetch(MessageHeader), "P`" + kLetterFs + "TERM0001MERCH0001" + kLetterFs);
    // Record so far 17, header 21, group 10, and 3: the value's place.
    EXPECT_EQ(ProcFetch(CVV2Value), "51:3");
}

// Blanks around the value do not count (" iiii " gives cb2), only "123" sends its digits, and
// "1234" leaves just the closing fC.
TEST_F(LetterFieldOps, VerificationGroupByTheValuesForm) {
    const struct {
        std::string cvv;
        std::string expiryField;
    } cases[] = {
        {"123", "3012" + kLetterFs + "ca123" + kLetterFs + "cb1" + kLetterFs + "fC"},
        {" iiii ", "3012" + kLetterFs + "cb2" + kLetterFs + "fC"},
        {"NNNN", "3012" + kLetterFs + "cb9" + kLetterFs + "fC"},
        {"BBBB", "3012" + kLetterFs + "cb0" + kLetterFs + "fC"},
        {"1234", "3012" + kLetterFs + "fC"},
        {"", "3012" + kLetterFs + "cb0" + kLetterFs + "fC"},
    };
    for (const auto& c : cases) {
        KeyedSaleWithCvv(c.cvv);
        const std::string record = test::AssembledRecord();
        // The slice runs from after the first FS, which ends the account, up to the FS before the
        // amount. If no FS is found, npos + 1 wraps to 0 and the comparison fails instead of
        // substr throwing.
        const size_t from = record.find(kLetterFs) + 1;
        const size_t to = record.find(kLetterFs + "a75.00");
        EXPECT_EQ(record.substr(from, to - from), c.expiryField) << "[" << c.cvv << "]";
    }
}

TEST_F(LetterFieldOps, HeaderWithoutItsPrefixAndWithNinetyNine) {
    KeyedSaleWithCvv("123");
    ProcStore("C.TERM0002", ResultText);
    KeyedText(-4, 0);
    ProcStoreNum(2, TxnType);
    // Called for its effect: MessageHeader is read after the record is assembled. Type 2 was
    // stored after KeyedText ran, so only the assembly can see it.
    test::AssembledRecord();
    EXPECT_EQ(ProcFetch(MessageHeader), "P`" + kLetterFs + "TERM000299" + kLetterFs);
}

// In the first four rows the letter is '@' plus 1 when parse is -1, plus 2 for the option unless
// last is -1: row three gives 1 + 2, "C", and row four 1, "A". The totals inquiry and a settlement
// get "-1" in place of a letter.
TEST_F(LetterFieldOps, StatusFieldAndSendMode) {
    const struct {
        std::string code;
        int32_t settle, parse, offline, option, last;
        std::string status;
    } cases[] = {
        {"C1", 0, 0, -1, -1, 0, "w@" + kLetterFs},
        {"C1", 0, 0, 0, 1, 0, "wB" + kLetterFs},
        {"C1", 0, -1, -1, 3, 0, "wC" + kLetterFs},
        {"C1", 0, -1, -1, 3, -1, "wA" + kLetterFs},
        {"Ct", 0, 0, 0, 1, 0, "-1"},
        {"C1", 1, 0, 0, 1, 0, "w-1" + kLetterFs},
    };
    for (const auto& c : cases) {
        ProcStore(c.code, RequestText);
        ProcStoreNum(c.settle, SettleFlag);
        ProcStoreNum(c.parse, CardParseResult);
        ProcStoreNum(c.offline, OfflineMode);
        ProcStoreNum(c.option, OptionLetter);
        ProcStoreNum(c.last, LastRequestFlag);
        EXPECT_EQ(Op(23), c.status) << c.code << c.settle << c.parse << c.offline << c.option << c.last;
        EXPECT_EQ(Op(36), c.settle != 0 ? "N" : "");
        EXPECT_EQ(ProcFetchNum(SessionSilenceAcks), 2);
    }
}

// AuthOK is an input of each row, not the outcome: "R000" stays unapproved with it at -1. Six
// digits ending the D text are shown alone, 0x1d cuts the text, and without a D field the whole
// reply is shown. In the JY row, 3 characters, 10 of D text and an FS put J at 15 and its value at
// 16. The empty reply after it must clear that position.
TEST_F(LetterFieldOps, ApprovalAndDisplayTextOfReplies) {
    const std::string fs = kLetterFs;
    const struct {
        std::string reply;
        int32_t authOk;
        std::string flag, text, avs;
    } cases[] = {
        {"Pp" + fs + "DAPPROVED 654321" + fs + "R0000" + fs + "Z", -1, "-1", "654321", ""},
        {"Pp" + fs + "DDECLINED" + "\x1d" + "X" + fs + "R0005" + fs + "Z", 0, " 0", "DECLINED", ""},
        {"Pp" + fs + "R0000", -1, "-1", "Pp" + fs + "R0000", ""},
        {"Pp" + fs + "R000", -1, " 0", "Pp" + fs + "R000", ""},
        {"Pp" + fs + "DOK 123456" + fs + "JY", -1, " 0", "123456", "16"},
        {"", 0, " 0", "", ""},
    };
    for (const auto& c : cases) {
        ProcStore("C1", RequestText);
        ProcStore(c.reply, ResponseText);
        ProcStoreNum(c.authOk, AuthOK);
        EXPECT_EQ(Op(2), c.flag) << c.reply;
        EXPECT_EQ(Op(3), c.text) << c.reply;
        EXPECT_EQ(ProcFetch(AVSPositionStore), c.avs) << c.reply;
    }
    // The totals inquiry is never approved.
    ProcStore("Ct", RequestText);
    // The loop ended on an empty reply, so one that passes under "C1" is stored again.
    ProcStore("Pp" + fs + "R0000", ResponseText);
    EXPECT_EQ(Op(2), " 0");
}

TEST_F(LetterFieldOps, ApprovalMasksTheVerificationField) {
    KeyedSaleWithCvv("123");
    ProcStoreNum(0, StatusCommand);
    ProcStore("Pp" + kLetterFs + "R0000", ResponseText);
    // The approval test itself does the masking, so it must run before the field is read. Four
    // stars for a three-digit value do not give away its length.
    EXPECT_EQ(Op(2), "-1");
    EXPECT_EQ(GetField(3), "****");
}

TEST_F(LetterFieldOps, TrainingAnswerReadsAsAReply) {
    ProcStoreNum(0, StatusCommand);
    ProcStoreNum(-1, AuthOK);
    ProcStore("123456", AnswerText);
    const std::string answer = Op(4);
    EXPECT_EQ(answer, "Pp" + kLetterFs + "D" + MessageText(35) + " 123456" + kLetterFs + "R0000" + kLetterFs + "Z");
    // The built answer goes back in as a host reply, so operations 2 and 3 must read it by their
    // usual rules.
    ProcStore(answer, ResponseText);
    EXPECT_EQ(Op(2), "-1");
    EXPECT_EQ(Op(3), "123456");
}

TEST_F(LetterFieldOps, PurchaseCardStatesAndTotalsSum) {
    ProcStoreNum(-2, PurchaseCardLevel);
    Op(35);
    EXPECT_EQ(ProcFetchNum(PurchaseCardLevel), -3);
    EXPECT_EQ(Op(34), "0");
    // Starts from 0 so that a change would show: operation 32 leaves it alone at level -3 and sets
    // -1 at level 1.
    ProcStoreNum(0, CaptureMode);
    Op(32);
    EXPECT_EQ(ProcFetchNum(CaptureMode), 0);
    ProcStoreNum(1, PurchaseCardLevel);
    EXPECT_EQ(Op(34), "-1");
    Op(32);
    EXPECT_EQ(ProcFetchNum(CaptureMode), -1);

    // Thirty key characters: positions 2, 14, 15 of each half of 15.
    std::string keys(30, 'z');
    // Indexes count from 0, positions from 1. The 'z' filler matches none of the amounts added
    // below.
    keys[1] = 'a';   // 2
    keys[13] = 'b';  // 14
    keys[29] = 'c';  // 15 + 15 = 30
    ProcStore(keys, TotalsKeyTable);
    // Each amount fills its own decimal place, so a wrong sum names the missed key: without 'b' it
    // would be 103.
    for (auto [k, v] : {std::pair<char, const char*>{'a', "100"}, {'b', "20"}, {'c', "3"}}) {
        std::string amount = v;
        AmountTotals(1, 0, k, amount);
    }
    Op(38);
    EXPECT_EQ(TextToNum(ProcFetch(TotalsSubAmount)), 123);
}

}  // namespace
