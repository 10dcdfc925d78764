// Processor "g" the way a caller reaches it: a working directory made of
// the shipped data files and the demonstration directory with its merchants
// switched to processor "g", started by a real "I1", every request through
// D32NXProcess, and the host link pointed at the card host of processor "g"
// on loopback TCP. The engine's clock runs ten times faster than the wall,
// so that a silent host costs little time.
#include <chrono>
#include <filesystem>
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "peers/fast_clock.h"
#include "peers/hosts/fs_host_proc61.h"
#include "peers/hosts/host_check.h"
#include "platform/files.h"
#include "support/golden_bytes.h"
#include "support/started_engine.h"
#include "support/stored_records.h"
#include "test_proc61_support.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;
using test::Bars;

// Above the demonstration's floor limit of 50.00, so the host is asked.
std::string Proc61AcceptanceSale(const std::string& amount, const std::string& cvv = "123") {
    return "\"C1\",\"4111111111111111\",\"1230\",\"" + amount + "\",\"" + cvv + "\"";
}

class ModuleGAcceptance : public test::StartedEngine {
  public:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast_);
        for (int line : {3, 4})
            test::ReplaceLine(
                File("NORVALEX.SET"), line,
                std::string(line == 3 ? R"("VISA")" : R"("MASTERCARD")") +
                    R"(,"","0","","","0","","","0","","","0","","","","g","g","VISA","HEADER    001000NA","","","")");
        PointLinkAt(host_);
        // The installation's processor is "g" too: its shipped group "Cg" of
        // the record file is the one the forms come from (the sale's message
        // code of this host is "00", the settlement "ST" beside it).
        test::SetInstallValue(File("NORVALEX.SET"), 11, "g");
    }
    void TearDown() override {
        // Whatever the scenario, the host found every message as its
        // record tables lay it out.
        EXPECT_EQ(host_.Deviations(), 0) << host_.DeviationText();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }

    // The host link of the settings pointed at a host (host time-out of ten
    // seconds of the engine's time).
    void PointLinkAt(peers::FsHostProc61& host) {
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host.port()) +
                R"(","","N","10","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }

    std::vector<BatchValues> Records() { return test::OpenBatchSales(); }

    peers::FastClock fast_{10};
    peers::FsHostProc61 host_;
};

// The texts of the engine log and of the communications trace.
std::string LogAndTrace(const std::string& dir) {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".LOG" || e.path().extension() == ".DBG")
            all += test::ReadFile(e.path().string());
    return all;
}

