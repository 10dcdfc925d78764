// Processor "y": the approval verdict, the reply text with its extra text
// and address-check position, and the simulated reply of training mode.
#include "core/dates.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fieldsep_a/proc79.h"
#include "peers/hosts/fs_host_proc79.h"
#include "test_proc79_support.h"

namespace {

using namespace nvx;
using namespace proc79_test;

class Proc79Reply : public Proc79Test {};

const std::string kApproval = peers::Proc79Approval("A12345", "030305100509", 'Y', "000017");
const std::string kDecline = peers::Proc79Decline("INSUFFICIENT FUNDS");

// The pieces F0, F1, ... joined by FS.
std::string Pieces(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? kFs : "") + "F" + std::to_string(i);
    return out;
}

// Authorizations are approved by the host's "AA" answer to them alone,
// whatever the request code, and the verdict is final; settlement and
// status replies by the host's "GB" field, else by the confirmation word the
// engine then looks for.
TEST_F(Proc79Reply, VerdictFollowsTheRequestAndTheReply) {
    struct Case {
        const char* request;
        int32_t status;
        std::string reply;
        std::string verdict;
        std::string lookFor;  // ResultStatus
        std::string list;  // ApprovalList: "~" when the verdict is final
    };
    const Case cases[] = {
        {"C1", 0, kApproval, "-1", "", "~"},
        // An approval whose sequence digits (24-26) are not this request's
        // answers another request.
        {"C1", 0, peers::Proc79Approval("A12345", "030305100509", 'Y', "000016"), " 0", "", "~"},
        {"C1", 0, "AA100A12345030305100509", " 0", "", "~"},
        {"C1", 0, kDecline, " 0", "", "~"},
        {"C1", 0, "A", " 0", "", ""},
        // The engine's own answer to a sale approved at the counter has no
        // host status: the engine's words judge it.
        {"C1", 0, "OFFLINE APPROVAL APPROVED", " 0", "", ""},
        // The host's refusal status refuses whatever approval word its
        // text holds.
        {"C1", 0, "DD100000000" + kFs + "APPROVED" + kFs + "HOST DATA", " 0", "", "~"},
        // The request code never overrides the host's refusal.
        {"CV", 0, kDecline, " 0", "", "~"},
        {"Cd", 0, kDecline, " 0", "", "~"},
        {"Cd", 0, "NOT APPROVED", " 0", "", ""},
        {"CT", 0, "", " 0", "", ""},
        {"CS", 0, kDecline, " 0", "", "~"},
        {"ST", -1, "OK" + kFs + "GB" + kFs + "X", "-1", "", ""},
        {"ST", -1, kApproval, " 0", "682", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " " + c.reply);
        ProcStore(c.request, RequestText);
        ProcStoreNum(c.status, StatusCommand);
        ProcStore(c.reply, ResponseText);
        EXPECT_EQ(Op(2), c.verdict);
        EXPECT_EQ(ProcFetch(ResultStatus), c.lookFor);
        EXPECT_EQ(ProcFetch(ApprovalList), c.list);
    }
}

