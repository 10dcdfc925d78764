// The request-side operations of processors "D" and "p" through the
// dispatcher: the fields each adjusts, the approval test and the clerk's
// text, and p's account, status letter and batch letter.
#include <gtest/gtest.h>

#include <string>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/slots.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;
// One FS character held as a std::string, so that it can be joined with literals by + in the
// expected texts.
const std::string kSettleOpsFs(1, '\x1c');

class SettleFileOps : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        ProcStore("..", DecimalChar);
        // The clock is fixed so that the time DFields composes after the operation matches the one
        // already placed in the field.
        clock_.SetWall(1700000000);
    }
    // Stores the processor code on every call, so one test may mix processors. An operation that
    // answers in another slot has that slot read after the call.
    std::string Op(int32_t code, int32_t op) {
        ProcStoreNum(code, ProcessorCode);
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
    // Stages the inputs of operation 1. FieldText is both input and output, so each call of
    // operation 1 needs its field staged anew.
    void Field(const std::string& text, int32_t kind, int32_t index = 3) {
        ProcStore(text, FieldText);
        ProcStoreNum(kind, FieldKind);
        ProcStoreNum(index, FieldIndex);
    }
};

TEST_F(SettleFileOps, DApprovalTextAndAmounts) {
    // On link 1 the leading word goes only from an approval; a refusal keeps its whole reply. On
    // link 2 the first three characters go either way, and approval needs both AuthOK and "01":
    // "02 completed" fails with AuthOK at -1. Verdicts are compared as text, hence the blank in "
    // 0".
    const struct {
        int32_t link, authOk;
        std::string reply, verdict, text, extra;
    } cases[] = {
        {1, -1, "TRANSACTION completed 123456", "-1", "completed 123456", ""},
        // A refusal that says the transaction was not completed is no approval.
        {1, 0, "01 not completed", " 0", "01 not completed", ""},
        {1, 0, "TRANSACTION NOT COMPLETED", " 0", "TRANSACTION NOT COMPLETED", ""},
        {1, 0, "DECLINED", " 0", "DECLINED", ""},
        // Without an FS the whole rest is read as the host's amount.
        {2, -1, "01 completed", "-1", "completed", "-2500"},
        {2, -1, "02 completed", " 0", "completed", "-2500"},
        {2, 0, "01 not completed", " 0", "not completed", "-2500"},
        {2, -1, "01 APPROVED 1234=XYZ", "-1", "APPROVED 1234", "-2500"},
        {2, -1, "01 A" + kSettleOpsFs + "3000" + kSettleOpsFs + "X", "-1", "A" + kSettleOpsFs + "3000" + kSettleOpsFs + "X", "500"},
        {2, -1, "01 A" + kSettleOpsFs + "3", "-1", "A" + kSettleOpsFs + "3", ""},
    };
    // The base of the extra column: the host's 3000 between two FS less 2500 gives 500, while a
    // reply without FS counts as 0 and gives -2500.
    ProcStore("2500", TxnAmount);
    for (const auto& c : cases) {
        ProcStoreNum(c.link, LinkMode);
        ProcStore(c.reply, ResponseText);
        ProcStoreNum(c.authOk, AuthOK);
        EXPECT_EQ(Op('D', 2), c.verdict) << c.reply;
        EXPECT_EQ(Op('D', 3), c.text) << c.reply;
        EXPECT_EQ(Op('D', 16), c.extra) << c.reply;
    }
    // The last case left link mode 2 in force.
    ProcStoreNum(1, LinkMode);
    EXPECT_EQ(Op('D', 15), "32767");
    EXPECT_EQ(Op('D', 23), "-1");
    Op('D', 44);
    EXPECT_EQ(ProcFetch(ResultStatus), "0");
}

TEST_F(SettleFileOps, DFields) {
    ProcStoreNum(1, LinkMode);
    ProcStore("2500", TxnAmount);
    ProcStoreNum(3, FieldCount);
    // Month and year change places: 1230 becomes 3012.
    Field("1230", 2);
    Op('D', 1);
    EXPECT_EQ(ProcFetch(FieldText), "3012");
    Field("25.00", 3);
    Op('D', 1);
    EXPECT_EQ(ProcFetch(FieldText), "25.00");
    // Link mode 2: the amount in minor units with slot 391, the time, the
    // tip (the next field skipped), the two further fields and "1".
    ProcStoreNum(2, LinkMode);
    // 2500 + 100 = 2600 fills seven places as 0002600; the 300 fills six as 000300.
    ProcStore("100", DebitExtraAmount);
    ProcStore("300", CashbackAmount);
    PutField("F6", 6);
    PutField("F7", 7);
    Field("25.00", 3, 4);
    Op('D', 1);
    std::string now;
    EXPECT_EQ(ProcFetch(FieldText), "0002600" + CompactTime(now) + "000300" + kSettleOpsFs + "F6" + kSettleOpsFs + "F7" +
                                        kSettleOpsFs + "1");
    // The index moves from 4 to 5, which makes the field loop pass over the next field.
    EXPECT_EQ(ProcFetchNum(FieldIndex), 5);
}

