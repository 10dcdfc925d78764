// The EDS host's operations, each run through the dispatcher as the engine
// runs it, on slots set as the host exchange leaves them.
#include <gtest/gtest.h>

#include <string>

#include "batch/batch.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/clock.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

// A string rather than a char, so that a literal plus the separator joins text instead of moving a
// pointer.
const std::string kEdsOpsFs(1, '\x1c');

class EdsOps : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock goes in before TodayDate is read below, so the current date and the stamps in
        // the expected texts come from the same fixed moment.
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStoreNum('H', ProcessorCode);
        ProcStoreNum(1, LinkMode);
        ProcStoreNum(0, MerchantIndex);
        ProcStoreNum(1, IndustryClass);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(0, CardParseResult);
        // -1 stands for a field the request does not have; the follow-up and result tests
        // overwrite the approval slot with 4 to supply one.
        ProcStoreNum(-1, ApprovalCodeField);
        ProcStoreNum(-1, AvsPostalField);
        ProcStoreNum(-1, AvsStreetField);
        ProcStore("000017", SequenceNumber);
        ProcStore("HDR\x1c", MessageHeader);
        ProcStore(TodayDate(), CurrentDate);
        // The literal is split after each separator because a hex escape takes in every hex digit
        // that follows it, and the account would become part of the escape.
        ProcStore("01\x1c" "4111111111111111\x1c" "3012", HostRecord);
    }
    void TearDown() override {
        ResetEngineForTests();
        // The clock is a member of the fixture, so the platform must let go of it before the
        // fixture is destroyed.
        platform::SetClock(nullptr);
    }
    // Runs operation 1 for one field of the record. FieldText carries the raw value in and the
    // formatted one out, so the slots must be set before the dispatch.
    static std::string Field(int32_t index, int32_t kind, const std::string& text, const std::string& tag = "") {
        ProcStoreNum(index, FieldIndex);
        ProcStoreNum(kind, FieldKind);
        ProcStore(text, FieldText);
        ProcStore(tag, FieldTableText);
        DispatchProcessor(1);
        return ProcFetch(FieldText);
    }
    // ResultText is not cleared first, so an operation that leaves it alone returns the text of an
    // earlier call.
    static std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    test::TempDir dir;
    // Read as UTC this is 5 March 2003, 10:05:09, which the expected texts hold as 03052003100509
    // and 030503100509; another value here changes both.
    platform::ManualClock clock{1046858709};
};

TEST_F(EdsOps, FirstCallAndExpiry) {
    EXPECT_EQ(Field(-1, 0, "5"), "05");
    // The two halves of the expiry trade places, 0706 going out as 0607.
    EXPECT_EQ(Field(1, 2, "0706"), "0607");
}

struct EdsCvvCase {
    const char* cvv;
    const char* group;
    // The end of the expected mask, a colon and the value's length; empty when there is no value
    // to hide.
    const char* mask;
};

// A real value gives 311 and the value right-aligned in four places, trimmed and in capitals;
// IIII, NNNN and an empty value give 312, 319 and 310 with four blanks.
const EdsCvvCase kEdsCvvCases[] = {
    {"123", "311 123", ":3"}, {"IIII", "312    ", ""}, {"NNNN", "319    ", ""},
    {"", "310    ", ""},      {" abcd ", "311ABCD", ":4"},
};

