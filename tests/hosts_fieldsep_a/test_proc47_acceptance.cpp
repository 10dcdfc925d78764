// Acceptance of processor "Y" through D32NXProcess: a working directory made
// of the shipped data and the demonstration directory, its first merchant
// switched to processor "Y" over loopback TCP, started by a real "I1" in live
// mode, and sales sent as the caller sends them. The host is the peer of
// tests/peers that reads the FS-separated records and answers them as the
// test tells it. The engine's clock runs ten times faster than the wall.
#include <filesystem>
#include <memory>
#include <regex>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/comms_trace.h"
#include "core/engine_reset.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "peers/hosts/fs_host_proc47.h"
#include "support/fs_host_proc47_setup.h"
#include "support/golden_bytes.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

// No date, time or other field of the exchange can hold these digits in a
// row (a tens digit of minutes or seconds is never 8), so finding them means
// the value itself leaked.
const std::string kCvv = "989";
const std::string kCard = "4111111111111111";

// A keyed sale of the demonstration's sale form: account, expiry, amount
// (above the floor limit, so the host is asked), CVV2 and postal code.
std::string KeyedSale(const std::string& cvv = kCvv, const std::string& amount = "75.00") {
    return "\"C1\",\"" + kCard + "\",\"1230\",\"" + amount + "\",\"" + cvv + "\",\"62701\"";
}

class ModuleYAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        host_ = std::make_unique<peers::FsHostProc47>(test::fsy::kHostHeader);
        ASSERT_TRUE(test::fsy::UseProcessorY(File("NORVALEX.SET"), host_->port()));
    }
    void TearDown() override {
        // Whatever the scenario, the host found every request as its
        // record tables lay it out.
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }

    std::vector<BatchValues> Records() { return test::OpenBatchSales(); }

    // The trace file the engine log and the link trace went to ("-X"
    // start switch: the trace file only).
    std::string Trace() {
        const std::string name = CommsTraceFileName();
        return name.empty() ? std::string() : test::ReadFile(name);
    }

    // The trace with the numbers this test does not choose taken out: the
    // host's port (any free port, traced on connecting), the working
    // directory's random name and the journal's random record references
    // (sixteen hexadecimal digits) can hold the verification value's three
    // digits by chance, which is no leak. What remains is searched for the
    // value.
    std::string TraceWithoutChanceDigits() {
        std::string trace = Trace();
        for (const std::string& chance : {std::to_string(host_->port()), dir.path()})
            for (size_t at = trace.find(chance); at != std::string::npos; at = trace.find(chance, at))
                trace.replace(at, chance.size(), " ");
        static const std::regex reference("\\b[0-9a-f]{16}\\b");
        return std::regex_replace(trace, reference, " ");
    }

    peers::FastClock fast_{10};
    std::unique_ptr<peers::FsHostProc47> host_;
};

TEST_F(ModuleYAcceptance, KeyedSaleWithCvvIsApprovedWithTheCvvResultAndTheValueIsKeptNowhere) {
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    EXPECT_EQ(answer, "Y123456 CVVM");

    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u) << host_->Received();
    const peers::FsProc47Request& r = requests[0];
    EXPECT_TRUE(r.headerFound) << r.frame;
    // The processor's transaction code, then the keyed account.
    ASSERT_GE(r.fields.size(), 3u) << r.frame;
    EXPECT_EQ(r.fields[1], kCard);
    EXPECT_EQ(r.amount, "0007500");
    // Keyed, mail order: entry code 1, presence 1, card not present 3.
    EXPECT_EQ(r.codes, "0000001143");
    EXPECT_TRUE(r.hasCvvGroup) << r.frame;
    EXPECT_EQ(r.cvvPresence, "1");
    EXPECT_EQ(r.cvvValue, kCvv + " ");
    // The value goes only inside the group, never as a field of its own.
    EXPECT_EQ(r.frame.find(kCvv), r.frame.find("0131" + kCvv) + 4) << r.frame;

    // The request's verification field is hidden once the host answered,
    // and no stored line holds the value.
    EXPECT_EQ(GetField(3), "****");
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][3], "75.00");
    for (const std::string& v : records[0]) EXPECT_EQ(v.find(kCvv), std::string::npos) << v;

    const std::string trace = Trace();
    EXPECT_NE(trace.find("Response:"), std::string::npos) << "the engine log was not written";
    EXPECT_NE(trace.find("YHDR0001"), std::string::npos) << "the sent message was not traced";
    EXPECT_EQ(TraceWithoutChanceDigits().find(kCvv), std::string::npos) << trace;
    EXPECT_EQ(trace.find(kCard), std::string::npos) << trace;
}

