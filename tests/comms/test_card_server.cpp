// The card-server socket client against the stand-in on a loopback port:
// an approval with a progress line before it, an error answer, an answer
// that arrives in two pieces; and the reading of the answer lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comms/card_server_socket.h"
#include "comms/comms.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "peers/card_server.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/eventually.h"
#include "support/file_contents.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

// The engine reports status texts through a plain callback, so the fixture installs one that
// appends each text to a list the tests read back. The engine is reset before and after every
// test, and the list is emptied in SetUp, so one test's callback and texts do not reach the next.
// Tests of the line reading leave the server unstarted and hand text straight to the socket
// object.
class CardServerTest : public ::testing::Test {
  protected:
    // Static because the engine is given a bare function address with no object to go with it. The
    // cast in SetUp hides the signature from the compiler, so a change here is not checked against
    // what the engine calls.
    static int Collect(const char* text) {
        Statuses().push_back(text);
        return 0;
    }
    // A static local outlives the fixture object, which gtest builds anew for each test; without
    // the clear in SetUp the texts would pile up.
    static std::vector<std::string>& Statuses() {
        static std::vector<std::string> s;
        return s;
    }
    void SetUp() override {
        ResetEngineForTests();
        Statuses().clear();
        test::UseShippedMessages(dir);
        SetRequestNotification(0, reinterpret_cast<void*>(&Collect));
    }
    // Runs for tests that never started the server too. The callback is taken out before the
    // reset, so nothing the reset reports lands in the list.
    void TearDown() override {
        server.Stop();
        SetRequestNotification(0, nullptr);
        ResetEngineForTests();
    }
    // Looks for the message as a part of a status, so text around it does no harm. An empty
    // message would be found in any status, hence the message table loaded in SetUp.
    bool Shown(int32_t message) {
        for (const std::string& s : Statuses())
            if (s.find(MessageText(message)) != std::string::npos) return true;
        return false;
    }

    test::TempDir dir;
    peers::CardServer server;
};

TEST_F(CardServerTest, ClientReadsTheServersAnswersOverTheSocket) {
    struct ExchangeCase {
        const char* label;
        std::vector<std::string> writes;
        bool close;
        const char* response;  // nullptr: no answer
        const char* error;     // nullptr: no error
        int32_t statusShown;   // message shown, or 0
    };
    // The last case has no line end: the server's closing ends the answer, and its final "7" must
    // survive, although ParseReceived given an unterminated text drops the last character.
    const ExchangeCase cases[] = {
        {"approval after a progress line",
         {"STATUS:Processing...\r\n", "HOST: APPROVED 123456\r\n"},
         false,
         "APPROVED 123456",
         nullptr,
         1002},
        {"error answer, then the server closes",
         {"ERROR: 5 HOST DOWN\r\n"},
         true,
         nullptr,
         "5 HOST DOWN",
         0},
        {"answer in two pieces",
         {"HOST: APPR", "OVED 654321\r\n"},
         false,
         "APPROVED 654321",
         nullptr,
         0},
        {"answer ended by the server closing",
         {"HOST: APPROVED 777"},
         true,
         "APPROVED 777",
         nullptr,
         0},
    };
    server.Start();
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.label);
        Statuses().clear();
        // Set before the request goes out, so the answer is ready when the server reads it.
        server.AnswerNext({c.writes, c.close});
        VaskoSocket socket("127.0.0.1", server.port());
        ASSERT_EQ(socket.Connect(), 1);
        ASSERT_EQ(socket.Send("AUTH 4111111111111111 1250"), 1);
        // Returns 1 for an error answer as well; which kind came is told only by GetResponse and
        // GetError below.
        EXPECT_EQ(socket.Receive(), 1);
        std::string text;
        EXPECT_EQ(socket.GetResponse(text) == 1, c.response != nullptr);
        if (c.response) EXPECT_EQ(text, c.response);
        EXPECT_EQ(socket.GetError(text) == 1, c.error != nullptr);
        if (c.error) EXPECT_EQ(text, c.error);
        // A 0 skips the check; it does not claim that no status was shown.
        if (c.statusShown) EXPECT_TRUE(Shown(c.statusShown));
        socket.Close();
    }
    // Must stop the test on a mismatch, since the next line indexes the first request.
    ASSERT_EQ(server.Requests().size(), std::size(cases));
    EXPECT_EQ(server.Requests()[0], "AUTH 4111111111111111 1250");
}

