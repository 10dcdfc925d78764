// A card sale the way a caller sends it: a working directory made of the
// shipped data and the demonstration directory, started with "I1", and the
// sale through D32NXProcess. The demonstration's processor "^" is answered by
// a module of the test; its host is the block-protocol peer on a loopback
// TCP port. The sale goes from the transaction program to the host
// authorization program, is framed and sent by program "C", and its answer
// is the one the caller sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "comms/comms.h"
#include "comms/session.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/slots.h"
#include "peers/block_host.h"
#include "peers/card_server.h"
#include "peers/fast_clock.h"
#include "peers/tcp_host.h"
#include "platform/files.h"
#include "support/eventually.h"
#include "support/fake_processor.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

constexpr int32_t kDemoProcessor = '^';
const std::string kFs(1, '\x1c');

class HostAcceptanceTest : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        // The peers answer in real time: the engine's clock runs ten times
        // faster than the wall, not frozen.
        platform::SetClock(&fast);
        test::FakeProcessor::Current() = &module;
        previousModule = RegisterProcessorModule(kDemoProcessor, &test::FakeProcessor::Entry);
        module.handler = [this](int32_t op) { Answer(op); };
        host.Start();
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host.port()) +
                R"(","","N","10","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    void TearDown() override {
        host.Stop();
        StopCloserThread();
        closecom();
        RegisterProcessorModule(kDemoProcessor, previousModule);
        test::FakeProcessor::Current() = nullptr;
        StartedEngine::TearDown();
    }
    // The module of the test for processor "^": no redial, a kept line
    // sends at once, a reversal when the host may have taken an unanswered
    // message, and a resent reversal goes out with its own body.
    void Answer(int32_t op) {
        switch (op) {
            case 36:
                // Eight data bits on the TCP link ("0": no parity made by
                // the engine), no redial, and a kept line sends at once.
                ProcStore("0", ResultText);
                ProcStoreNum(0, SessionRedialLimit);
                ProcStoreNum(0, SessionReusedLineWait);
                break;
            case 20:
                if (ProcFetchNum(ReverseStore) == -1)
                    ProcStore("REVERSE " + ProcFetch(SequenceNumber), ResultText);
                break;
            case 23:
                if (ProcFetchNum(ResendState) > 0) ProcStore(ProcFetch(MessageBody), HostRecord);
                break;
            default:
                break;
        }
    }
    std::vector<BatchValues> Records() {
        std::vector<BatchValues> out;
        const std::string name = ProcFetch(BatchFileName);
        if (name.empty()) return out;
        std::string path = name;
        ResolveDataPath(path, 0, kBaseDataDir);
        const std::vector<std::string> lines = platform::SplitLines(test::ReadFile(path));
        for (size_t i = 1; i < lines.size(); ++i) {
            BatchValues v;
            if (ParseBatchLine(lines[i], v) && v.size() >= static_cast<size_t>(kBatchMainValues) &&
                v[0] == "C1")
                out.push_back(v);
        }
        return out;
    }

    peers::FastClock fast{10};
    test::FakeProcessor module;
    ProcessorModule previousModule = nullptr;
    peers::BlockHost blocks;
    peers::TcpHost host{[this](const std::string& in) { return blocks.Feed(in); }};
};

