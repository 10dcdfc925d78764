// Batch transmit in live mode to the ISO 8583 card host of tests/peers on a
// loopback TCP port: the demonstration's processor "^" (definition letter
// A) builds each record's request with the family's module, program "C"
// sends it, and the module judges the host's reply. A working directory
// made of the shipped data and the demonstration, started by "I1".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_helpers.h"
#include "comms/comms.h"
#include "comms/session.h"
#include "core/core.h"
#include "peers/fast_clock.h"
#include "peers/iso_host.h"
#include "platform/files.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

std::string Sale(const std::string& account, const std::string& amount) {
    return "\"C1\",\"" + account + "\",\"3012\",\"" + amount + "\",\"123\",\"12345\"";
}

const std::vector<std::string> kAccounts = {"4111111111111111", "4012888888881881",
                                            "5555555555554444", "5105105105105100"};

class TransmitIsoHost : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&fast);
        // The transmit requests of the test's record file, the sale carrying
        // the processing code that the ISO module puts in its message.
        test::CopyDirectoryFiles(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/transmit",
                                 dir.path());
        test::ReplaceLine(
            File("NORVALEX.REC"), 2,
            R"("S1","A:C1 020000,ACT EXP AMT CVV ZIP ZP2 ZP3 CMG STD FRQ INX LPD cMD")");
        ASSERT_TRUE(peers::IsoHost::Install()) << "installing the card host's package failed";
    }
    void TearDown() override {
        host.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    void Host(const std::vector<std::string>& actions) {
        host = std::make_unique<peers::IsoHost>(
            peers::IsoHostOptions{"default", -1, "raw", "", actions}, dir.file("host.log"));
        ASSERT_TRUE(host->Running());
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    std::string Group() const {
        std::string path = ProcFetch(InboundBatchFile);
        ResolveDataPath(path, 0, kBaseDataDir);
        return path;
    }
    void WriteGroup(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l + "\r\n";
        ASSERT_TRUE(platform::WriteFileAtomic(Group(), text));
    }
    // A file of the merchant's batch names with another ending.
    std::string Kept(const std::string& ending) const {
        const std::string group = Group();
        return group.substr(0, group.rfind('.')) + ending;
    }
    std::string Rejects() const {
        return ProcFetch(RequestDataDir) + ProcFetch(BatchBase) + "X.bxx";
    }
    static std::vector<std::string> NonEmptyLines(const std::string& path) {
        std::vector<std::string> out;
        for (const std::string& l : platform::ReadLines(path).value_or(std::vector<std::string>()))
            if (!l.empty()) out.push_back(l);
        return out;
    }
    // The answers of an answer file (its extension lines hold the answer
    // text third).
    static std::vector<std::string> Answers(const std::string& path) {
        std::vector<std::string> out;
        for (const std::string& l : NonEmptyLines(path)) {
            BatchValues v;
            if (ParseBatchLine(l, v) && v.size() == 6) out.push_back(v[2]);
        }
        return out;
    }
    std::string Log() const { return test::ReadFile(ProcFetch(DataPath) + "DBG"); }

    peers::FastClock fast{10};
    std::unique_ptr<peers::IsoHost> host;
};

TEST_F(TransmitIsoHost, OfflineGroupGoesToTheCardHostRecordByRecord) {
    Host({"approve", "decline:05:DO NOT HONOR", "approve"});
    StartOrFail("");
    WriteGroup(
        {Sale(kAccounts[0], "60.00"), Sale(kAccounts[1], "61.00"), Sale(kAccounts[2], "62.00")});
    const std::string answer = Request(R"("BT")");
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    const std::vector<peers::IsoHostRequest> requests = host->Requests();
    ASSERT_EQ(requests.size(), 3u) << Log();
    const char* amounts[] = {"000000006000", "000000006100", "000000006200"};
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].check, "ok") << requests[i].raw;
        EXPECT_EQ(requests[i].mti, "0100");
        EXPECT_EQ(requests[i].fields.at(2), kAccounts[i]);
        EXPECT_EQ(requests[i].fields.at(4), amounts[i]);
    }
    // One answer per record, the refusal with the host's text; the group
    // put aside with every line marked; the refused record kept.
    const std::vector<std::string> answers = Answers(Kept(".OTB"));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].substr(0, 1), "Y") << answers[0];
    EXPECT_EQ(answers[1].substr(0, 1), "N") << answers[1];
    EXPECT_NE(answers[1].find("DO NOT HONOR"), std::string::npos) << answers[1];
    EXPECT_EQ(answers[2].substr(0, 1), "Y") << answers[2];
    EXPECT_FALSE(std::filesystem::exists(Group()));
    const std::vector<std::string> backup = NonEmptyLines(Kept(".BXX"));
    ASSERT_EQ(backup.size(), 3u);
    for (const std::string& l : backup) EXPECT_EQ(l.substr(0, 1), "X") << l;
    const std::vector<std::string> rejects = NonEmptyLines(Rejects());
    ASSERT_EQ(rejects.size(), 1u);
    EXPECT_NE(rejects[0].find(kAccounts[1]), std::string::npos) << rejects[0];
}

// The host answers the first record and then falls silent. Each record
// after it is sent, repeated, and reversed (the host may have taken it), is
// answered "NO ANSWER" and kept for the retransmit; the run ends and puts
// the group aside. The retransmit, with the host back, sends exactly the
// unanswered records, never the approved one.
TEST_F(TransmitIsoHost, AHostThatStopsAnsweringLeavesItsRecordsForTheRetransmit) {
    std::vector<std::string> actions = {"approve"};
    // Sale, its repeat, the reversal and its repeat for each of the two.
    for (int i = 0; i < 8; ++i) actions.push_back("silent");
    actions.push_back("approve");
    Host(actions);
    StartOrFail("");
    WriteGroup(
        {Sale(kAccounts[0], "60.00"), Sale(kAccounts[1], "61.00"), Sale(kAccounts[2], "62.00")});
    Request(R"("BT")");
    std::vector<peers::IsoHostRequest> requests = host->Requests();
    ASSERT_EQ(requests.size(), 9u) << Log();
    struct Want {
        const char* mti;
        size_t account;
    } wants[] = {{"0100", 0}, {"0100", 1}, {"0101", 1}, {"0400", 1}, {"0401", 1},
                 {"0100", 2}, {"0101", 2}, {"0400", 2}, {"0401", 2}};
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].check, "ok") << requests[i].raw;
        EXPECT_EQ(requests[i].mti, wants[i].mti);
        EXPECT_EQ(requests[i].fields.at(2), kAccounts[wants[i].account]);
    }
    const std::vector<std::string> answers = Answers(Kept(".OTB"));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].substr(0, 1), "Y") << answers[0];
    for (size_t i = 1; i < 3; ++i) EXPECT_EQ(answers[i], "NNO ANSWER");
    ASSERT_EQ(NonEmptyLines(Rejects()).size(), 2u);

    Request(R"("BT","R")");
    requests = host->Requests();
    ASSERT_EQ(requests.size(), 11u) << Log();
    EXPECT_EQ(requests[9].mti, "0100");
    EXPECT_EQ(requests[9].fields.at(2), kAccounts[1]);
    EXPECT_EQ(requests[10].mti, "0100");
    EXPECT_EQ(requests[10].fields.at(2), kAccounts[2]);
}

}  // namespace