TEST_F(EdsOps, AmountBlockOfAKeyedSale) {
    for (const auto& c : kEdsCvvCases) {
        ProcStore("ACT EXP AMT CVV ", FieldTagCells);
        PutField(c.cvv, 3);
        // Cleared for each row, or the mask of an earlier row could be taken for this one's.
        ProcStore("", CVV2Value);
        const std::string block = Field(2, 3, "2500");
        const std::string lead = "2500" + kEdsOpsFs + "0" + kEdsOpsFs + "000017" + kEdsOpsFs +
                                 "@*NVX0700103052003100509MBERA#" + kEdsOpsFs + " " + kEdsOpsFs;
        EXPECT_EQ(block, lead + c.group + kEdsOpsFs + " " + kEdsOpsFs + "5126110166414010106" + kEdsOpsFs)
            << c.cvv;
        const std::string mask = ProcFetch(CVV2Value);
        if (std::string(c.mask).empty()) {
            EXPECT_EQ(mask, "") << c.cvv;
            continue;
        }
        // The place masks the value where it stands in the framed message:
        // STX, ".E00001.", the header, the status letter, the record, FS.
        const std::string framed = std::string("\x02") + ".E00001." + ProcFetch(MessageHeader) + "@" +
                                   ProcFetch(HostRecord) + kEdsOpsFs + block;
        // The mask reads position:length, counted from 1. With the header and record of SetUp the
        // block starts at 40 and 123 stands at its place 52, so the mask is 91:3; ABCD fills all
        // four places and gives 90:4.
        const int32_t at = TextToNum(LeftText(mask, FindText(mask, ":") - 1));
        const std::string value = UpperText(TrimLeftText(TrimRightText(c.cvv)));
        EXPECT_EQ(MidText(framed, at, TextLength(value)), value) << c.cvv;
        EXPECT_EQ(RightText(mask, 2), c.mask);
    }
}

TEST_F(EdsOps, DescriptorOfAnAddendumMerchant) {
    ProcStoreNum(2, IndustryClass);
    ProcStore("07", AddendumSetupText);
    const std::string block = Field(2, 3, "2500");
    EXPECT_NE(block.find(kEdsOpsFs + "5106059060T10000306" + kEdsOpsFs), std::string::npos) << block;
}

TEST_F(EdsOps, FollowUpCarriesTheApprovalBeforeTheAccount) {
    ProcStoreNum(8, TxnType);
    ProcStoreNum(4, ApprovalCodeField);
    PutField("654321", 4);
    EXPECT_EQ(Field(0, 1, "4111111111111111"), "654321" + kEdsOpsFs + "4111111111111111");
    EXPECT_EQ(ProcFetch(HostRecordTail), "*");
    const std::string block = Field(2, 3, "2500");
    // The verification group shrinks to a single blank here, while a sale without a value sends
    // 310 and four blanks.
    EXPECT_NE(block.find("MBERA#" + kEdsOpsFs + " " + kEdsOpsFs + " " + kEdsOpsFs + " " + kEdsOpsFs),
              std::string::npos)
        << block;
}

TEST_F(EdsOps, StatusLetter) {
    struct Case {
        int32_t swiped, keep, last, close;
        const char* letter;
    };
    // The letters fit "@" plus 1 for a swiped card and plus 2 for a line kept open, so swiped with
    // close mode 2 gives "C". The last-on-line flag or close mode -1 cancels the 2 of the keep
    // flag.
    const Case cases[] = {{0, 0, 0, 0, "@"}, {-1, 0, 0, 0, "A"}, {-1, 0, 0, 2, "C"},
                          {0, -1, 0, 0, "B"}, {0, -1, -1, 0, "@"}, {0, -1, 0, -1, "@"}};
    for (const auto& c : cases) {
        ProcStoreNum(c.swiped, CardParseResult);
        ProcStoreNum(c.keep, KeepLineOpenFlag);
        ProcStoreNum(c.last, LastOnLineFlag);
        ProcStoreNum(c.close, HostCloseMode);
        EXPECT_EQ(Op(23), c.letter);
    }
}

TEST_F(EdsOps, ApprovalWordsAndMasking) {
    ProcStore("ACT EXP AMT CVV ", FieldTagCells);
    PutField("123", 3);
    ProcStore("AUTH OK 123456", ResponseText);
    EXPECT_EQ(Op(2), "-1");
    EXPECT_EQ(GetField(3), "****");
    // An empty field must stay empty; stars would suggest that a value had been given.
    PutField("", 3);
    ProcStore("AUTH 123456", ResponseText);
    EXPECT_EQ(Op(2), "AUTH 123456");
    EXPECT_EQ(GetField(3), "");
    EXPECT_EQ(ProcFetchNum(ResultStatus), 630);
    EXPECT_EQ(ProcFetchNum(Result3), 595);
    EXPECT_EQ(ProcFetchNum(AVSPositionStore), 600);
    EXPECT_EQ(ProcFetch(ApprovalList), "AUTH");
    PutField("123", 3);
    // With this slot at -1 the operation leaves the value readable.
    ProcStoreNum(-1, StatusCommand);
    Op(2);
    EXPECT_EQ(GetField(3), "123");
}

