// Processor "i": the swipe indicator behind the amount, the padded fields,
// the approval on a leading "0" and the two-piece approval text.
#include "hosts_small/small_ops_support.h"

namespace {

using namespace nvx;

class Proc63Ops : public small_ops_test::SmallHostOps {};

// The rows differ in link, parse result and field kind, so each expected string shows which input
// op 1 reacts to. Swiped and keyed amounts differ only in the parse result: -1 puts a separator
// and "2" behind 12.34, 0 puts "1". On link 3 the same -1 adds nothing, and 1234 comes back as
// 12.34.
TEST_F(Proc63Ops, RequestFields) {
    GridRow(5, 5, 1);
    struct Case {
        const char* name;
        int32_t link;
        int32_t parsed;
        int32_t index;
        int32_t kind;
        std::string text;
        std::string field;
        std::string tail;
    };
    // Both kind 6 rows end at five characters: "AB" gains three spaces, "ABCDEFG" loses "FG".
    const Case cases[] = {
        {"swiped amount", 1, -1, 2, 3, "12.34", "12.34" + small_ops_test::kFs + "2", small_ops_test::kFs},
        {"keyed amount", 1, 0, 2, 3, "12.34", "12.34" + small_ops_test::kFs + "1", small_ops_test::kFs},
        {"tcp amount", 3, -1, 2, 3, "1234", "12.34", small_ops_test::kFs},
        {"expiry", 1, 0, 1, 2, "3012", "3012", "="},
        {"kind 6 padded", 1, 0, 5, 6, "AB", "AB   ", small_ops_test::kFs},
        {"kind 6 cut", 1, 0, 5, 6, "ABCDEFG", "ABCDE", small_ops_test::kFs},
        {"kind 7 joined", 1, 0, 5, 7, "12345", "12345", ""},
        {"other field", 1, 0, 0, 1, "4111", "4111", small_ops_test::kFs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.link, LinkMode);
        ProcStoreNum(c.parsed, CardParseResult);
        // Set again for every row, because op 1 may replace it: the expiry row leaves "=" and the
        // kind 7 row leaves it empty.
        ProcStore(small_ops_test::kFs, HostRecordTail);
        Field(c.index, c.kind, c.text);
        Op('i', 1);
        EXPECT_EQ(ProcFetch(FieldText), c.field);
        EXPECT_EQ(ProcFetch(HostRecordTail), c.tail);
        EXPECT_EQ(ProcFetchNum(FieldIndex), c.index);
    }
}

TEST_F(Proc63Ops, RepliesTrainingAndStatus) {
    struct Case {
        const char* name;
        int32_t link;
        int32_t op;
        std::string reply;
        std::string result;
    };
    // Counted from 1, the code 123456 stands at 8 to 13 and REF12345 at 22 to 29; the dial link
    // returns these two joined. The 13-character reply ends with the first piece, so the second
    // adds nothing.
    const std::string longReply = "0APPROV123456 ABCDEFGREF12345 END";
    const Case cases[] = {
        {"0 approves", 1, 2, "0APPROV123456", "-1"},
        {"1 does not", 1, 2, "1APPROV123456", ""},
        {"empty does not", 1, 2, "", ""},
        {"tcp never by itself", 3, 2, "0APPROV123456", ""},
        {"two pieces", 1, 3, longReply,
         "123456"
         "REF12345"},
        {"short reply first piece", 1, 3, "0APPROV123456", "123456"},
        {"tcp whole reply", 3, 3, longReply, longReply},
        {"no status letter", 1, 23, "", "-1"},
        {"tcp status by the sender", 3, 23, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStoreNum(c.link, LinkMode);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op('i', c.op), c.result);
    }
    // The last row left the link at 3, so it goes back to 1 before op 4.
    ProcStoreNum(1, LinkMode);
    ProcStore("654321", AnswerText);
    ProcStoreNum(-1, AuthAnswerSwitch);
    ProcStoreNum(-1, AuthOK);
    // The simulated text starts with "0", as the reply approved in the first row does, and has its
    // code at 8 to 13, where op 3 finds the first piece.
    EXPECT_EQ(Op('i', 4), "00-APR 654321   REF-01654321");
    ProcStoreNum(0, AuthOK);
    EXPECT_EQ(Op('i', 4), "");
}

}  // namespace
