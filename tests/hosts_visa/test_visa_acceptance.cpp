// Processors v, E, V, k, s and "3" the way a merchant's terminal uses them:
// a working directory made of the shipped data files and the demonstration
// directory, its first merchant switched to the code under test, started by
// a real "I1" in live mode, every sale sent through D32NXProcess to the
// checking card host of tests/peers/hosts/visa over loopback TCP or a socat
// pseudo-terminal pair. After every scenario the host has seen no deviation
// from its tables, and no file the engine wrote keeps the card number or
// the verification value.
#include <filesystem>
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "hosts_visa/golden_message.h"
#include "hosts_visa/visa_setup.h"
#include "peers/fast_clock.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kCard = "4111111111111111";
const std::string kCvv = "123";

// A keyed sale of the mail-order sale form: the customer's name (marked),
// account, expiry (year and month), amount above the floor limit, the
// verification value and the postal code.
std::string KeyedSale(const std::string& amount = "75.00") {
    return "\"C1\",\"<CMN>JOHN DOE\",\"" + kCard + "\",\"3012\",\"" + amount + "\",\"" +
           kCvv + "\",\"62701\"";
}

std::string Shown(const std::string& t) {
    std::string out;
    for (unsigned char c : t) {
        if (c == 0x1c)
            out += "<FS>";
        else if (c == 0x1d)
            out += "<GS>";
        else if (c < 0x20)
            out += "<" + std::to_string(c) + ">";
        else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

class VisaAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
    }
    void TearDown() override {
        if (host_) {
            EXPECT_EQ(host_->DeviationCount(), 0) << Deviations();
            EXPECT_EQ(host_->BadFrames(), 0);
        }
        CheckNothingKeepsSecrets();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }

    // The host on loopback TCP, the first merchant on the code.
    void Host(const std::string& code, const std::vector<std::string>& script) {
        host_ = std::make_unique<peers::VisaHost>(test::visa::PeerMerchant(), script);
        host_->ServeTcp();
        ASSERT_TRUE(test::visa::UseVisaProcessor(
            File("NORVALEX.SET"), code, "TCP1~127.0.0.1:" + std::to_string(host_->port())));
    }

    std::string Deviations() {
        std::string out;
        for (const auto& d : host_->Deviations())
            out += d.message + " " + d.field + ": expected " + d.expected + ", got " + Shown(d.got) + "\n";
        return out;
    }

    // The sales of the batch (every line, declined ones too) and the
    // approved ones among them.
    std::vector<BatchValues> Sales() {
        std::vector<BatchValues> out;
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty()) return out;
        BatchFileReader reader(name);
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == "C1") out.push_back(v);
        return out;
    }
    std::vector<BatchValues> Approved() {
        std::vector<BatchValues> out;
        for (const BatchValues& v : Sales())
            if (LeftText(v[25], 1) == "A") out.push_back(v);
        return out;
    }

    // Every file of the working directory (engine log, trace, batch, host
    // message log) keeps neither the card number nor the value.
    void CheckNothingKeepsSecrets() {
        for (const BatchValues& v : Sales())
            for (const std::string& f : v) EXPECT_EQ(f.find(kCvv), std::string::npos) << f;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().filename().string();
            // The shipped files are what they were; the engine's own files
            // are checked.
            if (std::filesystem::exists(std::filesystem::path(NVX_DATA_DIR) / name) ||
                std::filesystem::exists(std::filesystem::path(NVX_DEMO_DIR) / name))
                continue;
            const std::string text = test::ReadFile(e.path().string());
            // The batch keeps the account for the settlement; every log and
            // trace keeps it masked.
            if (name != ProcFetch(BatchFileName) &&
                std::filesystem::path(ProcFetch(BatchFileName)).filename() != name)
                EXPECT_EQ(text.find(kCard), std::string::npos) << name << ": " << Shown(text);
            // The value as the verification group carries it, and as the
            // request's own field would be stored.
            EXPECT_EQ(text.find("11 " + kCvv), std::string::npos) << name << ": " << Shown(text);
            EXPECT_EQ(text.find("\"" + kCvv + "\""), std::string::npos) << name;
        }
        const std::string trace = CommsTraceFileName();
        if (!trace.empty() && std::filesystem::exists(trace)) {
            const std::string text = test::ReadFile(trace);
            EXPECT_EQ(text.find(kCard), std::string::npos) << "trace";
            EXPECT_EQ(text.find("11 " + kCvv), std::string::npos) << "trace: " << Shown(text);
        }
    }

    // The first block the host received, STX to the check character.
    std::string FirstBlock() {
        const std::string in = host_->Received();
        const size_t stx = in.find('\x02');
        if (stx == std::string::npos) return std::string();
        const size_t end = in.find_first_of(std::string("\x03\x17"), stx);
        if (end == std::string::npos || end + 1 >= in.size()) return std::string();
        return in.substr(stx, end + 2 - stx);
    }

    static std::string Golden(const std::string& name) {
        return test::GoldenMessage(std::string(NVX_TEST_SOURCE_DIR) + "/../golden/hosts/visa/" + name);
    }

    peers::FastClock fast_{10};
    std::unique_ptr<peers::VisaHost> host_;
};