// The whole verdict, the module's words and the engine's together: "OK"
// approves as a word of its own, the host's approval texts by their first
// four letters; a refusal that merely holds "OK" or "ONLY" never approves.
TEST_F(EdsOps, OnlyApprovalWordsApprove) {
    const struct {
        const char* reply;
        int32_t outcome;
    } cases[] = {
        {"APPROVAL 000001 REFERENCE#  A1234567", -1},
        {"APPROVED ONLY", -1},
        {"AUTH OK 123456", -1},
        {"OK", -1},
        {"CARD BROKEN", 0},
        {"TOKEN INVALID", 0},
        {"CASH ONLY", 0},
        {"NOT OK", 0},
        {"NOT APPROVED", 0},
        {"DECLINED", 0},
        {"REFER TO ISSUER", 0},
        {"CALL ISSUER", 0},
        {"PICK UP", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStore(c.reply, ResponseText);
        // 99 is neither verdict, so a check that never sets its argument fails the row.
        int32_t outcome = 99;
        CheckAuthApproval(outcome);
        EXPECT_EQ(outcome, c.outcome);
    }
}

// An approved reply yields a six-place code and then the reference, if there is one. Without a
// code in the reply it is 000000, and a code in the request's own field wins, 12 being padded to
// six places. A reply that is not approved comes back whole.
TEST_F(EdsOps, ResultText) {
    ProcStoreNum(-1, AuthOK);
    ProcStore("APPROVAL 654321 REFERENCE#   A1234567", ResponseText);
    EXPECT_EQ(Op(3), "654321A1234567");
    ProcStore("APPROVAL 654321", ResponseText);
    EXPECT_EQ(Op(3), "654321");
    ProcStore("THANK YOU", ResponseText);
    EXPECT_EQ(Op(3), "000000");
    ProcStoreNum(4, ApprovalCodeField);
    PutField("12", 4);
    ProcStore("APPROVAL 654321 REF.#   B7654321", ResponseText);
    EXPECT_EQ(Op(3), "12    B7654321");
    ProcStoreNum(0, AuthOK);
    EXPECT_EQ(Op(3), "APPROVAL 654321 REF.#   B7654321");
}

TEST_F(EdsOps, SimulatedReplyShowsTheReference) {
    ProcStoreNum(-1, AuthOK);
    ProcStore("APPROVAL 654321 REFERENCE#  A1234567", ResponseText);
    Op(3);
    ProcStoreNum(-1, AuthAnswerSwitch);
    ProcStoreNum(2, AmountField);
    PutField("15.00", 2);
    ProcStore("OFFLINE APPROVAL", AnswerText);
    // The amount is right-aligned in eight places, and the closing reference is the first eight
    // characters of AnswerText, "OFFLINE " with its blank.
    const std::string reply = Op(4);
    EXPECT_EQ(reply, "A1234567 EDS DEPOSITAUTH. NO.    030503100509EAMT." + MessageText(35) + "   15.00" +
                         "REFERENCE#  OFFLINE ");
    // Twelve characters exceed the eight places, and the amount must come out uncut.
    PutField("123456789.00", 2);
    EXPECT_NE(Op(4).find(MessageText(35) + "123456789.00"), std::string::npos);
}

TEST_F(EdsOps, ControlOperations) {
    Op(32);
    EXPECT_EQ(ProcFetchNum(CaptureMode), 1);
    Op(44);
    EXPECT_EQ(ProcFetch(ResultStatus), "0");
}

}  // namespace