TEST_F(CardServerTest, ConnectedObjectConnectsOnlyOnceAndAnUnconnectedOneReceivesNothing) {
    server.Start();
    VaskoSocket socket("127.0.0.1", server.port());
    ASSERT_EQ(socket.Connect(), 1);
    ASSERT_EQ(socket.Connect(), 1);
    // The server serves one connection at a time: had the second connect
    // opened another, the request would come on that one.
    ASSERT_EQ(socket.Send("PING"), 1);
    // The request may still be on its way when Send returns, so the count is waited for.
    ASSERT_TRUE(test::Eventually([&] { return server.Requests().size() == 1; }));
    EXPECT_EQ(server.Accepted(), 1);
    socket.Close();

    VaskoSocket fresh("127.0.0.1", server.port());
    EXPECT_EQ(fresh.Status(), VaskoSocket::kUnknown);
    EXPECT_EQ(fresh.Receive(), 0);
    EXPECT_EQ(socket.Receive(), 0);  // closed
}

// ParseReceived needs no connection, so port 1 is never dialled. The answer may start after blanks
// or a progress text, and ends at a carriage return or a quote: 123"REST gives 123.
TEST_F(CardServerTest, AnswerLinesAreRead) {
    struct LineCase {
        const char* text;
        const char* response;  // nullptr: no answer
        const char* error;
    };
    const LineCase cases[] = {
        {"HOST: APPROVED 123\r", "APPROVED 123", nullptr},
        {"  HOST: APPROVED 123\"REST\r", "APPROVED 123", nullptr},
        {"HOST: APPROVED 123", "APPROVED 12", nullptr},  // no terminator: the last character goes
        {"STATUS:Sending header...HOST: OK 1\r", "OK 1", nullptr},
        {"ERROR: 12 LINE BUSY\r", nullptr, "12 LINE BUSY"},
        {"NOISE\r", nullptr, nullptr},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.text);
        VaskoSocket socket("127.0.0.1", 1);
        socket.ParseReceived(c.text);
        std::string text;
        EXPECT_EQ(socket.GetResponse(text) == 1, c.response != nullptr);
        if (c.response) EXPECT_EQ(text, c.response);
        EXPECT_EQ(socket.GetError(text) == 1, c.error != nullptr);
        if (c.error) EXPECT_EQ(text, c.error);
    }
}

TEST_F(CardServerTest, EachProgressTextIsShownOnce) {
    VaskoSocket socket("127.0.0.1", 1);
    socket.ParseReceived("STATUS:Sending header...X");
    socket.ParseReceived("STATUS:Sending header...X");
    socket.ParseReceived("STATUS:Response received for trailer...X");
    int32_t header = 0, trailer = 0;
    for (const std::string& s : Statuses()) {
        header += s.find(MessageText(1024)) != std::string::npos ? 1 : 0;
        trailer += s.find(MessageText(1029)) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(header, 1);
    EXPECT_EQ(trailer, 1);
    // A text with a progress line and an answer shows nothing: the answer
    // is what counts.
    Statuses().clear();
    // This progress text was not used above, so the empty list cannot come from the rule that a
    // text is shown once.
    socket.ParseReceived("STATUS:Sending details ...HOST: OK\r");
    EXPECT_TRUE(Statuses().empty());
}

// The second piece completes the line and also begins another; the unfinished "STATUS:" must not
// disturb the answer already read.
TEST_F(CardServerTest, PiecesWaitForTheirLineEnd) {
    VaskoSocket socket("127.0.0.1", 1);
    std::string text;
    socket.Feed("HOST: APPR");
    EXPECT_EQ(socket.GetResponse(text), 0);
    socket.Feed("OVED 42\r\nSTATUS:");
    EXPECT_EQ(socket.GetResponse(text), 1);
    EXPECT_EQ(text, "APPROVED 42");
}

// Leading blanks are skipped, text without digits at its start gives 0, and a number too large
// stops at the int32_t maximum instead of wrapping.
TEST(LeadingNumber, DigitsAtTheStart) {
    const std::pair<const char*, int32_t> cases[] = {
        {"5 HOST DOWN", 5},          {"  21 x", 21}, {"x 5", 0}, {"", 0}, {"007", 7},
        {"99999999999", 2147483647},
    };
    for (const auto& [text, n] : cases) EXPECT_EQ(LeadingNumber(text), n) << text;
}

}  // namespace
