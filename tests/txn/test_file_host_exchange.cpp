// The file exchange against the outside communications program of the
// peers, over real request and answer files. The engine's clock is a manual
// one whose first sleep waits for the peer to finish, so every answer (or
// the lack of one) is there before the engine looks, and the time limits
// pass without real waiting.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/clock_services.h"
#include "support/file_contents.h"
#include "support/file_exchange_peer.h"
#include "support/files_beside.h"
#include "support/full_device_behind.h"
#include "support/key_file.h"
#include "txn/file_host_exchange.h"
#include "txn_test_support.h"

namespace {

namespace fs = std::filesystem;
using nvx::ProcFetch;
using nvx::ProcFetchNum;
using nvx::ProcStore;
using nvx::ProcStoreNum;

class FileExchange : public test::TxnTest {
  protected:
    void SetUp() override {
        TxnTest::SetUp();
        platform::SetClock(&peerClock_);
        LogToFile();
        request_ = dir.file("NORVAX01.REQ");
        answer_ = dir.file("NORVAX01.ANS");
        ProcStore(request_, nvx::RequestFile);
        ProcStore(answer_, nvx::RequestCompanion);
        ProcStoreNum(-1, nvx::FileInterfaceMode);
        ProcStoreNum(0, nvx::ConsoleMode);
        ProcStore("03-05-2003", nvx::CurrentDate);
        ProcStore("C1", nvx::RequestText);
        ProcStoreNum(1, nvx::AccountField);
        nvx::PutField("SHOP", 0);
        nvx::PutField("4111111111111111", 1);
        nvx::PutField("10.00", 2);
    }
    void TearDown() override {
        peerClock_.Reap();
        platform::SetClock(&clock);
        TxnTest::TearDown();
    }
    void StartPeer(const std::string& mode) {
        test::StartFileHostPeer(peerClock_, mode, request_, answer_, dir.file("seen.txt"));
    }
    std::string Seen() { return test::ReadFile(dir.file("seen.txt")); }