// A keyed sale of a mail-order merchant on v: the host approves it with its
// approval code, its reference and the card-verification result, which the
// answer shows; the batch gains the one approved line; the trace shows the
// request with the verification value masked where it stands.
TEST_F(VisaAcceptance, KeyedCreditSaleOnVIsApprovedWithCodeReferenceAndCvvResult) {
    Host("v", {"approve:987654:M"});
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u) << answer << " " << Shown(host_->Received());
    const peers::VisaRequest& r = requests[0];
    SCOPED_TRACE(Shown(r.frame));
    EXPECT_EQ(answer, "Y987654REF" + r.sequence + "00001 CVVM");
    ASSERT_FALSE(r.groups.empty());
    EXPECT_EQ(r.groups.back(), "00711 " + kCvv);
    const auto sales = Approved();
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(Sales().size(), 1u);
    EXPECT_EQ(sales[0][4], "75.00");  // the request's fifth value
    const std::string trace = test::ReadFile(CommsTraceFileName());
    EXPECT_NE(trace.find("00711****"), std::string::npos) << Shown(trace);
}

// Codes v and E (v under a second name) send the same bytes: the keyed
// sale's request is the golden message written from the record tables.
class VisaGolden : public VisaAcceptance, public ::testing::WithParamInterface<const char*> {};

TEST_P(VisaGolden, KeyedCreditSaleSendsTheGoldenRequest) {
    const std::string golden = Golden("v_keyed_credit_sale.txt");
    ASSERT_GT(golden.size(), 100u);
    Host(GetParam(), {"approve:987654:M"});
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    EXPECT_EQ(answer.substr(0, 7), "Y987654") << answer;
    EXPECT_EQ(Shown(FirstBlock()), Shown(golden));
    EXPECT_EQ(FirstBlock(), golden);
}

INSTANTIATE_TEST_SUITE_P(CodesVAndE, VisaGolden, ::testing::Values("v", "E"));

// The host's refusals and the replies that are no approval: each answers
// "N", the batch gains no line, and a layout the reply table does not know
// never approves.
TEST_F(VisaAcceptance, RefusalsAndRepliesThatAreNoApprovalAnswerN) {
    struct Case {
        const char* action;
        std::string answer;  // empty: only the "N"
    };
    const Case cases[] = {
        {"decline:05:DO NOT HONOR", "N05:DO NOT HONOR    "},
        {"garbage:empty", ""},
        {"garbage:one", "N0"},
        {"garbage:control", ""},
        {"short:18", ""},
        {"code: 0", ""},
        {"code:0 ", ""},
        {"wrongseq", ""},
    };
    std::vector<std::string> script;
    for (const Case& c : cases) script.push_back(c.action);
    Host("v", script);
    StartOrFail("-XA");
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string answer = Request(KeyedSale());
        ASSERT_EQ(host_->Requests().size(), ++n) << answer;
        EXPECT_EQ(answer.substr(0, 1), "N") << answer;
        if (!c.answer.empty()) EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(Approved().empty());
    }
}

// A host that never answers, answers after the time-out or only takes the
// block (ACK without a reply): "N" with the text of the lost reply, no
// approved batch line.
class VisaLostReply : public VisaAcceptance, public ::testing::WithParamInterface<const char*> {};

TEST_P(VisaLostReply, AnswersNWithTheNoReplyText) {
    Host("v", {GetParam()});
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    EXPECT_EQ(answer.substr(0, 1), "N") << answer;
    EXPECT_NE(answer.find(MessageText(104)), std::string::npos) << answer;
    EXPECT_TRUE(Approved().empty());
}

INSTANTIATE_TEST_SUITE_P(SilentLateAndAckOnly, VisaLostReply,
                         ::testing::Values("silent", "late:2500", "ack"));

}  // namespace
