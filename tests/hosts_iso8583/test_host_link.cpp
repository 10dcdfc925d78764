// The family's messages on a real line: the request built by the module is
// framed as the send program frames it, carried by the engine's host
// session over loopback TCP to the ISO 8583 card host of tests/peers, which
// decodes it with decoders of its own and answers by its script; the reply
// comes back through the module's operations. The engine's clock runs ten
// times faster than the wall, so that its waits for a silent host are short.
#include <tuple>

#include "comms/comms.h"
#include "comms/session.h"
#include "hosts_iso8583/iso_host_test_support.h"
#include "peers/fast_clock.h"
#include "peers/iso_host.h"
#include "support/tcp_session.h"

namespace {

using namespace nvx;

const std::string kHostLinkTerminal = "TERM0001MERCHANT0000001";

// What the exchange of one message left.
struct Exchanged {
    std::string reply;   // ResponseText after operation 27
    bool answered;       // the host's reply came
};

class HostLink : public test::IsoHostTest {
  public:
    void SetUp() override {
        IsoHostTest::SetUp();
        platform::SetClock(&fast_);
        ProcStore(TodayDate(), CurrentDate);
        ASSERT_EQ(peers::IsoHost::Missing(), "");
    }
    void TearDown() override {
        StopCloserThread();
        closecom();
        IsoHostTest::TearDown();
    }

    std::unique_ptr<peers::IsoHost> StartHost(const peers::IsoHostOptions& o) {
        auto host = std::make_unique<peers::IsoHost>(o, dir.file("host.log"));
        EXPECT_TRUE(host->Running());
        return host;
    }

    // The chain of messages of one transaction as the host exchange runs it:
    // each reply is judged, then operation 9 names the message that follows
    // (its code becomes MessageBody and the message is built and sent).
    struct Outcome {
        std::vector<std::string> bodies;  // the message codes sent, in order
        std::string flag;                 // operation 2 on the last reply
        std::string text;                 // operation 3 on the last reply
    };
    Outcome Authorize(int port) {
        Outcome o;
        for (int guard = 0; guard < 8; ++guard) {
            o.bodies.push_back(ProcFetch(MessageBody));
            Build();
            const Exchanged e = Send(port);
            std::tie(o.flag, o.text) = Judge();
            ProcStoreNum(e.answered ? 0 : -1, ReverseStore);
            Op(20);
            const std::string next = Op(9);
            if (next.size() < 2) break;
            ProcStore(next, MessageBody);
        }
        return o;
    }

    // Sends HostRecord as the send program does and leaves the reply where
    // it leaves it: the link options of operation 36, the frame of operation
    // 23, the session over TCP, then operation 27.
    Exchanged Send(int port) {
        ProcStoreNum(91, SessionKeepOpenTicks);  // five seconds of the engine's time
        ProcStoreNum(0, SessionHoldCheck);
        Op(36);
        const std::string status = Op(23);
        std::string message = ProcFetch(HostRecord);
        if (status == "-1") {
            const std::string body = ProcFetch(MessageHeader) + message + "\x03";
            message = "\x02" + body + static_cast<char>(TextLrc(body));
        }
        const std::string reply = test::SessionOverTcp(message, port, "E");
        ProcStore(message, HostRecord);
        ProcStore(reply.empty() ? MessageText(104) : reply, ResponseText);
        ProcStoreNum(reply.empty() ? 2 : 0, EscTimeoutClass);
        Op(27);
        return {ProcFetch(ResponseText), !reply.empty()};
    }

    // Operation 2 and operation 3 on the reply, as the approval check does.
    std::pair<std::string, std::string> Judge() {
        const std::string flag = Op(2);
        ProcStoreNum(TextToNum(flag), AuthOK);
        return {flag, Op(3)};
    }