TEST_F(HostAcceptanceTest, SaleAboveTheFloorLimitIsSentFramedAndItsApprovalIsTheAnswer) {
    blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED 654321"));
    StartOrFail("");
    const std::string answer = Request(R"("C1","4111111111111111","1230","50.01")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_NE(answer.find("654321"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("not built"), std::string::npos) << answer;
    ASSERT_EQ(blocks.Frames().size(), 1u);
    EXPECT_EQ(blocks.BadFrames(), 0);
    const std::string frame = blocks.Frames()[0];
    EXPECT_EQ(frame.find(KeyedText(4, 0) + kFs + "@"), 0u) << frame;
    EXPECT_NE(frame.find("4111111111111111" + kFs + "3012" + kFs + "5001"), std::string::npos)
        << frame;
    EXPECT_EQ(Records().size(), 1u);
}

// With pre-dial set up (value 3 of the device line) the items of a sale ask
// for the host line before the sale goes to the host: program "C" runs once
// more to open it, and the sale then goes over that same line. The host sees
// one connection and one request, with pre-dial as without.
TEST_F(HostAcceptanceTest, PreDialOpensTheLineTheSaleThenUses) {
    struct Case {
        const char* name;
        const char* preDial;
        int linePrograms;  // runs of program "C" (operation 36 each)
    } cases[] = {{"without pre-dial", "N", 1}, {"with pre-dial", "Y", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a fresh start, so the device line is read again.
        ResetEngineForTests();
        RegisterProcessorModule(kDemoProcessor, &test::FakeProcessor::Entry);
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host.port()) + "\",\"\",\"" + c.preDial +
                R"(","10","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        StartOrFail("");
        ASSERT_EQ(ProcFetchNum(PreDialFlag) != 0, c.preDial[0] == 'Y');
        const int before = host.Accepted();
        const size_t frames = blocks.Frames().size();
        const int32_t programs = module.Count(36);
        blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED 654321"));
        const std::string answer = Request(R"("C1","4111111111111111","1230","50.01")");
        StopCloserThread();
        closecom();
        EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        EXPECT_EQ(module.Count(36) - programs, c.linePrograms);
        EXPECT_EQ(host.Accepted() - before, 1);
        ASSERT_EQ(blocks.Frames().size() - frames, 1u);
        EXPECT_EQ(blocks.BadFrames(), 0);
        EXPECT_NE(blocks.Frames().back().find("4111111111111111" + kFs + "3012" + kFs + "5001"),
                  std::string::npos);
    }
}

TEST_F(HostAcceptanceTest, SaleWithinTheFloorLimitIsAnsweredLocallyWithoutAConnection) {
    StartOrFail("");
    const std::string answer = Request(R"("C1","4111111111111111","1230","50.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(host.Accepted(), 0);
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(HostAcceptanceTest, HostThatNeverAnswersGetsAReversalAndTheCallerANoAnswer) {
    StartOrFail("");
    const std::string answer = Request(R"("C1","4111111111111111","1230","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_NE(answer.find(MessageText(104)), std::string::npos) << answer;
    EXPECT_EQ(ProcFetchNum(ResendState), 1);
    EXPECT_TRUE(Records().empty());
    ASSERT_TRUE(test::Eventually([&] { return blocks.Frames().size() == 1; }));

    // The next sale sends the reversal first.
    blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("REVERSED"));
    blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED 111111"));
    const std::string next = Request(R"("C1","4111111111111111","1230","80.00")");
    EXPECT_EQ(LeftText(next, 1), "Y") << next;
    const std::vector<std::string> frames = blocks.Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_NE(frames[1].find("REVERSE "), std::string::npos) << frames[1];
    EXPECT_EQ(ProcFetchNum(ResendState), 0);
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(HostAcceptanceTest, TrainingModeAnswersThroughTheSameRoadWithoutAConnection) {
    StartOrFail("-DT");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    const std::string answer = Request(R"("C1","4111111111111111","1230","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(host.Accepted(), 0);
    EXPECT_EQ(Records().size(), 1u);
}

// Processor "t" with the card server of the settings (send mode "F"): the
// framed sale goes over the card server's socket, and its answer is the
// one the caller sees; after an error answer the session's link carries it.
class CardServerAcceptanceTest : public HostAcceptanceTest {
  protected:
    void SetUp() override {
        HostAcceptanceTest::SetUp();
        previousT = RegisterProcessorModule('t', &test::FakeProcessor::Entry);
        cardServer.Start();
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            R"("VISA","","0","","","0","","","0","","","0","","","","t","t","VISA","HEADER    001000NA","","","")");
        test::ReplaceLine(File("NORVALEX.SET"), 18,
                          "\"127.0.0.1\",\"" + std::to_string(cardServer.port()) + "\",\"F\"");
        Statuses().clear();
    }
    void TearDown() override {
        cardServer.Stop();
        RegisterProcessorModule('t', previousT);
        HostAcceptanceTest::TearDown();
    }
    static int Collect(const char* text) {
        Statuses().push_back(text);
        return 0;
    }
    static std::vector<std::string>& Statuses() {
        static std::vector<std::string> s;
        return s;
    }
    bool Shown(int32_t message) {
        for (const std::string& s : Statuses())
            if (s.find(MessageText(message)) != std::string::npos) return true;
        return false;
    }
    // The request with the caller's status callback, as the graphical
    // program sends it.
    std::string RequestWithStatus(const std::string& line) {
        std::vector<char> request(line.begin(), line.end());
        request.push_back('\0');
        std::vector<char> answer(4096, '\0');
        EngineRequest r{};
        r.request = request.data();
        r.requestLength = static_cast<uint16_t>(line.size());
        r.answerBuffer = answer.data();
        r.answerCapacity = static_cast<uint16_t>(answer.size());
        r.notifyMode = 0;
        r.notifyTarget = reinterpret_cast<void*>(&Collect);
        D32NXProcess(&r);
        return std::string(answer.data());
    }

    peers::CardServer cardServer;
    ProcessorModule previousT = nullptr;
};

TEST_F(CardServerAcceptanceTest, SaleGoesThroughTheCardServerAndItsAnswerIsTheAnswer) {
    cardServer.AnswerNext({{"STATUS:Processing...\r\n", "HOST: APPROVED 246810\r\n"}, false});
    StartOrFail("");
    const std::string answer = RequestWithStatus(R"("C1","4111111111111111","1230","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_NE(answer.find("246810"), std::string::npos) << answer;
    ASSERT_EQ(cardServer.Requests().size(), 1u);
    EXPECT_NE(cardServer.Requests()[0].find("4111111111111111"), std::string::npos);
    EXPECT_EQ(host.Accepted(), 0);  // the session's link was not used
    EXPECT_TRUE(Shown(1000));
    EXPECT_TRUE(Shown(1001));
    EXPECT_TRUE(Shown(1002));
    EXPECT_TRUE(CardServerAnswered());
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(CardServerAcceptanceTest, ErrorAnswerOfTheCardServerLeavesTheSaleToTheSessionsLink) {
    cardServer.AnswerNext({{"ERROR: 5 HOST DOWN\r\n"}, true});
    blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED 135790"));
    StartOrFail("");
    const std::string answer = RequestWithStatus(R"("C1","4111111111111111","1230","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_NE(answer.find("135790"), std::string::npos) << answer;
    EXPECT_TRUE(Shown(1007));  // error 5
    EXPECT_TRUE(CardServerFailed());
    EXPECT_EQ(blocks.Frames().size(), 1u);
    EXPECT_EQ(Records().size(), 1u);
}

}  // namespace
