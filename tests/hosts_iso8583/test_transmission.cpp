// The family's steps around the send program and settlement: the "&" frame,
// the send program's frame for "@", reading the sent record back without
// its frame, link options, and the settlement and flag operations.
#include "comms/comms.h"
#include "hosts_iso8583/iso_host_test_support.h"

namespace {

using namespace nvx;

const std::string kSetupA = "1234567890001020000NA";
const std::string kTerminal = "TERM0001MERCHANT0000001";
const std::string kStx(1, '\x02');

struct FrameCase {
    std::string name;
    char processor;
    std::string option;  // first network address
    std::string cardType;
    std::string expected;
    std::string result;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

std::string Lrc(const std::string& t) { return std::string(1, static_cast<char>(TextLrc(t))); }

const FrameCase kFrames[] = {
    {"AmpersandStartAndCheck", '&', "^HOST", "VI", kStx + "ABC" + std::string(1, '\x40'), "-0"},
    {"AmpersandLengthFirstForPL", '&', "^HOST", "PL", kStx + "0003ABC" + Lrc("0003ABC"), "-0"},
    {"AmpersandDiscoverBare", '&', "^HOST", "DI", "ABC", "-0"},
    {"AmpersandDiscoverCheckOnly", '&', "127.0.0.1", "DI", "ABC" + Lrc("ABC"), "-0"},
    {"AmpersandOtherOption", '&', "127.0.0.1", "PL", kStx + "ABC" + Lrc("ABC"), "-0"},
    {"AtLeavesTheFrameToTheSendProgram", '@', "^HOST", "VI", "ABC", "-1"},
    {"CaretSendsAsItStands", '^', "^HOST", "PL", "ABC", "-0"},
};

class Frame : public test::IsoHostTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Frame, WrapsTheRecord) {
    const FrameCase& c = GetParam();
    Merchant(0, c.processor, kSetupA, kTerminal);
    NetworkAddress(0, c.option);
    ProcStore(c.cardType, CardTypeCode);
    ProcStore("ABC", HostRecord);
    EXPECT_EQ(Op(23), c.result);
    EXPECT_EQ(ProcFetch(HostRecord), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Processors, Frame, ::testing::ValuesIn(kFrames));

class Transmission : public test::IsoHostTest {};

// The framed record that the send program leaves behind reads as the
// message that was built: the reply is compared with it, and the simulated
// reply is made from it.
TEST_F(Transmission, FramedRecordsReadAsTheirMessage) {
    // The entry of each merchant's definition fits its header: ten
    // characters for "&" (the shipped A), eight for "@" (the shipped B),
    // none for "&" with Discover cards (a letter of the test's own).
    DeriveDefinition("A", "D", {{-1, "n4"}});
    struct Case {
        char processor;
        std::string option;
        std::string cardType;
        std::string letter;
        bool framed;
    };
    const Case cases[] = {{'&', "^", "VI", "A", true},
                          {'&', "^", "PL", "A", true},
                          {'&', "^", "DI", "D", false},
                          {'&', "X", "DI", "D", true},
                          {'@', "X", "VI", "B", true}};
    for (const Case& c : cases) {
        Merchant(0, c.processor, "1234567890001020000N" + c.letter, kTerminal);
        NetworkAddress(0, c.option);
        Sale("020000");
        ProcStore(c.cardType, CardTypeCode);
        const std::string msg = Build();
        Op(23);
        if (c.processor == '@') {
            // The send program's frame: STX, record, ETX, check.
            const std::string body = ProcFetch(HostRecord) + "\x03";
            ProcStore(kStx + body + Lrc(body), HostRecord);
        }
        const std::string label = std::string(1, c.processor) + c.option + c.cardType;
        EXPECT_EQ(ProcFetch(HostRecord) != msg, c.framed) << label;
        std::string entry = Field(msg, 0);
        entry[entry.size() - 2] = '1';
        ProcStore(Reply(msg, {{0, entry}, {39, "00"}}), ResponseText);
        EXPECT_EQ(Op(9), "") << label;
        EXPECT_EQ(Op(2), "-1") << label;
        ProcStoreNum(-1, AuthOK);
        ProcStore("ABC123", AnswerText);
        const std::string simulated = Op(4);
        EXPECT_EQ(Field(simulated, 0), entry) << label;
        EXPECT_EQ(Field(simulated, 41), "TERM0001") << label;
    }
}

// Letter I and the M/N/O/V hosts take the reply as a raw block; the wait for
// more is cut short during a settlement upload.
TEST_F(Transmission, LinkOptions) {
    struct Case {
        std::string letter;
        int settleFlag;
        int settleState;
        int holdCheck;
        int keepOpen;
    };
    const Case cases[] = {
        {"A", 0, 0, 0, 99}, {"A", 2, 0, 0, 0},  {"A", 1, 2, 0, 0}, {"A", 1, 1, 0, 99},
        {"I", 0, 0, -1, 99}, {"I", 1, 3, -1, 0}, {"M", 0, 0, -1, 99}, {"M", 2, 0, -1, 0},
    };
    for (const Case& c : cases) {
        Merchant(0, '^', "1234567890001020000N" + c.letter, kTerminal);
        ProcStoreNum(0, SessionHoldCheck);
        ProcStoreNum(99, SessionKeepOpenTicks);
        ProcStoreNum(c.settleFlag, SettleFlag);
        ProcStoreNum(c.settleState, SettleState);
        EXPECT_EQ(Op(36), "");
        EXPECT_EQ(ProcFetchNum(SessionHoldCheck), c.holdCheck) << c.letter << c.settleFlag << c.settleState;
        EXPECT_EQ(ProcFetchNum(SessionKeepOpenTicks), c.keepOpen) << c.letter << c.settleFlag << c.settleState;
    }
}

// Settlement steps answer with the fixed record "X" and a block of one.
TEST_F(Transmission, SettlementSteps) {
    for (const std::string letter : {"A", "I", "M"}) {
        Merchant(0, '^', "1234567890001020000N" + letter, kTerminal);
        ProcStore("RECORD", HostRecord);
        EXPECT_EQ(Op(5), "");
        EXPECT_EQ(ProcFetch(HostRecord), "X");
        EXPECT_EQ(ProcFetchNum(SettleRecordNo), -1);
        EXPECT_EQ(ProcFetchNum(SettleBlockSize), 1);
        ProcStore("RECORD", HostRecord);
        Op(18);
        EXPECT_EQ(ProcFetch(HostRecord), "X");

        // End of a block: an empty working record takes the header text.
        ProcStore("2", SettleState);
        ProcStoreNum(-1, SettleTextEmpty);
        ProcStore("HEADER TEXT", SettleHeader);
        EXPECT_EQ(Op(19), "1");
        EXPECT_EQ(ProcFetch(HostRecord), "HEADER TEXT");
        EXPECT_EQ(ProcFetch(SettleState), "0");
        ProcStore("2", SettleState);
        ProcStoreNum(0, SettleTextEmpty);
        ProcStoreNum(5, SettleRecordNo);
        EXPECT_EQ(Op(19), "1");
        EXPECT_EQ(ProcFetch(SettleState), "2");
        ProcStoreNum(-1, SettleRecordNo);
        Op(19);
        EXPECT_EQ(ProcFetch(SettleState), "0");

        // The reply step and the status conversion only for "^" and "&".
        ProcStore("REPLY", ResponseText);
        ProcStoreNum(1, SettleFlag);
        ProcStoreNum('@', SettleProcessorCode);
        EXPECT_EQ(Op(33), "");
        EXPECT_EQ(ProcFetch(ResponseText), "REPLY");
        ProcStore("V1000", TxnStatus);
        EXPECT_EQ(Op(14), "");
        ProcStoreNum('^', SettleProcessorCode);
        EXPECT_EQ(Op(33), "");
        EXPECT_EQ(ProcFetch(ResponseText), "");
        ProcStoreNum(2, SettleFlag);
        EXPECT_EQ(Op(33), "3");
        EXPECT_EQ(Op(14), "1");
        ProcStore("A1000", TxnStatus);
        EXPECT_EQ(Op(14), "");

        ProcStoreNum(0, PadEntryOption);
        Op(40);
        EXPECT_EQ(ProcFetchNum(PadEntryOption), -1);
        EXPECT_EQ(Op(44), "0");
        EXPECT_EQ(ProcFetch(ResultStatus), "0");
    }
}

}  // namespace
