// Processor "j": the amount's form, the line settings and the status letter
// of the TCP link.
#include "hosts_small/small_ops_support.h"

namespace {

using namespace nvx;

class Proc64Ops : public small_ops_test::SmallHostOps {};

// Op 1 is checked for field text and status together: only the opening call, index -1, expects
// status -1, and 1250 becomes 12.50 in the amount row.
TEST_F(Proc64Ops, FieldsSettingsAndStatus) {
    struct Case {
        const char* name;
        int32_t index;
        int32_t kind;
        std::string text;
        std::string field;
        int32_t status;
    };
    const Case cases[] = {
        {"opening call not sent", -1, 0, "20", "20", -1},
        {"amount in its form", 2, 3, "1250", "12.50", 0},
        {"closing call", -2, 3, "", "", 0},
        {"other field", 1, 2, "3012", "3012", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field(c.index, c.kind, c.text);
        Op('j', 1);
        EXPECT_EQ(ProcFetch(FieldText), c.field);
        EXPECT_EQ(ProcFetchNum(ResultStatus), c.status);
    }
    // Read once before the link is set to 3, so the "C" that follows is tied to the TCP link.
    EXPECT_EQ(Op('j', 23), "");
    ProcStoreNum(3, LinkMode);
    EXPECT_EQ(Op('j', 23), "C");
    for (int32_t closeMode : {1, 2}) {
        SCOPED_TRACE(closeMode);
        ProcStoreNum(closeMode, 258);
        // Both settings start away from 0, so a 0 afterwards was written during op 36. The ack
        // style is cleared in both modes, the line wait only in mode 1; mode 2 keeps its -1.
        ProcStoreNum(1, SessionAckStyle);
        ProcStoreNum(-1, SessionReusedLineWait);
        EXPECT_EQ(Op('j', 36), "");
        EXPECT_EQ(ProcFetchNum(SessionAckStyle), 0);
        EXPECT_EQ(ProcFetchNum(SessionReusedLineWait), closeMode == 1 ? 0 : -1);
    }
}

}  // namespace
