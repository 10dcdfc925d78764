// Processor "X": the lead group by request code, the amount with the
// sequence number, the approval from the reply's lead and words, the
// approval code from its end, the header and the merchant value.
#include "core/keyed_setup_texts.h"
#include "hosts_small/small_ops_support.h"

namespace {

using namespace nvx;

// Checks code X one operation at a time, with the slots as both input and output. Request code and
// message body choose the shape of a field in operation 1; operation 2 returns its verdict as
// text, "-1" or " 0" with a leading blank; operation 3 cuts out a code only when AuthOK is set.
// Operations 23 and 35 work from the keyed texts of the current merchant, so those and
// MerchantIndex have to be stored before the calls.
class Proc46Ops : public small_ops_test::SmallHostOps {};

TEST_F(Proc46Ops, TheLeadGroupAndTheAmount) {
    ProcStore("LEAD65", 65);
    ProcStore("1250", TxnAmount);
    ProcStore("000123", SequenceNumber);
    struct Case {
        const char* name;
        std::string code;
        std::string body;
        int32_t index;
        int32_t kind;
        std::string text;
        std::string field;
    };
    // Index -1 is the opening call, the one that gets a lead group: GO adds "11" and the text of
    // slot 65, GD adds "001", C1 nothing. An amount gains FS and the sequence number when the body
    // is "55", not when it is "20".
    const Case cases[] = {
        {"GO lead", "GO", "20", -1, 0, "20", "20" + small_ops_test::kFs + "11" + small_ops_test::kFs + "LEAD65"},
        {"GD lead", "GD", "20", -1, 0, "20", "20" + small_ops_test::kFs + "001"},
        {"other lead", "C1", "20", -1, 0, "20", "20"},
        {"amount", "GO", "20", 2, 3, "12.50", "12.50"},
        {"amount with sequence for 55", "GO", "55", 2, 3, "12.50", "12.50" + small_ops_test::kFs + "000123"},
        {"other field unchanged", "GO", "20", 1, 2, "3012", "3012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.code, RequestText);
        ProcStore(c.body, MessageBody);
        Field(c.index, c.kind, c.text);
        Op('X', 1);
        EXPECT_EQ(ProcFetch(FieldText), c.field);
        EXPECT_EQ(ProcFetchNum(FieldIndex), c.index);
    }
}

TEST_F(Proc46Ops, ApprovalAndApprovalCode) {
    struct Case {
        std::string reply;
        std::string flag;
    };
    // "BOOK" and "CARD BROKEN" hold OK only inside a longer word and do not approve. The lead is
    // positional: Q needs three blanks before "0001", one is not enough. "AP" followed by more
    // letters, as in "APPLY AGAIN", does not count either.
    const Case cases[] = {
        {"OK 123456", "-1"},    {"APPROVED 123456", "-1"},
        {"BOOK", " 0"},         {"Q   0001", "-1"},
        {"Q 0001", " 0"},       {"UNDERWAY", "-1"},
        {"DECLINED", " 0"},     {"", " 0"},
        {"CODE AP1", "-1"},     {"AP  12345", "-1"},
        {"NOT APPROVED", " 0"}, {"NOT OK", " 0"},
        {"APPLY AGAIN", " 0"},  {"OKAY", " 0"},
        {"CARD BROKEN", " 0"},  {"CASH ONLY", " 0"},
    };
    for (const Case& c : cases) {
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op('X', 2), c.flag) << c.reply;
    }
    struct Text3 {
        std::string reply;
        int32_t authOk;
        std::string result;
    };
    // The code's length varies: seven digits from the first reply, five from "AP  12345". "AP12"
    // comes back whole, and so does "BATCH COMPLETE 42", although it ends in digits.
    const Text3 texts[] = {
        {"APPROVED 0123456", -1, "0123456"},
        {"AP  12345", -1, "12345"},
        {"AP12", -1, "AP12"},
        {"APPROVED 0123456", 0, "APPROVED 0123456"},
        {"DOWNLOAD COMPLETE", -1, "DOWNLOAD COMPLETE"},
        {"BATCH COMPLETE 42", -1, "BATCH COMPLETE 42"},
    };
    for (const Text3& t : texts) {
        ProcStore(t.reply, ResponseText);
        ProcStoreNum(t.authOk, AuthOK);
        EXPECT_EQ(Op('X', 3), t.result) << t.reply;
    }
}

TEST_F(Proc46Ops, TrainingHeaderAndMerchantValue) {
    ProcStore("000123", SequenceNumber);
    // Only this message text gets the sequence number behind it; "APPROVED" below yields an empty
    // training reply.
    ProcStore(MessageText(56), AnswerText);
    EXPECT_EQ(Op('X', 4), MessageText(56) + " 000123");
    ProcStore("APPROVED", AnswerText);
    EXPECT_EQ(Op('X', 4), "");
    // The header is the merchant's section-4 item and FS; "@" except for GD.
    ProcStoreNum(2, MerchantIndex);
    ProcStore("TERMX02", ResultText);
    // KeyedText takes its value from ResultText, so each text must be stored right before its
    // call. The 2 matches MerchantIndex.
    KeyedText(-4, 2);
    ProcStore("ABCD12345XYZ", ResultText);
    KeyedText(-2, 2);
    ProcStore("GO", RequestText);
    EXPECT_EQ(Op('X', 23), "@");
    EXPECT_EQ(ProcFetch(MessageHeader), "TERMX02" + small_ops_test::kFs);
    ProcStore("GD", RequestText);
    EXPECT_EQ(Op('X', 23), "");
    EXPECT_EQ(Op('X', 35), "");
    // The merchant value goes to slot 505, not into the result: "12345" out of "ABCD12345XYZ",
    // filled with zeros behind to seven characters.
    EXPECT_EQ(ProcFetch(505), "1234500");
}

}  // namespace
