// The replies of processor "T": which replies approve, the answer text the
// clerk sees (the approval code from its place, or the decline text), and
// the simulated answer of training mode, which must pass the same tests as
// a real fixed reply.
#include "hosts_fieldsep_batch_check/test_proc42_support.h"

namespace {

using namespace nvx;
using namespace proc42_test;

// A fixed reply: "405", its result digit, the approval code, filled to n.
std::string FixedReply(char digit, const std::string& code, size_t n = 60) {
    std::string r = std::string("405") + digit + code;
    r.resize(n, ' ');
    return r;
}

struct ReplyCase {
    std::string reply;
    int32_t statusCommand = 0;
    int32_t deviceType = 0;
    std::string verdict;  // operation 2
    std::string shown;    // operation 3 with the verdict as AuthOK
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << "\"" << c.reply << "\""; }

const ReplyCase kReplies[] = {
    {FixedReply('0', "AB1234"), 0, 0, "-1", "AB1234"},
    {FixedReply('1', "AB1234"), 0, 0, " 0", "DECLINED"},
    {FixedReply('4', ""), 0, 0, " 0", "INVALID ACCOUNT"},
    {FixedReply('5', ""), 0, 0, " 0", "DECLINED - TRAINING"},
    {FixedReply('6', ""), 0, 0, " 0", "INSUFFICIENT FUNDS"},
    {FixedReply('7', ""), 0, 0, " 0", "DECLINED - TRAINING"},
    // 59 characters are no fixed reply: its first two characters decide.
    {FixedReply('0', "AB1234", 59), 0, 0, " 0", FixedReply('0', "AB1234", 59)},
    {"APPROVED 654321", 0, 0, "-1", "654321"},
    {"AP123456", 0, 0, "-1", "123456"},
    {"OK1234", 0, 0, "-1", "OK1234"},
    {"ZC 1", 0, 0, "-1", "ZC 1  "},
    // Only the whole approval words approve, never a piece of one.
    {"A", 0, 0, " 0", "A"},
    {"P ", 0, 0, " 0", "P "},
    {" Z", 0, 0, " 0", " Z"},
    {"PZ", 0, 0, " 0", "PZ"},
    {"DECLINED INSUFFICIENT", 0, 0, " 0", "DECLINED INSUFFICIENT"},
    {"CALL CENTER", 0, 0, " 0", "CALL CENTER"},
    // Status replies of device type 4 carry their code at 14.
    {"BATCH 0001   OK", -1, 4, "-1", "OK"},
    {"BATCH 0001   NO", -1, 4, " 0", "BATCH 0001   NO"},
    {"OKAY WITHOUT DEVICE", -1, 0, "-1", "OK"},
    {"", 0, 0, " 0", ""},
};

class Proc42Reply : public Proc42Test, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Proc42Reply, VerdictAndShownText) {
    const ReplyCase& c = GetParam();
    ProcStore(c.reply, ResponseText);
    ProcStoreNum(c.statusCommand, StatusCommand);
    ProcStoreNum(c.deviceType, SerDevType);
    EXPECT_EQ(Op(2), c.verdict);
    ProcStoreNum(c.verdict == "-1" ? -1 : 0, AuthOK);
    EXPECT_EQ(Op(3), c.shown);
    EXPECT_EQ(ProcFetchNum(AVSPositionStore), 25);
}

INSTANTIATE_TEST_SUITE_P(Replies, Proc42Reply, ::testing::ValuesIn(kReplies));

// Training: the simulated approval of a fixed-record merchant is a fixed
// reply that the module's own tests take as an approval of this request;
// any other merchant gets "APPROVED" and the code; a decline is the
// engine's own text.
TEST_F(Proc42Test, TrainingAnswerPassesTheModulesOwnTests) {
    struct Case {
        std::string link;
        int32_t authOk;
        int32_t asked;  // slot 38
        std::string wanted;
    };
    std::string fixed = "4050TR1234" + std::string(80, ' ');
    fixed.replace(10, 24, "000000004111111111111111");
    fixed.replace(47, 4, "0123");
    const Case cases[] = {
        {"N1", -1, -1, fixed},
        {"Y1", -1, -1, "APPROVED TR1234"},
        {"N1", 0, -1, ""},
        {"N1", -1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link + " " + std::to_string(c.authOk) + " " + std::to_string(c.asked));
        HostLinkText(0, c.link);
        ProcStoreNum(0, AccountField);
        PutField("4111111111111111", 0);
        ProcStore("TR1234", AnswerText);
        ProcStoreNum(c.authOk, AuthOK);
        ProcStoreNum(c.asked, AuthAnswerSwitch);
        ProcStore("", AVSPositionStore);
        EXPECT_EQ(Op(4), c.wanted);
        EXPECT_EQ(ProcFetch(ResultStatus), c.wanted.empty() ? "" : "-1");
        EXPECT_EQ(ProcFetch(AVSPositionStore), c.asked ? "25" : "");
        if (c.wanted == fixed) {
            ProcStore(fixed, ResponseText);
            EXPECT_EQ(Op(2), "-1");
            ProcStoreNum(-1, AuthOK);
            ProcStoreNum(0, StatusCommand);
            EXPECT_EQ(Op(3), "TR1234");
            ProcStore(" 000005000000004111111111111111007500000000000123", HostRecord);
            EXPECT_EQ(Op(26), Op(25));
        }
    }
}

}  // namespace