    test::PeerClock peerClock_{1046858709};
    std::string request_;
    std::string answer_;
};

TEST_F(FileExchange, RecordModeAnswersOfTheOutsideProgram) {
    struct Case {
        const char* peer;
        int32_t format;
        int32_t status;
        int32_t approval;
        const char* answerText;
        const char* statusStart;
    };
    const Case cases[] = {
        {"approved", -1, 0, -1, "APPROVED 123456", "A"},
        {"declined", -1, 0, 0, "DECLINED 05", "N"},
        {"record", 0, 0, -1, "OK", "A"},
        // No answer within the limits: the request is withdrawn.
        {"never", -1, -1, 0, "", ""},
        // An empty answer and one that never became whole say nothing about
        // the host: failures, never approvals.
        {"empty", -1, -1, 0, "", ""},
        {"half", -1, -1, 0, "", ""},
        {"line:\"\"", -1, -1, 0, "", ""},
        // Only the approval letter approves: a refusal letter refuses, and
        // bytes that are no answer approve nothing either.
        {"line:QPENDING", -1, 0, 0, "NO ANSWER", "N"},
        {"line:APPROVED", -1, 0, 0, "NO ANSWER", "N"},
        {"line:%s%n%x", -1, 0, 0, "NO ANSWER", "N"},
        {"garbage:random", -1, 0, 0, "NO ANSWER", "N"},
        {"garbage:nul", -1, 0, 0, "NO ANSWER", "N"},
        {"garbage:long", -1, 0, 0, "NO ANSWER", "N"},
        {"garbage:high", -1, 0, 0, "NO ANSWER", "N"},
        {"garbage:format", -1, 0, 0, "NO ANSWER", "N"},
    };
    for (const Case& c : cases) {
        SetUp();
        ProcStoreNum(c.format, nvx::FileInterfaceMode);
        ProcStore("", nvx::TxnStatus);
        StartPeer(c.peer);
        int32_t mode = 0, status = 7;
        nvx::FileHostExchange(mode, status);
        peerClock_.Reap();
        EXPECT_EQ(status, c.status) << c.peer;
        EXPECT_EQ(mode, c.approval) << c.peer;
        EXPECT_EQ(ProcFetch(nvx::ResponseText), c.answerText) << c.peer;
        EXPECT_EQ(ProcFetch(nvx::TxnStatus).substr(0, std::string(c.statusStart).size()),
                  c.statusStart)
            << c.peer;
        // An answer that is neither approval nor refusal is logged as such.
        EXPECT_EQ(Log().find("answer not understood") != std::string::npos,
                  std::string(c.answerText) == "NO ANSWER")
            << c.peer;
        // The program saw the whole request record.
        EXPECT_EQ(Seen().rfind("\"C1\",\"SHOP\",\"4111111111111111\",\"10.00\"", 0), 0u) << c.peer;
        // Every path leaves no request, no answer and no half-made file.
        EXPECT_FALSE(fs::exists(request_)) << c.peer;
        EXPECT_FALSE(fs::exists(answer_)) << c.peer;
        EXPECT_TRUE(test::FilesBeside(request_).empty()) << c.peer;
        TearDown();
    }
}

// The disk is full for the request as it is written (the full device put
// behind the file at its first write): no request reaches the outside
// program, the exchange fails without an approval, and neither the request
// nor a file beside it stays. A request the program never saw whole is
// never answered for.
TEST_F(FileExchange, ARequestThatCannotBeWrittenWholeIsNotSent) {
    StartPeer("approved");
    // The request's own name and any name beside it, and the name the
    // request was once written under first.
    test::FullDeviceAtWrite::Arm(dir.file("NORVAX01."));
    int32_t mode = 0, status = 7;
    nvx::FileHostExchange(mode, status);
    test::FullDeviceAtWrite::Disarm();
    EXPECT_TRUE(test::FullDeviceAtWrite::Done()) << "the request was never written";
    EXPECT_EQ(status, -1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(ProcFetch(nvx::ResponseText), "");
    EXPECT_FALSE(fs::exists(request_));
    EXPECT_TRUE(test::FilesBeside(request_).empty());
    EXPECT_NE(Log().find("request file not moved into place"), std::string::npos) << Log();
    // The program, still waiting, is given a request of the test's own to
    // end on: it saw none of the engine's.
    test::WriteFile(request_, "\"NONE\"\r\n");
    peerClock_.Reap();
    EXPECT_EQ(Seen(), "\"NONE\"\r\n");
}

TEST_F(FileExchange, AnOldAnswerNeverAnswersANewRequest) {
    test::WriteFile(answer_, "\"YAPPROVED OLD\"\r\n");
    StartPeer("never");
    int32_t mode = 0, status = 0;
    nvx::FileHostExchange(mode, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(ProcFetch(nvx::ResponseText), "");
    EXPECT_FALSE(fs::exists(request_));
    EXPECT_NE(Log().find("request withdrawn"), std::string::npos);
}

// With the console on, its keys played back from a file: once the file has
// given its last key the wait and the withdrawal question answer as without
// the console, so a host that never answers has the request withdrawn
// instead of asking a console that cannot answer again and again. No
// outside program runs: nobody ever answers.
TEST_F(FileExchange, AnExhaustedKeyFileWithdrawsAsWithoutTheConsole) {
    const char* const keyFiles[] = {"", "|", "xy", "\x80", "|N"};
    for (const char* keys : keyFiles) {
        SetUp();
        ProcStoreNum(-1, nvx::ConsoleMode);
        ProcStore("YN", nvx::AnswerLetters);
        ASSERT_TRUE(test::PlayKeysFromFile(keys, 12, dir.file("keys")));
        int32_t mode = -1, status = 0;
        nvx::FileHostExchange(mode, status);
        EXPECT_EQ(status, -1) << keys;
        EXPECT_EQ(mode, 0) << keys;
        EXPECT_FALSE(fs::exists(request_)) << keys;
        EXPECT_NE(Log().find("request withdrawn"), std::string::npos) << keys;
        int32_t twelve = 12;
        nvx::CloseFileNo(twelve);
        TearDown();
    }
}

TEST_F(FileExchange, TheCallersCancelWithdrawsTheRequestAtOnce) {
    // No outside program runs: only the cancel can end the wait early.
    nvx::SetCancelRequested(true);
    const int64_t before = peerClock_.MonotonicMs();
    int32_t mode = -1, status = 0;
    nvx::FileHostExchange(mode, status);
    nvx::SetCancelRequested(false);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(mode, 0);
    EXPECT_FALSE(fs::exists(request_));
    // Well before the cancel limit of 2000 ticks (about 110 seconds).
    EXPECT_LT(platform::MsToTicks(peerClock_.MonotonicMs() - before), 200);
}

TEST_F(FileExchange, RecordAdjustmentsBeforeWriting) {
    // The settings file of the merchant names the four characters that field
    // 0 carries; a forced account is marked with "F".
    ProcStore(dir.file("NORVSHOP.SET"), nvx::CurrentSetFile);
    ProcStore("NORVALEX.", nvx::FilePrefix);
    ProcStoreNum(-1, nvx::ForcedAccountFlag);
    StartPeer("approved");
    int32_t mode = 0, status = 0;
    nvx::FileHostExchange(mode, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Seen().rfind("\"C1\",\"SHOP~SHOP~\",\"F4111111111111111\",\"10.00\"", 0), 0u)
        << Seen();
}

TEST_F(FileExchange, RawModePassesOneLineAndCutsTheFraming) {
    struct Case {
        std::string line;
        std::string text;
    };
    const std::string body59(59, 'a');
    const std::string body39(39, 'b');
    const Case cases[] = {
        // End of text beyond position 50: cut there; the start byte goes.
        {"\x02" + body59 + "\x03" + "XY", body59},
        // At position 40 it is part of the text.
        {"\x02" + body39 + "\x03" + "XY", body39 + "\x03" + "XY"},
    };
    for (const Case& c : cases) {
        SetUp();
        ProcStore("PING", nvx::ResponseText);
        StartPeer("line:" + c.line);
        int32_t mode = nvx::kFileExchangeRaw, status = 7;
        nvx::FileHostExchange(mode, status);
        peerClock_.Reap();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(mode, nvx::kFileExchangeRaw);
        EXPECT_EQ(ProcFetch(nvx::ResponseText), c.text);
        EXPECT_EQ(Seen(), "PING\r\n");
        EXPECT_FALSE(fs::exists(answer_));
        TearDown();
    }
}

}  // namespace
