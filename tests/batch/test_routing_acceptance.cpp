// Requests through the exported entry on an engine that one "I1" started on
// the demonstration directory, with a record and screen file of
// tests/batch/fixtures/routing put over it: the routing program sends each
// code its way and answers it, and the utility requests change what they
// say on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "platform/files.h"
#include "support/file_contents.h"
#include "support/started_engine.h"
#include "txn/txn.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kRoutedDemoProcessor = '^';

void ApprovingModule() {
    if (nvx::ProcFetchNum(nvx::OpCode) == 4) nvx::ProcStore("AP123456", nvx::ResultText);
}

class RoutingAcceptance : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        test::CopyDirectoryFiles(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/routing",
                                 dir.path());
        previous = nvx::RegisterProcessorModule(kRoutedDemoProcessor, &ApprovingModule);
        // Receipts and printed files go to files of the working directory.
        test::ReplaceLine(File("NORVALEX.SET"), 10,
                          R"("TCP1~127.0.0.1:5000","","N","30",")" + File("PRINTED.PRN") +
                              R"(",")" + File("RECEIPT.PRN") +
                              R"(","N","1","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        StartOrFail();
    }
    void TearDown() override {
        nvx::RegisterProcessorModule(kRoutedDemoProcessor, previous);
        StartedEngine::TearDown();
    }
    std::vector<std::string> Lines(const std::string& name) {
        return platform::ReadLines(File(name)).value_or(std::vector<std::string>());
    }
    nvx::ProcessorModule previous = nullptr;
};

struct Routed {
    const char* request;
    const char* answer;
};

// Each code gets the answer of its route; a route this build does not have
// says so and never approves.
TEST_F(RoutingAcceptance, EveryCodeIsAnsweredByItsRoute) {
    const Routed cases[] = {
        {R"("UI","99","5")", "NREQUEST REFUSED"},
        {R"("UI","64")", "NREQUEST REFUSED"},
        {R"("UI","59")", "YN"},
        {R"("UI","59","Q")", "NREQUEST REFUSED"},
        {R"("UX","5")", "NREQUEST REFUSED"},
        {R"("UX","1")", "YOK"},
        {R"("UR","0000099")", "NTRANSACTION NOT FOUND"},
        {R"("UF","../NORVALEX.SET")", "NFile error"},
        {R"("UF","/etc/passwd")", "NFile error"},
        {R"("UF","MISSING.TXT")", "NFile error"},
        {R"("RC")", "YOK"},
        {R"("ST")", "NNOTHING SETTLED"},
        {R"("BB","Y")", "YOFFLINE MODE ON"},
        {R"("BB","N")", "YOK"},
    };
    for (const Routed& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Request(c.request), c.answer);
    }
    EXPECT_EQ(nvx::ProcFetchNum(nvx::DebugMode), 1);
    EXPECT_EQ(nvx::ProcFetchNum(nvx::OfflineMode), 0);
}

TEST_F(RoutingAcceptance, QueriesAnswerValuesAndNeverCardDataInClear) {
    EXPECT_EQ(Request(R"("UI","0")"), "Y" + nvx::ProcFetch(nvx::VersionText));
    EXPECT_EQ(Request(R"("UI","21")"),
              "Y" + nvx::ProcFetch(nvx::DataDir) + nvx::ProcFetch(nvx::BatchBase) + "C.000");
    ASSERT_EQ(Request(R"("C1","4111111111111111","1210","12.50")").substr(0, 1), "Y");
    nvx::ProcStore("4111111111111111=12101010000000000888", nvx::DetailField0 + 8);
    nvx::ProcStore("CARD 4111111111111111 END", 600);
    EXPECT_EQ(Request(R"("UI","99","460")"), "Y" + std::string(37, '*'));
    EXPECT_EQ(Request(R"("UI","99","600")"), "YCARD 411111******1111 END");
    EXPECT_EQ(Request(R"("UI","99","426")").find("4111111111111111"), std::string::npos);
}