    peers::FastClock fast_{10};
};

struct LetterCase {
    std::string name;
    char processor;
    std::string letter;
    std::string dialect;
    std::string in;
    std::string option;    // first network address ("&" framing)
    std::string cardType;
};

void PrintTo(const LetterCase& c, std::ostream* os) { *os << c.name; }

const LetterCase kLetters[] = {
    {"CaretDefault", '^', "A", "default", "raw", "", "VI"},
    {"AmpersandDefault", '&', "A", "default", "amp", "X", "VI"},
    {"AmpersandPrivateLabel", '&', "A", "default", "amp-len", "^", "PL"},
    {"AtDefault", '@', "B", "default", "stx-etx", "", "VI"},
    {"LetterI", '^', "I", "packed", "raw", "", "VI"},
    {"LetterM", '^', "M", "mnov-n3", "raw", "", "MC"},
    {"LetterN", '^', "N", "mnov-an12", "raw", "", "NU"},
    {"LetterO", '&', "O", "mnov-an12", "raw", "", "AX"},
    {"LetterV", '^', "V", "mnov-n3", "raw", "", "VI"},
};

class HostLinkLetters : public HostLink, public ::testing::WithParamInterface<LetterCase> {
  public:
    void Arrange(const LetterCase& c) {
        // The "@" hosts take an eight-character header: the shipped letter B.
        const std::string setup = c.processor == '@' ? "HEADER01024251234567890123" : "1234567890001020000N";
        Merchant(0, c.processor, setup + c.letter, kHostLinkTerminal);
        NetworkAddress(0, c.option);
        ProcStore(c.cardType, CardTypeCode);
        ProcStore("CORNER STORE", MerchantId);
        ProcStore("SPRINGFIELD", MerchantCity);
        ProcStore("IL", MerchantState);
        ProcStore("627019999", MerchantZip);
    }
};

// A keyed and a swiped sale, approved, and a decline: the host reads every
// message without error with its own decoder (and, for printable hosts, the
// npm package agrees), and the module takes its answers.
TEST_P(HostLinkLetters, HostReadsEveryMessageAndAnswersAreTaken) {
    const LetterCase& c = GetParam();
    Arrange(c);
    auto host = StartHost({c.dialect, c.processor == '@' ? 8 : -1, c.in, "",
                           {"approve", "approve", "decline:51:INSUFFICIENT FUNDS"}});
    ASSERT_TRUE(host->Running());

    Sale("020000");
    Build();
    Exchanged keyed = Send(host->port());
    ASSERT_TRUE(keyed.answered);
    EXPECT_EQ(Op(9), "");
    EXPECT_EQ(Judge(), std::make_pair(std::string("-1"), std::string("A00123")));

    Sale("020000");
    Swiped(c.cardType == "AX" ? "371449635398431=25121011234567890" : "4111111111111111=25121011234567890");
    ProcStore("000124", TraceNumber);
    Build();
    ASSERT_TRUE(Send(host->port()).answered);
    EXPECT_EQ(Judge(), std::make_pair(std::string("-1"), std::string("A00124")));

    Sale("020000");
    ProcStore("000125", TraceNumber);
    Build();
    ASSERT_TRUE(Send(host->port()).answered);
    EXPECT_EQ(Op(9), "");
    EXPECT_EQ(Judge(), std::make_pair(std::string(" 0"), std::string("INSUFFICIENT FUNDS")));

    const auto requests = host->Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) EXPECT_EQ(r.check, "ok") << r.raw;
    const std::string type = c.dialect.rfind("mnov", 0) == 0 ? "1100" : "0100";
    EXPECT_EQ(requests[0].mti, type);
    EXPECT_EQ(requests[0].fields.at(11), "000123");
    EXPECT_EQ(requests[0].fields.at(2), "4111111111111111");
    EXPECT_EQ(requests[1].fields.count(2), 0u);
    EXPECT_NE(requests[1].fields.at(35).find("=2512"), std::string::npos) << requests[1].raw;
    EXPECT_EQ(requests[0].fields.at(4), "000000001000");
}

INSTANTIATE_TEST_SUITE_P(Letters, HostLinkLetters, ::testing::ValuesIn(kLetters));

struct ScriptCase {
    std::string name;
    std::string letter;
    std::vector<std::string> actions;
    std::vector<std::string> bodies;  // the message codes the engine sends
    std::string flag;
    std::string text;
    std::vector<std::string> received;  // the types the host reads
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.letter << " " << c.name; }

const ScriptCase kScripts[] = {
    {"ApprovedAtOnce", "A", {"approve"}, {"020000"}, "-1", "A00123", {"0100"}},
    {"AnotherTraceNumberIsNotTheAnswer", "A", {"trace", "approve"}, {"020000", "010100"}, "-1", "A00123",
     {"0100", "0101"}},
    {"LostRepliesEndInAReversal", "A", {"silent"}, {"020000", "010100", "040000", "040100"}, " 0", "NO ANSWER",
     {"0100", "0101", "0400", "0401"}},
    {"ApprovedReversalOfALostSaleIsNoApproval", "A", {"silent", "silent", "approve"},
     {"020000", "010100", "040000"}, " 0", "NO ANSWER", {"0100", "0101", "0400"}},
    {"DroppedLineIsRepeatedOnANewConnection", "A", {"drop", "approve"}, {"020000", "010100"}, "-1", "A00123",
     {"0100", "0101"}},
    {"LateAnswerStillAnswersTheSale", "A", {"late", "approve"}, {"020000", "010100"}, "-1", "A00123",
     {"0100", "0101"}},
    {"MnovAnotherTraceNumberIsNotTheAnswer", "M", {"trace", "approve"}, {"020000", "110100"}, "-1", "A00123",
     {"1100", "1101"}},
    {"MnovLostRepliesStopAfterTheRepeatedReversal", "M", {"silent"}, {"020000", "110100", "040000", "140100"},
     " 0", "NO ANSWER", {"1100", "1101", "1400", "1401"}},
    {"PackedLostRepliesEndInAReversal", "I", {"silent", "silent", "decline:00:REVERSED"},
     {"020000", "010100", "040000"}, " 0", "NO ANSWER", {"0100", "0101", "0400"}},
};

class HostLinkScripts : public HostLink, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(HostLinkScripts, FollowUpsReachTheHost) {
    const ScriptCase& c = GetParam();
    Merchant(0, '^', "1234567890001020000N" + c.letter, kHostLinkTerminal);
    ProcStore("MC", CardTypeCode);
    const std::string dialect = c.letter == "A" ? "default" : c.letter == "I" ? "packed" : "mnov-n3";
    auto host = StartHost({dialect, -1, "raw", "", c.actions});
    ASSERT_TRUE(host->Running());
    Sale("020000");
    const Outcome o = Authorize(host->port());
    EXPECT_EQ(o.bodies, c.bodies);
    EXPECT_EQ(o.flag, c.flag);
    EXPECT_EQ(o.text, c.text);
    std::vector<std::string> received;
    for (const auto& r : host->Requests()) {
        EXPECT_EQ(r.check, "ok") << r.raw;
        EXPECT_EQ(r.fields.at(11), "000123") << r.raw;
        received.push_back(r.mti);
    }
    EXPECT_EQ(received, c.received);
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostLinkScripts, ::testing::ValuesIn(kScripts));

}  // namespace