TEST_F(ModuleGAcceptance, SaleIsAnsweredByTheHostAndKeptInTheBatch) {
    struct Case {
        const char* action;
        const char* flag;
        const char* text;  // in the answer
        bool kept;         // an approved record in the batch
    };
    const Case cases[] = {
        {"approve:654321", "Y", "654321", true},
        {"decline:DECLINED", "N", "DECLINED", false},
        // Referrals and refusals that hold an approval word: none approves.
        {"decline:REFER", "N", "REFER", false},
        {"decline:REFER TO ISSUER", "N", "REFER TO ISSUER", false},
        {"decline:CALL ISSUER", "N", "CALL ISSUER", false},
        {"decline:NOT APPROVED", "N", "NOT APPROVED", false},
        {"decline:NOT OK", "N", "NOT OK", false},
        {"decline:CARD BROKEN", "N", "CARD BROKEN", false},
        {"decline:CASH ONLY", "N", "CASH ONLY", false},
        {"decline:PICK UP", "N", "PICK UP", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ResetEngineForTests();
        std::filesystem::remove(File("NORVALEV.000"));
        peers::FsHostProc61 host;
        PointLinkAt(host);
        host.Script({c.action});
        StartOrFail("-XA");
        const std::string answer = Request(Proc61AcceptanceSale("75.00"));
        EXPECT_EQ(LeftText(answer, 1), c.flag) << Bars(answer);
        EXPECT_NE(answer.find(c.text), std::string::npos) << Bars(answer);

        const auto messages = host.Messages();
        ASSERT_EQ(messages.size(), 1u);
        const peers::FsHostProc61Message& m = messages[0];
        ASSERT_TRUE(m.wellFormed) << Bars(m.raw);
        EXPECT_EQ(m.header, KeyedText(4, 0));
        EXPECT_EQ(m.setup, LeftText(KeyedText(2, 0), 3));
        EXPECT_EQ(m.sequence, ProcFetch(SequenceNumber));
        ASSERT_GE(m.fields.size(), 13u) << Bars(m.raw);
        EXPECT_EQ(m.fields[0], "003001");
        EXPECT_EQ(m.fields[1], "2  001600NA0");
        EXPECT_EQ(m.fields[2], "4111111111111111");
        EXPECT_EQ(m.fields[4], "7500");
        EXPECT_EQ(m.fields[6], "aY");
        EXPECT_EQ(m.fields[10], "4111");
        EXPECT_EQ(m.fields[12], "11 123");
        EXPECT_EQ(m.fields.size(), 13u) << "the record ends with its last field: " << Bars(m.raw);

        // The value went to the host, and nowhere else in clear.
        const std::string traces = LogAndTrace(dir.path());
        EXPECT_NE(traces.find("11****"), std::string::npos);
        EXPECT_EQ(traces.find("11 123"), std::string::npos);
        EXPECT_EQ(traces.find("4111111111111111"), std::string::npos);

        // The card-verification value is not kept with the sale.
        std::vector<BatchValues> approved;
        for (const BatchValues& r : Records()) {
            EXPECT_EQ(r[4], "");
            if (LeftText(r[25], 1) == "A") approved.push_back(r);
        }
        ASSERT_EQ(approved.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(approved[0][3], "75.00");
            // The card programme's data the host marked with lower-case
            // letters ("a" A, "b" 123456789012345, "c" 1234, "d" X, "e" 01)
            // is kept with the sale as the host wrote it, where the
            // settlement reads its PS2000 text from.
            ASSERT_GT(approved[0].size(), 24u);
            EXPECT_NE(approved[0][24].find("aAb123456789012345c1234dXe01"), std::string::npos)
                << Bars(approved[0][24]);
        }
        EXPECT_EQ(host.Deviations(), 0) << host.DeviationText();
        StopCloserThread();
        closecom();
    }
}

TEST_F(ModuleGAcceptance, TrainingSaleIsAnsweredWithTheSimulatedReply) {
    StartOrFail("-DT");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    const std::string answer = Request(Proc61AcceptanceSale("75.00"));
    EXPECT_EQ(LeftText(answer, 1), "Y") << Bars(answer);
    EXPECT_TRUE(host_.Messages().empty());
    // The module's simulated reply, read as a host reply: the approval code
    // of piece 7 is the answer.
    const std::string code = MidText(answer, 2, 6);
    EXPECT_EQ(TextLength(answer), 7) << Bars(answer);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Bars(RightText(records[0][24], 17)), "|AP|||||Y|" + code + "|")
        << Bars(records[0][24]);
    EXPECT_EQ(LeftText(records[0][25], 1), "A") << records[0][25];
}