// "U4" keeps the message file in number order: a known number is replaced
// where it stands, a new one goes before the first higher number. (The
// entry rule of "U4" takes numbers 200 to 299 only.)
TEST_F(RoutingAcceptance, MessageUpdatesKeepTheFileInNumberOrder) {
    const std::vector<std::string> before = Lines("NORVALEX.MSG");
    const struct {
        const char* request;
        const char* line;
        const char* after;  // the line the new one follows
        const char* next;   // and the one that follows it
    } cases[] = {
        {R"("U4","201","","boss")", "201,\"BOSS\"", "199,", "300,"},
        {R"("U4","250","","Second desk  ")", "250,\"SECOND DESK\"", "201,\"BOSS\"", "300,"},
        {R"("U4","200","","first desk")", "200,\"FIRST DESK\"", "199,", "201,\"BOSS\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Request(c.request), "YOK");
        const std::vector<std::string> now = Lines("NORVALEX.MSG");
        size_t at = 0;
        while (at < now.size() && now[at] != c.line) ++at;
        ASSERT_LT(at + 1, now.size());
        ASSERT_GT(at, 0u);
        EXPECT_EQ(now[at - 1].rfind(c.after, 0), 0u) << now[at - 1];
        EXPECT_EQ(now[at + 1].rfind(c.next, 0), 0u) << now[at + 1];
    }
    const std::vector<std::string> after = Lines("NORVALEX.MSG");
    EXPECT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(nvx::MessageText(250), "SECOND DESK");
    // Without a text, with a quote in it, or outside the numbers the entry
    // takes, nothing changes.
    for (const char* refused :
         {R"("U4","203","","")", R"("U4","203","","SAY ""HI""")", R"("U4","999","","X")"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(Request(refused), "NREQUEST REFUSED");
        EXPECT_EQ(Lines("NORVALEX.MSG"), after);
    }
}

// A desk that renames its messages all day long: every "U4" is answered,
// the message reads as the last one given, and the file keeps one line for
// it, however many times it was replaced.
TEST_F(RoutingAcceptance, ManyMessageUpdatesKeepTheTableWhole) {
    const std::vector<std::string> before = Lines("NORVALEX.MSG");
    const std::string kept = nvx::MessageText(101);
    // Long texts, near the most the entry takes, fill the table soonest.
    const char* texts[] = {"the desk by the window at the back of the second floor", "second desk",
                           "the desk of the night shift that closes the shop",
                           "the desk at the door that takes the cards of the tourists",
                           "the desk in the corner where the returns are handled"};
    std::string latest;
    for (int round = 0; round < 90; ++round) {
        for (const char* t : texts) {
            latest = std::string(t) + " " + std::to_string(round);
            ASSERT_EQ(Request(R"("U4","201","",")" + latest + R"(")"), "YOK")
                << "round " << round << ": " << nvx::ProcFetch(nvx::FileErrorText);
        }
    }
    for (char& c : latest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(nvx::MessageText(201), latest);
    EXPECT_EQ(nvx::MessageText(101), kept);
    const std::vector<std::string> after = Lines("NORVALEX.MSG");
    EXPECT_EQ(after.size(), before.size());
    EXPECT_NE(std::find(after.begin(), after.end(), "201,\"" + latest + "\""), after.end());
}

TEST_F(RoutingAcceptance, ReprintFindsTheStoredTransactionByItsKey) {
    std::string main = R"("C1","4111111111111111","1210","12.50")";
    for (int i = 3; i <= 20; ++i) main += ",\"\"";
    test::WriteFile(File("NORDEMOV.000"),
                    "\"03-05-2003\"\r\n" + main +
                        "\r\n\"03-05-2003\",\"10:00:00\",\"AP123456\",\"AAP123456\","
                        "\"<RCB>0000042\",\"000042\"\r\n");
    EXPECT_EQ(Request(R"("UR","0000042")"), "YOK");
    EXPECT_NE(test::ReadFile(File("RECEIPT.PRN")).find("12.50"), std::string::npos)
        << test::ReadFile(File("RECEIPT.PRN"));
    EXPECT_EQ(Request(R"("UR","0000043")"), "NTRANSACTION NOT FOUND");
    EXPECT_EQ(nvx::ProcFetchNum(nvx::AuthorizeOKStore), 168);
}

TEST_F(RoutingAcceptance, FilePrintSendsANamedFileOfTheWorkingDirectory) {
    test::WriteFile(File("NOTE.TXT"), "FIRST LINE\r\nSECOND LINE\r\n");
    EXPECT_EQ(Request(R"("UF","NOTE.TXT")"), "YOK");
    const std::string printed = test::ReadFile(File("PRINTED.PRN"));
    EXPECT_NE(printed.find("FIRST LINE"), std::string::npos);
    EXPECT_NE(printed.find("SECOND LINE"), std::string::npos);
}

TEST_F(RoutingAcceptance, OneLineFileHoldsTheRequestValue) {
    Request(R"("MO","TODAY ONLY")");
    EXPECT_EQ(test::ReadFile(File("NORVALEX.MOF")), "\"TODAY ONLY\"\r\n");
}

// A credit void with a time stamp finds only the sale of that date and time;
// a later void without one is held to no stamp.
TEST_F(RoutingAcceptance, TimeStampOfAVoidHoldsItToTheSaleOfThatTime) {
    const std::string sale = R"("C1","4111111111111111","1210","12.50")";
    const std::string voidOf = R"("C2","4111111111111111","1210","12.50")";
    const std::string date = nvx::ProcFetch(nvx::CurrentDate);
    ASSERT_EQ(Request(sale).substr(0, 1), "Y");
    EXPECT_EQ(Request(voidOf + ",\"<TS>" + date + "/11:11:11\""), "NTRANSACTION NOT FOUND");
    EXPECT_EQ(Request(voidOf + ",\"<TS>" + date + "/10:05:09\"").substr(0, 1), "Y");
    ASSERT_EQ(Request(sale).substr(0, 1), "Y");
    EXPECT_EQ(Request(voidOf).substr(0, 1), "Y");
}

// The receipt prompt: shown only, printed at once, or offered. No key comes
// in the library; an offer whose letter is the one a print leaves behind
// prints once and ends rather than print again and again.
TEST_F(RoutingAcceptance, ReceiptPromptPrintsAtMostOnce) {
    ASSERT_EQ(Request(R"("C1","4111111111111111","1210","12.50")").substr(0, 1), "Y");
    nvx::ProcStore("Receipt", nvx::ResultText);
    nvx::MessageText(-158);
    const struct {
        int32_t mode;
        int prints;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {0, 0}};
    size_t one = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        nvx::ProcStore("R123456", nvx::TxnStatus);
        const size_t before = test::ReadFile(File("RECEIPT.PRN")).size();
        int32_t mode = c.mode;
        nvx::ReceiptPrompt(mode, "APPROVED 123456");
        EXPECT_EQ(mode, 0);
        const size_t grown = test::ReadFile(File("RECEIPT.PRN")).size() - before;
        if (c.prints == 0) {
            EXPECT_EQ(grown, 0u);
            continue;
        }
        EXPECT_EQ(nvx::ProcFetch(nvx::ReceiptKind), "R");
        if (one == 0) one = grown;
        EXPECT_GT(grown, 0u);
        EXPECT_EQ(grown, one * static_cast<size_t>(c.prints));
    }
}

// Card numbers reach the engine log only masked, whatever the road.
TEST_F(RoutingAcceptance, EngineLogHoldsNoCardNumberInClear) {
    ASSERT_EQ(Request(R"("UX","2")"), "YOK");
    const char* const cards[] = {"4111111111111111", "5500000000000004", "4012888888881881"};
    ASSERT_EQ(Request(R"("C1","4111111111111111","1210","12.50")").substr(0, 1), "Y");
    Request(R"("C2","4111111111111111","1210","12.50")");
    Request(R"("C2","4012888888881881","1210","12.50")");
    Request(R"("CX","5500000000000004","1210","1.00")");
    Request(R"("UI","99","425")");
    Request(R"("UI","23","4111111111111111")");
    const std::string log = test::ReadFile(File("NORVALEX.DBG"));
    ASSERT_FALSE(log.empty());
    for (const char* card : cards) EXPECT_EQ(log.find(card), std::string::npos) << card;
}

}  // namespace