// Once the host has answered an authorization, a verification value in a
// field of its own is kept only as a mark that there was one.
TEST_F(Proc79Reply, VerdictMasksTheVerificationValue) {
    struct Case {
        const char* tags;
        std::string field3;
        int32_t status;
        std::string after;
    };
    const Case cases[] = {
        {"ACT EXP AMT CVV ", "123", 0, "****"},
        {"ACT EXP AMT CVV ", "", 0, ""},
        {"ACT EXP AMT CVV ", "123", -1, "123"},
        {"ACT EXP AMT ZIP ", "123", 0, "123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tags) + c.field3);
        ProcStore(c.tags, FieldTagCells);
        PutField(c.field3, 3);
        ProcStoreNum(c.status, StatusCommand);
        ProcStore(kApproval, ResponseText);
        Op(2);
        EXPECT_EQ(GetField(3), c.after);
    }
}

// The answer text: the third piece of the reply (the sixteenth for a status
// request) with up to 20 characters of the next piece as extra text; an
// approved authorization shows the approval code at 6-11; the character
// before the first FS is the address check's answer.
TEST_F(Proc79Reply, AnswerTextExtraTextAndAddressPosition) {
    struct Case {
        const char* name;
        std::string reply;
        const char* request;
        int32_t status;
        int32_t authOk;
        int32_t link;
        std::string text;
        std::string extra;
        int32_t position;
    };
    const Case cases[] = {
        {"approved", kApproval, "C1", 0, -1, 0, "A12345", "HOST DATA A12345", 27},
        {"declined", kDecline, "C1", 0, 0, 0, "INSUFFICIENT FUNDS", "HOST DATA", 11},
        {"approved after T", kApproval, "CV", 0, -1, 0, "A12345", "HOST DATA A12345", 27},
        {"no separator", "JUST TEXT", "C1", 0, 0, 0, "JUST TEXT", "", 27},
        {"two pieces", "AB" + kFs + "CD", "C1", 0, 0, 0, "CD", "", 2},
        {"long extra", "A" + kFs + "B" + kFs + "C" + kFs + std::string(30, 'x'), "C1", 0, 0, 0, "C",
         std::string(20, 'x'), 1},
        {"status", Pieces(18), "ST", -1, -1, 0, "F15", "F16" + kFs + "F17", 2},
        {"status, short", Pieces(3), "ST", -1, -1, 0, "F2", "", 2},
        {"link 1 result", Pieces(5), "C1", 0, 0, 1, "F2 CVVF", "F3" + kFs + "F4", 2},
        {"link 1, four pieces", Pieces(4), "C1", 0, 0, 1, "F2", "F3", 2},
        {"link 1, empty fifth", Pieces(4) + kFs, "C1", 0, 0, 1, "F2 CVV", "F3" + kFs, 2},
        {"link 2", std::string(27, 'a') + "0123456789ABCDEFxyz", "C1", 0, -1, 2, "0123456789ABCDEF",
         "", 0},
        {"link 2, short", "SHORT" + kFs + "REPLY", "C1", 0, -1, 2, "SHORT" + kFs + "REPLY", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcStore(c.reply, ResponseText);
        ProcStore(c.request, RequestText);
        ProcStoreNum(c.status, StatusCommand);
        ProcStoreNum(c.authOk, AuthOK);
        ProcStoreNum(c.link, LinkMode);
        EXPECT_EQ(Op(3), c.text);
        EXPECT_EQ(ProcFetch(Result3), c.extra);
        EXPECT_EQ(ProcFetchNum(AVSPositionStore), c.position);
    }
}

TEST_F(Proc79Reply, AnswerTextIsLogged) {
    ProcStore(kDecline, ResponseText);
    ProcStoreNum(0, AuthOK);
    Op(3);
    ProcStore("NOSEPARATOR", ResponseText);
    Op(3);
    const std::string log = Log();
    for (const std::string& line : {"RecS$ in BankMsgOp is :DD100000000" + kFs + "DECLINED",
                                    std::string("Storing  11in AVSPositionStore - if block"),
                                    std::string("To Gui:INSUFFICIENT FUNDS"),
                                    std::string("Storing 27 in AVSPositionStore - else block"),
                                    std::string("Response:NOSEPARATOR")})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// Training mode: an approval is simulated as the host's own reply, whole,
// with the code where the host puts it; a decline leaves the engine's own
// text. Without a simulated authorization the module stays silent.
TEST_F(Proc79Reply, TrainingReplyHasTheHostsShape) {
    ProcStore("03-05-2003", CurrentDate);
    ProcStore("^XYZ" + kFs + "rest", ResponseText);
    ProcStoreNum(-1, AuthAnswerSwitch);
    ProcStoreNum(-1, AuthOK);
    ProcStore("223003", AnswerText);
    const std::string reply = Op(4);
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    ASSERT_EQ(TextLength(reply), 27 + 1 + 6 + 1 + 6 + 1 + 20) << reply;
    EXPECT_EQ(LeftText(reply, 5), "AA100");
    EXPECT_EQ(MidText(reply, 6, 6), "223003");
    EXPECT_EQ(MidText(reply, 12, 6), "030503");
    std::string now;
    EXPECT_EQ(MidText(reply, 18, 6), CompactTime(now));
    EXPECT_EQ(MidText(reply, 24, 4), "0170");
    EXPECT_EQ(MidTextFrom(reply, 28),
              kFs + "APPROV" + kFs + "223003" + kFs + "abcdefghijklmnopqrst");
    // The address position comes from the reply the call found.
    EXPECT_EQ(ProcFetchNum(AVSPositionStore), 4);
    // The module's own parsing reads the code back.
    ProcStore(reply, ResponseText);
    EXPECT_EQ(Op(2), "-1");
    EXPECT_EQ(Op(3), "223003");

    ProcStoreNum(0, AuthOK);
    ProcStore("DECLINED", ResponseText);
    EXPECT_EQ(Op(4), "");
    EXPECT_EQ(ProcFetchNum(AVSPositionStore), 27);

    ProcStoreNum(0, AuthAnswerSwitch);
    ProcStoreNum(-1, AuthOK);
    EXPECT_EQ(Op(4), "");
    EXPECT_EQ(ProcFetch(AVSPositionStore), "");
}

}  // namespace