TEST_F(ModuleGAcceptance, SettlementSendsHeaderAndDetailBlocksAndTheHostsOkSettles) {
    StartOrFail("-XA");
    ASSERT_EQ(LeftText(Request(Proc61AcceptanceSale("75.00")), 1), "Y");
    ASSERT_EQ(LeftText(Request(Proc61AcceptanceSale("80.00", "4321")), 1), "Y");
    ASSERT_EQ(Records().size(), 2u);
    host_.StandingAction("ok");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Bars(answer);
    EXPECT_NE(answer.find("OK"), std::string::npos) << Bars(answer);

    const auto messages = host_.Messages();
    ASSERT_EQ(messages.size(), 4u);
    // The first block: the batch header with the totals of both groups and
    // the count, more blocks to come.
    const peers::FsHostProc61Message& head = messages[2];
    ASSERT_TRUE(head.wellFormed) << Bars(head.raw);
    EXPECT_EQ(Bars(head.raw.substr(head.raw.find("A7"))),
              "A70001|||6R******|NORVANOR|0002|15500|0|0|0000|0|0|0|2|");
    // The last block: its number and one detail record per sale.
    const peers::FsHostProc61Message& details = messages[3];
    ASSERT_GE(details.fields.size(), 4u) << Bars(details.raw);
    EXPECT_EQ(details.fields[0], "A80000");
    EXPECT_EQ(details.fields[1], "1");
    const std::string amounts[] = {"7500", "8000"};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const std::string& d = details.fields[2 + k];
        EXPECT_EQ(d.rfind("003001,2  001600NA0,4111111111111111,1230," + amounts[k] + ",", 0), 0u)
            << d;
        EXPECT_NE(d.find(",7781,0412,K5X,123456,030305100509,"), std::string::npos) << d;
        EXPECT_EQ(RightText(d, 5), ",4111") << d;
    }
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(LogAndTrace(dir.path()).find("4111111111111111"), std::string::npos);
    // The whole settlement stream is the golden one written from the record
    // tables.
    std::string stream;
    for (size_t k = 2; k < messages.size(); ++k)
        stream += std::string(1, peers::kStx) + messages[k].raw + std::string(1, peers::kEtx);
    EXPECT_EQ(peers::ShowControls(stream),
              peers::ShowControls(test::GoldenBytes("g", "settlement_two_sales.txt")));
}

// A batch the host refuses after its last block stays open, and the caller
// hears the host's word.
TEST_F(ModuleGAcceptance, SettlementRefusedByTheHostKeepsTheBatch) {
    StartOrFail("-XA");
    ASSERT_EQ(LeftText(Request(Proc61AcceptanceSale("75.00")), 1), "Y");
    host_.StandingAction("decline:BATCH REFUSED");
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "N") << Bars(answer);
    EXPECT_NE(answer.find("BATCH REFUSED"), std::string::npos) << Bars(answer);
    const auto messages = host_.Messages();
    ASSERT_EQ(messages.size(), 3u);
    ASSERT_FALSE(messages[2].fields.empty());
    EXPECT_EQ(messages[2].fields[0], "A80000");
    EXPECT_EQ(Records().size(), 1u);
}

// The request of a keyed sale with its verification value is the golden
// request written from the record table, byte for byte.
TEST_F(ModuleGAcceptance, SaleRequestIsTheGoldenRequest) {
    peers::FsHostProc61 host;
    PointLinkAt(host);
    host.Script({"approve:654321"});
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(Proc61AcceptanceSale("75.00")), 1), "Y");
    const auto messages = host.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(peers::ShowControls(messages[0].raw),
              peers::ShowControls(test::GoldenBytes("g", "authorization_keyed_sale.txt")));
    EXPECT_EQ(host.Deviations(), 0) << host.DeviationText();
}

// Every way the host can fail to give this sale its approval: no answer, an
// ACK alone, a frame that fits no reply, the approval of the request before
// (its sequence number is not this request's), an approval after the
// terminal stopped waiting, half an approval and a hang-up. The sale is
// declined, nothing is kept as approved, and no log or trace holds the card
// number.
class ModuleGFailure : public ModuleGAcceptance, public ::testing::WithParamInterface<const char*> {};

TEST_P(ModuleGFailure, SaleIsDeclinedAndNotKept) {
    host_.Script({GetParam()});
    host_.LateBy(std::chrono::milliseconds(40000));
    StartOrFail("-XA");
    const std::string answer = Request(Proc61AcceptanceSale("75.00"));
    EXPECT_EQ(LeftText(answer, 1), "N") << Bars(answer);
    ASSERT_GE(host_.Messages().size(), 1u);
    for (const BatchValues& r : Records()) EXPECT_NE(LeftText(r[25], 1), "A") << r[25];
    EXPECT_EQ(LogAndTrace(dir.path()).find("4111111111111111"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Host, ModuleGFailure,
                         ::testing::Values("silent", "ack", "garbage", "garbage:empty",
                                           "garbage:byte", "wrong-sequence:654321",
                                           "late:654321", "drop"));

}  // namespace
