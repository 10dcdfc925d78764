// The single-transaction operations of hosts "d" and "l" through the
// dispatcher: the approval test on fixed reply positions, the clerk's text,
// and host l's one-message authorization on link mode 2.
#include <gtest/gtest.h>

#include <string>

#include "batch/batch.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slots.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;

class DataFileOps : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        ProcStore("..", DecimalChar);
    }
    std::string Op(int32_t code, int32_t op) {
        ProcStoreNum(code, ProcessorCode);
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
};

// 28 characters: approval text, code of three digits at 13-15, of two at
// 16-17, address letter at 18.
std::string DReply(const std::string& three, const std::string& two) {
    return "APPROV" + std::string(6, ' ') + three + two + "Y" + std::string(10, ' ');
}

TEST_F(DataFileOps, HostDApprovalAndText) {
    const struct {
        int32_t link, type, authOk;
        std::string reply, verdict, text;
    } cases[] = {
        {1, 2, -1, DReply("005", "00"), "-1", "APPROV"},
        {1, 3, -1, DReply("005", "00"), " 0", MessageText(6) + ":00 005"},
        {1, 3, -1, DReply("000", "05"), "-1", MessageText(638)},
        {1, 1, 0, DReply("001", "05"), " 0", MessageText(6) + ":05"},
        {1, 1, 0, "", " 0", ""},
        {1, 1, 0, DReply("000", "00") + "X", "-1", DReply("000", "00") + "X"},
        {3, 1, -1, "ABCDAPPROVED", " 0", "APPROVED"},
        {3, 1, 0, "ABCDAPPROVED", " 0", "ABCDAPPROVED"},
    };
    for (const auto& c : cases) {
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.type, TxnType);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op('d', 2), c.verdict) << c.reply;
        if (c.link == 3) EXPECT_EQ(ProcFetchNum(ResultStatus), 623);
        // The verdict decides the text only through the flag the engine set.
        ProcStoreNum(c.authOk, AuthOK);
        if (c.link != 1 || c.verdict == "-1" || c.authOk == 0) {
            EXPECT_EQ(Op('d', 3), c.text) << c.reply;
            EXPECT_EQ(ProcFetch(AVSPositionStore), c.link == 3 ? "" : "18");
        }
    }
    EXPECT_EQ(Op('d', 1), "");
    EXPECT_EQ(Op('d', 23), "");
}

// The whole verdict on host d, the module's test and the engine's together.
// A check's reply approves only when its text, after the four-character
// head, begins with the approval word standing alone; a credit reply only on
// its result code. A refusal that holds the word ("NO APPROVAL") or one of
// the engine's approval words beside a refusing code approves nothing.
TEST_F(DataFileOps, HostDApprovesOnlyOnItsWordOrCode) {
    const struct {
        int32_t link, type;
        std::string reply;
        int32_t outcome;
    } cases[] = {
        {3, 1, "0000APPROVAL", -1},
        {3, 1, "0000APPROVAL 654321", -1},
        {3, 1, "0000NO APPROVAL", 0},
        {3, 1, "0000DISAPPROVAL", 0},
        {3, 1, "0000APPROVALS", 0},
        {3, 1, "0000NOT APPROVED", 0},
        {3, 1, "0000APPROVED", 0},
        {3, 1, "APPROVAL", 0},
        {3, 1, "0000CALL ISSUER APPROVAL", 0},
        {3, 1, "", 0},
        {1, 2, DReply("005", "00"), -1},
        {1, 2, DReply("000", "05"), 0},
        {1, 2, "APPROVED    00105Y OK       ", 0},
        {1, 2, "AUTH NO     00101Y          ", 0},
        {1, 3, DReply("000", "05"), -1},
        {1, 3, DReply("005", "00"), 0},
    };
    ProcStoreNum('d', ProcessorCode);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.type, TxnType);
        ProcStore(c.reply, ResponseText);
        int32_t outcome = 99;
        CheckAuthApproval(outcome);
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST_F(DataFileOps, HostLApprovalAndText) {
    const std::string head45(45, '0');
    const struct {
        int32_t link, authOk;
        std::string reply, verdict, text;
    } cases[] = {
        {2, -1, head45 + "005" + std::string(12, ' ') + "THANK YOU", "-1", "THANK YOU"},
        {2, -1, head45 + "  5", "-1", head45 + "  5"},
        {2, 0, head45 + "050", " 0", head45 + "050"},
        {1, -1, "0000000000100ABCD       X", "-1", "00ABCD"},
        {1, 0, "0510000000000000000000000", " 0", MessageText(6) + ": 051"},
        {1, 0, "051000000000000000000000", " 0", "051000000000000000000000"},
    };
    for (const auto& c : cases) {
        ProcStoreNum(c.link, LinkMode);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op('l', 2), c.verdict) << c.reply;
        ProcStoreNum(c.authOk, AuthOK);
        EXPECT_EQ(Op('l', 3), c.text) << c.reply;
    }
    ProcStoreNum(1, LinkMode);
    EXPECT_EQ(Op('l', 23), "-1");
}

TEST_F(DataFileOps, HostLBuildsItsOneMessageOnTheAmountFieldOfLinkTwo) {
    const std::string fs(1, '\x1c');
    ProcStore("MERCH01", ResultText);
    KeyedText(-4, 0);
    ProcStoreNum(2, LinkMode);
    ProcStoreNum(3, FieldCount);
    PutField("ZIP12", 6);
    PutField("", 7);
    ProcStore("1000", TxnAmount);
    ProcStore("200", 147);
    ProcStore("150", 391);
    ProcStore("42", SequenceNumber);
    ProcStore("RECORD SO FAR", HostRecord);
    // The exchange hands the amount field over as the transaction amount;
    // the total is that amount, the fee of field 6 and the cash back.
    ProcStore("1000", FieldText);
    ProcStoreNum(3, FieldKind);
    ProcStoreNum(2, FieldIndex);
    Op('l', 1);
    EXPECT_EQ(ProcFetch(FieldText), "B0001350" + fs + "D0" + fs + "h0010010042" + fs + "q%ZIP12?" +
                                        std::string(33, ' ') + fs + "b" + std::string(12, ' ') + fs + "s000150" + fs +
                                        "00000");
    EXPECT_EQ(ProcFetchNum(FieldIndex), 99);
    EXPECT_EQ(ProcFetch(HostRecord), " ");
    EXPECT_EQ(ProcFetch(MessageHeader), "9.01MERCH01" + std::string(15, ' ') + std::string(12, '0') + "FO03" +
                                            std::string(6, '0'));
    // The expiry goes out year first; link mode 1 leaves the amount alone.
    ProcStoreNum(1, LinkMode);
    ProcStore("RECORD", HostRecord);
    ProcStore("1205", FieldText);
    ProcStoreNum(2, FieldKind);
    Op('l', 1);
    EXPECT_EQ(ProcFetch(FieldText), "0512");
    ProcStore("250", FieldText);
    ProcStoreNum(3, FieldKind);
    ProcStore("", MessageHeader);
    Op('l', 1);
    EXPECT_EQ(ProcFetch(FieldText), "250");
    EXPECT_EQ(ProcFetch(MessageHeader), "");
    EXPECT_EQ(ProcFetch(HostRecord), "RECORD");
}

}  // namespace