// The host's refusals, each shown as the caller's "N" answer with the text
// the host's reply stands for, and no approved sale in the batch.
TEST_F(ModuleYAcceptance, RefusedSaleAnswersNWithTheHostsText) {
    struct Case {
        peers::FsProc47Action::Kind kind;
        const char* answer;
    };
    const Case cases[] = {
        {peers::FsProc47Action::Decline, "NNOT DONE"},
        {peers::FsProc47Action::Refer, "NCALL"},
        {peers::FsProc47Action::Refuse, "NSTATUS 05REFUSED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ResetEngineForTests();
        host_ = std::make_unique<peers::FsHostProc47>(test::fsy::kHostHeader);
        ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), test::fsy::kLinkLine, 0,
                                                "TCP1~127.0.0.1:" + std::to_string(host_->port())));
        peers::FsProc47Action action;
        action.kind = c.kind;
        host_->Script({action});
        StartOrFail("");
        const std::string answer = Request(KeyedSale());
        EXPECT_EQ(LeftText(answer, TextLength(c.answer)), c.answer);
        EXPECT_EQ(host_->Requests().size(), 1u);
        for (const auto& r : Records()) EXPECT_NE(LeftText(r[25], 1), "A") << r[25];
        StopCloserThread();
        closecom();
    }
}

// In the demonstration mode, and in training mode switched on by the
// clerk's utility request, the answer comes from the module's simulated
// reply, which the module then reads as it reads the host's: no host is
// asked, the sale is approved and stored with the simulated reply.
TEST_F(ModuleYAcceptance, SimulatedSaleIsApprovedFromTheModulesReply) {
    struct Case {
        const char* start;    // start switches
        const char* utility;  // request after the start
    };
    const Case cases[] = {{"-D", nullptr}, {"", R"("UD","Y")"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + (c.utility ? c.utility : ""));
        ResetEngineForTests();
        StartOrFail(c.start);
        if (c.utility) EXPECT_EQ(LeftText(Request(c.utility), 1), "Y");
        const std::string answer = Request(KeyedSale());
        EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        EXPECT_EQ(TextLength(answer), 7) << answer;
        EXPECT_TRUE(host_->Requests().empty());
        const auto records = Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(LeftText(records[0][24], 13), "96500AA" + MidText(answer, 2, 6))
            << records[0][24];
        EXPECT_EQ(GetField(3), "****");
    }
}

// The request of a keyed mail-order sale with its verification value is the
// golden request written from the record table (value 737), byte for byte: the value
// travels only in the CVV2 group, and the record ends with the section.
TEST_F(ModuleYAcceptance, KeyedSaleRequestIsTheGoldenRequest) {
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(KeyedSale("737")), 1), "Y");
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(peers::ShowControls(requests[0].frame),
              peers::ShowControls(test::GoldenBytes("Y", "authorization_keyed_sale.txt")));
}

// Every way the host can fail to give an answer to a sale: the sale is
// declined and nothing is kept as approved.
TEST_F(ModuleYAcceptance, SaleWithoutTheHostsAnswerIsDeclined) {
    host_->Script({peers::FsProc47Action{peers::FsProc47Action::Silent}});
    StartOrFail("");
    const std::string answer = Request(KeyedSale());
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    for (const auto& r : Records()) EXPECT_NE(LeftText(r[25], 1), "A") << r[25];
}

// Every way the host can fail to give its answer to a sale: ACK alone, a
// frame that fits no reply, an approval after the terminal stopped waiting,
// half an approval and a hang-up. The sale is declined, nothing is kept as
// approved, and no log or trace holds the card number or its value.
struct NoAnswerCase {
    const char* name;
    peers::FsProc47Action::Kind kind;
    const char* garbage;
};

class ModuleYNoAnswer : public ModuleYAcceptance,
                        public ::testing::WithParamInterface<NoAnswerCase> {};

TEST_P(ModuleYNoAnswer, SaleIsDeclinedAndNotKept) {
    const NoAnswerCase& c = GetParam();
    peers::FsProc47Action action;
    action.kind = c.kind;
    action.garbage = c.garbage;
    host_->Script({action});
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    ASSERT_EQ(host_->Requests().size(), 1u);
    for (const auto& r : Records()) EXPECT_NE(LeftText(r[25], 1), "A") << r[25];
    const std::string trace = Trace();
    EXPECT_FALSE(trace.empty());
    const size_t card = trace.find(kCard);
    EXPECT_EQ(card, std::string::npos) << trace.substr(card < 400 ? 0 : card - 400, 800);
    const std::string searched = TraceWithoutChanceDigits();
    const size_t cvv = searched.find(kCvv);
    EXPECT_EQ(cvv, std::string::npos) << searched.substr(cvv < 400 ? 0 : cvv - 400, 800);
}

const NoAnswerCase kNoAnswers[] = {
    {"Silent", peers::FsProc47Action::Silent, ""},
    {"AckOnly", peers::FsProc47Action::Ack, ""},
    {"Garbage", peers::FsProc47Action::Garbage, "garbage"},
    {"GarbageEmpty", peers::FsProc47Action::Garbage, "garbage:empty"},
    {"GarbageOneByte", peers::FsProc47Action::Garbage, "garbage:byte"},
    {"Late", peers::FsProc47Action::Late, ""},
    {"Dropped", peers::FsProc47Action::Dropped, ""},
};
INSTANTIATE_TEST_SUITE_P(Host, ModuleYNoAnswer, ::testing::ValuesIn(kNoAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