TEST_F(SettleFileOps, PFieldsForPrivateLabelAndTheCheckLink) {
    ProcStore("2500", TxnAmount);
    ProcStoreNum(1, LinkMode);
    ProcStoreNum(8, MerchantIndex);
    Field("731234567", 1);
    Op('p', 1);
    EXPECT_EQ(ProcFetch(FieldText), "589409731234567");
    // Operation 7 undoes the prefix: the 15 digits in CardRouting come back as the 9-digit
    // account.
    ProcStore("589409731234567", CardRouting);
    EXPECT_EQ(Op('p', 7), "731234567");
    // Cleared first, so that the -1 below can only come from the expiry field, which entry 8 does
    // not send.
    ProcStore(std::string(), ResultStatus);
    Field("1230", 2);
    Op('p', 1);
    EXPECT_EQ(ProcFetch(ResultStatus), "-1");
    // The FS waiting in the tail moves behind the amount, and the tail is left empty.
    ProcStore(kSettleOpsFs, HostRecordTail);
    Field("25.00", 3);
    Op('p', 1);
    EXPECT_EQ(ProcFetch(FieldText), "25.00" + kSettleOpsFs);
    EXPECT_EQ(ProcFetch(HostRecordTail), "");
    ProcStoreNum(5, MerchantIndex);
    Field("731234567", 1);
    Op('p', 1);
    EXPECT_EQ(ProcFetch(FieldText), "731234567");
    // The check link: the first field's prefix, the check number left out
    // of "S" records.
    ProcStoreNum(3, LinkMode);
    ProcStoreNum(2, MerchantIndex);
    // An empty record marks the first field: C1 gains M, T1 gains S, and S1 stays as it is. The
    // tag is recognised in lower case too.
    const struct {
        std::string record, name, text, sent, status;
    } cases[] = {{"", "", "C1", "MC1", ""},   {"", "", "T1", "ST1", ""},     {"", "", "S1", "S1", ""},
                 {"S1", "ckn", "123", "123", "-1"}, {"MC1", "CKN", "123", "123", ""}};
    for (const auto& c : cases) {
        ProcStore(c.record, HostRecord);
        ProcStore(c.name, FieldTableText);
        ProcStore(std::string(), ResultStatus);
        Field(c.text, 0, 1);
        Op('p', 1);
        EXPECT_EQ(ProcFetch(FieldText), c.sent) << c.text;
        EXPECT_EQ(ProcFetch(ResultStatus), c.status) << c.text;
    }
}

TEST_F(SettleFileOps, PReplyText) {
    // Entry 8 takes the five characters after the first five and pads them to six: 12345 becomes
    // 012345. Entry 3 skips sixteen characters and drops the trailing blanks.
    const struct {
        int32_t entry, link, authOk;
        std::string reply, verdict, text;
    } cases[] = {
        {8, 1, -1, "ABCDE12345XYZ", " 0", "012345"},
        {8, 1, 0, "ABCDE12345XYZ", " 0", "ABCDE12345XYZ"},
        {2, 3, -1, "1APPROVED 654321", "-1", "654321"},
        {3, 1, 0, "1234567890123456THE HOST TEXT   ", "-1", "THE HOST TEXT"},
        {3, 1, 0, "", " 0", ""},
    };
    for (const auto& c : cases) {
        ProcStoreNum(c.entry, MerchantIndex);
        ProcStoreNum(c.link, LinkMode);
        // The first two cases differ only here: AuthOK selects between the extracted code and the
        // whole reply, while the verdict stays " 0".
        ProcStoreNum(c.authOk, AuthOK);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op('p', 2), c.verdict) << c.reply;
        EXPECT_EQ(Op('p', 3), c.text) << c.reply;
    }
}

}  // namespace
