// Acceptance of processor "t" the way a caller goes: a working directory
// made of the shipped data files and the demonstration directory, started
// by a real "I1", the demonstration merchant switched to processor "t" and
// its link pointed at the field-tagged host on a loopback TCP port. Each
// request goes through D32NXProcess; the host checks every message against
// its own layout tables and answers as the test tells it. The engine's
// clock runs ten times faster than the wall, its calendar stands still.
#include <filesystem>
#include <memory>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/message_table.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "peers/hosts/fs_host_proc74.h"
#include "support/golden_bytes.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

constexpr const char* kProc74AcceptanceAccount = "4111111111111111";
constexpr const char* kProc74AcceptanceCvv = "739";
const std::string kProc74AcceptanceFs(1, '\x1c');
const std::string kProc74AcceptanceSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";

// The merchant's setup item of the tests: 35 characters, then field 12's
// four (36-39), the four of the upload's entry code (40-43), 37 more and the
// merchant piece of the settlement totals (81-85).
const std::string kProc74AcceptanceSetupItem = std::string("MERCHANT NAME AND CITY 000000000001") +
                                               "4321" + "1234" + std::string(37, '0') + "98765";

// Ten times faster than the wall, on a calendar that stands at
// 14 November 2023 22:13:20.
class StillCalendarClock : public peers::FastClock {
  public:
    StillCalendarClock() : FastClock(10) {}
    int64_t WallSeconds() override { return 1700000000; }
};

std::string Proc74AcceptanceKeyedSale(const std::string& amount = "75.00") {
    return std::string("\"C1\",\"") + kProc74AcceptanceAccount + "\",\"1230\",\"" + amount +
           "\",\"" + kProc74AcceptanceCvv + "\"";
}
std::string Proc74AcceptanceSwipedSale() {
    return std::string("\"C1\",\"") + kProc74AcceptanceAccount + "\",\"1230" +
           kProc74AcceptanceSwipe + "\",\"75.00\"";
}

class Proc74Acceptance : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&clock_);
        NewHost();
    }
    void TearDown() override {
        // Whatever the scenario, the host found every message as its
        // record tables lay it out.
        if (host_) EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
        host_.reset();
        StopCloserThread();
        closecom();
        StartedEngine::TearDown();
    }
    void NewHost() {
        host_ = std::make_unique<peers::Proc74Host>();
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            R"("VISA","","0","","","0","","","0","","","0","","","","t","t","VISA",")" +
                kProc74AcceptanceSetupItem + R"(","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    void SettlementOnTheMenu() {
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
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
    size_t ApprovedLines() {
        size_t n = 0;
        for (const auto& s : Sales())
            if (LeftText(s[25], 1) == "A") ++n;
        return n;
    }
    // The engine's trace file, the socket trace and the host message log.
    std::string LogsAndTraces() {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            const std::string ext = e.path().extension().string();
            if (name == "tcp.dbg" || ext == ".LOG" || ext == ".DBG")
                all += test::ReadFile(e.path().string());
        }
        return all;
    }
    void ExpectNoCardDataIn(const std::string& logs) {
        EXPECT_FALSE(logs.empty());
        EXPECT_EQ(logs.find(kProc74AcceptanceAccount), std::string::npos) << logs.substr(
            logs.find(kProc74AcceptanceAccount) > 200 ? logs.find(kProc74AcceptanceAccount) - 200
                                                      : 0,
            400);
        EXPECT_EQ(logs.find("30121010000000000888"), std::string::npos);
        EXPECT_EQ(logs.find(std::string("1 ") + kProc74AcceptanceCvv), std::string::npos);
    }

    StillCalendarClock clock_;
    std::unique_ptr<peers::Proc74Host> host_;
};

struct Proc74AcceptanceSaleCase {
    std::string name;
    std::string action;  // the host's answer
    std::string answer;  // the whole answer of the request, or its first character
    bool swiped = false;
};

void PrintTo(const Proc74AcceptanceSaleCase& c, std::ostream* os) { *os << c.name; }

const Proc74AcceptanceSaleCase kProc74AcceptanceSales[] = {
    {"KeyedApproved", "approve:654321", "Y654321"},
    {"SwipedApproved", "approve:777001", "Y777001", true},
    // The response class chooses the clerk's text.
    {"DeclinedClass4", "code:4NC", "NINVALID ACCOUNT"},
    {"DeclinedClass6", "code:6NC", "NINSUFFICIENT FUNDS"},
    // Only "0" and a whole approval code approve: pieces of the code list
    // and a code cut short do not.
    {"ShortCode", "code:0A", "N"},
    {"PieceOfTheList", "code:0 Z", "N"},
    {"OtherPiece", "code:0A ", "N"},
    // The reply to another message (an upload's answer).
    {"WrongSequence", "other:654321", "N"},
    // No answer of the host's own.
    {"Silent", "silent", "NNO ANSWER"},
    {"AckOnly", "ack", "NNO ANSWER"},
    {"Garbage", "garbage", "N"},
    {"GarbageEmpty", "garbage:empty", "NNO ANSWER Bad block received"},
    {"GarbageOneByte", "garbage:byte", "N"},
    {"Late", "late:654321", "N"},
    {"Dropped", "drop", "N"},
};

class Proc74Sale : public Proc74Acceptance,
                   public ::testing::WithParamInterface<Proc74AcceptanceSaleCase> {};

TEST_P(Proc74Sale, AnsweredStoredAndKeptOutOfTheLogs) {
    const Proc74AcceptanceSaleCase& c = GetParam();
    host_->Script({c.action});
    StartOrFail("-XF");
    const std::string answer =
        Request(c.swiped ? Proc74AcceptanceSwipedSale() : Proc74AcceptanceKeyedSale());
    if (c.answer.size() == 1)
        EXPECT_EQ(LeftText(answer, 1), c.answer) << answer;
    else
        EXPECT_EQ(answer, c.answer);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    const peers::Proc74Message& m = messages[0];
    EXPECT_TRUE(m.checkOk);
    EXPECT_EQ(m.Type(), "0100");
    ASSERT_EQ(m.records.size(), 1u);
    const peers::Proc74Record& r = m.records[0];
    if (c.swiped) {
        // Track 1 (read from the swipe) in the account's place, no expiry,
        // entry code 2042, no verification value.
        EXPECT_EQ(r.Value("11"), "B4111111111111111^DOE/JOHN^3012101000000000777");
        EXPECT_FALSE(r.Has("08"));
        EXPECT_FALSE(r.Has("09"));
        EXPECT_EQ(r.Value("16"), "2042");
        EXPECT_FALSE(r.Has("B3"));
    } else {
        EXPECT_EQ(r.Value("08"), kProc74AcceptanceAccount);
        EXPECT_EQ(r.Value("09"), "1230");
        EXPECT_EQ(r.Value("16"), "1042");
        EXPECT_EQ(r.Value("B3"), std::string("1 ") + kProc74AcceptanceCvv);
    }
    EXPECT_EQ(r.Value("12"), "4321");
    EXPECT_EQ(r.Value("14"), "00007500");
    EXPECT_EQ(ApprovedLines(), LeftText(c.answer, 1) == "Y" ? 1u : 0u);
    // The verification value is not kept.
    for (const auto& s : Sales()) EXPECT_NE(s[4], kProc74AcceptanceCvv);
    if (LeftText(c.answer, 1) == "Y") {
        ASSERT_EQ(Sales().size(), 1u);
        EXPECT_EQ(Sales()[0][3], "75.00");
    }
    ExpectNoCardDataIn(LogsAndTraces());
}

INSTANTIATE_TEST_SUITE_P(Sales, Proc74Sale, ::testing::ValuesIn(kProc74AcceptanceSales),
                         [](const auto& info) { return info.param.name; });

// Training mode: the module's simulated answer passes its own approval test
// and gives the approval code, without the host.
TEST_F(Proc74Acceptance, TrainingSaleIsApprovedWithoutTheHost) {
    StartOrFail("-DT -XF");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    const std::string answer = Request(Proc74AcceptanceKeyedSale());
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_TRUE(host_->Messages().empty());
    EXPECT_EQ(ApprovedLines(), 1u);
    ExpectNoCardDataIn(LogsAndTraces());
}

// The request of a keyed sale is the golden request written from the
// record table.
TEST_F(Proc74Acceptance, KeyedSaleRequestIsTheGoldenRequest) {
    host_->Script({"approve:654321"});
    StartOrFail("");
    ASSERT_EQ(LeftText(Request(Proc74AcceptanceKeyedSale()), 1), "Y");
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(peers::ShowControls(messages[0].raw),
              peers::ShowControls(test::GoldenBytes("t", "authorization_keyed_sale.txt")));
}

}  // namespace

namespace {

using namespace nvx;

// The settlement of two approved sales: the header with the batch totals,
// then the uploads chained in one message, which ends the batch; each
// answered with the host's approval, and the batch is closed. The stream
// is the golden one.
TEST_F(Proc74Acceptance, SettlementStreamIsTheGoldenStream) {
    SettlementOnTheMenu();
    host_->Script({"approve:654321", "approve:654322"});
    host_->Fallback("approve:000000");
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(Proc74AcceptanceKeyedSale()), 1), "Y");
    ASSERT_EQ(LeftText(Request(Proc74AcceptanceKeyedSale("80.00")), 1), "Y");
    ASSERT_EQ(Sales().size(), 2u);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 4u);
    std::string stream;
    for (size_t k = 2; k < messages.size(); ++k) stream += messages[k].raw + "\n";
    // The program file's date stamp goes in place of the golden "000000".
    const std::string product = kProc74AcceptanceFs + "95NORVALE";
    const size_t at = stream.find(product);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(stream.substr(at + product.size(), 6), LeftText(ProcFetch(BuildDate), 6));
    stream.replace(at + product.size(), 6, "000000");
    EXPECT_EQ(peers::ShowControls(stream),
              peers::ShowControls(test::GoldenBytes("t", "settlement_two_sales.txt")));
    EXPECT_TRUE(Sales().empty());
    ExpectNoCardDataIn(LogsAndTraces());
}

// Empty answers to the settlement: the header's empty answer does not stop
// the upload, the upload's leaves the settlement sent and unanswered, so the
// request ends refused with the batch open; settling again sends nothing
// twice but waits for the merchant to ask the host. The same when the host
// sends each empty answer again on the terminal's NAK.
class Proc74SettlementEmpty : public Proc74Acceptance,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(Proc74SettlementEmpty, KeepsTheBatchAndSendsNothingTwice) {
    SettlementOnTheMenu();
    host_->Script({"approve:654321"});
    host_->Fallback(GetParam());
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(Proc74AcceptanceKeyedSale()), 1), "Y");
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "N");
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "N");
    std::vector<std::string> kinds;
    for (const auto& m : host_->Messages()) kinds.push_back(m.Type() + m.records[0].Value("02"));
    EXPECT_EQ(kinds, (std::vector<std::string>{"010000", "050070", "032000"}));
    EXPECT_EQ(ApprovedLines(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, Proc74SettlementEmpty,
                         ::testing::Values("garbage:empty", "empty:9"), [](const auto& info) {
                             return std::string(info.param) == "empty:9" ? "EmptyAgainOnNak"
                                                                         : "EmptyFrame";
                         });

}  // namespace

namespace {

using namespace nvx;

// Processor "t" with the remote card server of the settings (send mode
// "F"): sales and the settlement go over the card server's socket to the
// host that checks them there; the host's own line (the block host of the
// fixture) sees nothing unless the card server fails.
class Proc74CardServerAcceptance : public Proc74Acceptance {
  protected:
    void SetUp() override {
        Proc74Acceptance::SetUp();
        cardServer_ = std::make_unique<peers::Proc74Host>(peers::Proc74Host::Road::CardServer);
        test::ReplaceLine(File("NORVALEX.SET"), 18,
                          "\"127.0.0.1\",\"" + std::to_string(cardServer_->port()) + "\",\"F\"");
    }
    void TearDown() override {
        if (cardServer_) EXPECT_EQ(cardServer_->Deviations(), 0) << cardServer_->DeviationText();
        cardServer_.reset();
        Proc74Acceptance::TearDown();
    }
    std::unique_ptr<peers::Proc74Host> cardServer_;
};

struct CardServerSaleCase {
    std::string name;
    std::string action;  // the card server's answer
    std::string answer;  // the whole answer, or its first character
};

void PrintTo(const CardServerSaleCase& c, std::ostream* os) { *os << c.name; }

const CardServerSaleCase kCardServerSales[] = {
    {"Approved", "approve:654321", "Y654321"},
    {"Declined", "code:4NC", "NINVALID ACCOUNT"},
    {"PieceOfTheList", "code:0 Z", "N"},
    {"WrongSequence", "other:654321", "N"},
};

class Proc74CardServerSale : public Proc74CardServerAcceptance,
                             public ::testing::WithParamInterface<CardServerSaleCase> {};

TEST_P(Proc74CardServerSale, AnsweredThroughTheCardServer) {
    const CardServerSaleCase& c = GetParam();
    cardServer_->Script({c.action});
    StartOrFail("-XF");
    const std::string answer = Request(Proc74AcceptanceKeyedSale());
    if (c.answer.size() == 1)
        EXPECT_EQ(LeftText(answer, 1), c.answer) << answer;
    else
        EXPECT_EQ(answer, c.answer);
    const auto messages = cardServer_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(peers::ShowControls(messages[0].raw),
              peers::ShowControls(test::GoldenBytes("t", "authorization_keyed_sale.txt")));
    EXPECT_TRUE(host_->Messages().empty());
    EXPECT_EQ(ApprovedLines(), LeftText(c.answer, 1) == "Y" ? 1u : 0u);
    ExpectNoCardDataIn(LogsAndTraces());
}

INSTANTIATE_TEST_SUITE_P(CardServer, Proc74CardServerSale, ::testing::ValuesIn(kCardServerSales),
                         [](const auto& info) { return info.param.name; });

// An error answer of the card server leaves the sale to the host's own
// line, which approves it: one sale, one batch line.
TEST_F(Proc74CardServerAcceptance, ErrorOfTheCardServerLeavesTheSaleToTheLine) {
    cardServer_->Script({"error:5 HOST DOWN"});
    host_->Script({"approve:135790"});
    StartOrFail("-XF");
    EXPECT_EQ(Request(Proc74AcceptanceKeyedSale()), "Y135790");
    EXPECT_EQ(cardServer_->Messages().size(), 1u);
    EXPECT_EQ(host_->Messages().size(), 1u);
    EXPECT_EQ(ApprovedLines(), 1u);
}

// The settlement of two sales over the card server: the header and the
// uploads go without an answer, each once, and the stream is the golden
// one; the card server's answer after the client's EOT decides.
TEST_F(Proc74CardServerAcceptance, SettlementGoesThroughTheCardServer) {
    SettlementOnTheMenu();
    cardServer_->Script({"approve:654321", "approve:654322"});
    cardServer_->Fallback("approve:000000");
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(Proc74AcceptanceKeyedSale()), 1), "Y");
    ASSERT_EQ(LeftText(Request(Proc74AcceptanceKeyedSale("80.00")), 1), "Y");
    ASSERT_EQ(Sales().size(), 2u);
    EXPECT_EQ(Request("\"ST\""), "YSettlement APPROVED : 000000");
    const auto messages = cardServer_->Messages();
    ASSERT_EQ(messages.size(), 5u);
    std::string stream;
    for (size_t k = 2; k < messages.size(); ++k) stream += messages[k].raw + "\n";
    // The program file's date stamp goes in place of the golden "000000".
    const std::string product = kProc74AcceptanceFs + "95NORVALE";
    const size_t at = stream.find(product);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(stream.substr(at + product.size(), 6), LeftText(ProcFetch(BuildDate), 6));
    stream.replace(at + product.size(), 6, "000000");
    EXPECT_EQ(peers::ShowControls(stream),
              peers::ShowControls(test::GoldenBytes("t", "settlement_two_sales_card_server.txt")));
    EXPECT_TRUE(Sales().empty());
    ExpectNoCardDataIn(LogsAndTraces());
    EXPECT_TRUE(host_->Messages().empty());
}

// A settlement the host refuses at its close keeps the batch whole; each
// message of the batch went once.
TEST_F(Proc74CardServerAcceptance, RefusedSettlementKeepsTheBatch) {
    SettlementOnTheMenu();
    cardServer_->Script({"approve:654321", "code:4NC"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(Proc74AcceptanceKeyedSale()), 1), "Y");
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "N");
    std::vector<std::string> kinds;
    for (const auto& m : cardServer_->Messages()) kinds.push_back(m.Type() + m.records[0].Value("02"));
    EXPECT_EQ(kinds, (std::vector<std::string>{"010000", "050070", "032000", "050072"}));
    EXPECT_EQ(ApprovedLines(), 1u);
    EXPECT_TRUE(host_->Messages().empty());
}

}  // namespace

namespace {

using namespace nvx;

// A host whose answers to a sale come empty: the terminal refuses each with
// NAK and the host sends it again. The third empty answer ends the request
// with the no-answer message (104); the request went once and nothing is
// stored. A host that stops after one or two empty answers ends the same
// way, the link's own word behind the message.
struct Proc74EmptyAnswerCase {
    std::string name;
    std::string action;
    int taken;           // empty answers the terminal read
    std::string behind;  // the text behind message 104
};

void PrintTo(const Proc74EmptyAnswerCase& c, std::ostream* os) { *os << c.name; }

const Proc74EmptyAnswerCase kProc74EmptyAnswers[] = {
    {"ThreeEmptyAnswers", "empty:3", 3, ""},
    {"EmptyWithoutEnd", "empty:9", 3, ""},
    {"OneEmptyThenSilence", "empty:1", 1, " Bad block received"},
    {"TwoEmptyThenSilence", "empty:2", 2, " Bad block received"},
};

class Proc74EmptyAnswers : public Proc74Acceptance,
                           public ::testing::WithParamInterface<Proc74EmptyAnswerCase> {};

TEST_P(Proc74EmptyAnswers, EndInTheNoAnswerMessage) {
    const Proc74EmptyAnswerCase& c = GetParam();
    host_->Script({c.action});
    host_->Fallback("approve:654321");
    StartOrFail("-XF");
    EXPECT_EQ(Request(Proc74AcceptanceKeyedSale()), "N" + MessageText(104) + c.behind);
    EXPECT_EQ(host_->EmptyAnswers(), c.taken);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Type(), "0100");
    EXPECT_EQ(ApprovedLines(), 0u);
    ExpectNoCardDataIn(LogsAndTraces());
}

INSTANTIATE_TEST_SUITE_P(Empty, Proc74EmptyAnswers, ::testing::ValuesIn(kProc74EmptyAnswers),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

using namespace nvx;

// The close of a settlement over the card server answered empty: the
// settlement starts over from its header, three times; a fourth empty answer
// ends it with the no-answer message (104), refused with the batch open,
// while a full answer after three settles the batch.
struct Proc74EmptyCloseCase {
    std::string name;
    int empties;         // empty answers to the close before the last one
    std::string last;    // the card server's answer to the last close, or none
    std::string answer;  // the settlement's answer
    bool settled;
};

void PrintTo(const Proc74EmptyCloseCase& c, std::ostream* os) { *os << c.name; }

const Proc74EmptyCloseCase kProc74EmptyCloses[] = {
    {"ThreeEmptyThenApproved", 3, "approve:000000", "YSettlement APPROVED : 000000", true},
    {"FourEmpty", 4, "", "NNO ANSWER", false},
};

class Proc74EmptyClose : public Proc74CardServerAcceptance,
                         public ::testing::WithParamInterface<Proc74EmptyCloseCase> {};

TEST_P(Proc74EmptyClose, StartsOverThreeTimes) {
    const Proc74EmptyCloseCase& c = GetParam();
    SettlementOnTheMenu();
    std::vector<std::string> script = {"approve:654321"};
    for (int k = 0; k < c.empties; ++k) script.push_back("garbage:empty");
    if (!c.last.empty()) script.push_back(c.last);
    cardServer_->Script(script);
    cardServer_->Fallback("approve:999999");
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(Proc74AcceptanceKeyedSale()), 1), "Y");
    EXPECT_EQ(Request("\"ST\""), c.answer);
    // The sale, then the header, the upload and the close of the first run
    // and of each of the three runs started over.
    std::vector<std::string> kinds = {"010000"};
    for (int run = 0; run < 4; ++run)
        for (const char* k : {"050070", "032000", "050072"}) kinds.push_back(k);
    std::vector<std::string> sent;
    for (const auto& m : cardServer_->Messages())
        sent.push_back(m.Type() + m.records[0].Value("02"));
    EXPECT_EQ(sent, kinds);
    EXPECT_EQ(Sales().empty(), c.settled);
    EXPECT_EQ(ApprovedLines(), c.settled ? 0u : 1u);
    ExpectNoCardDataIn(LogsAndTraces());
    EXPECT_TRUE(host_->Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(CardServer, Proc74EmptyClose, ::testing::ValuesIn(kProc74EmptyCloses),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

using namespace nvx;

// The shipped demonstration as it stands: its store card (range 7105, the
// card ranges' entry 8) goes to the merchant entry on processor "t", whose
// host setup text the module reads. In demonstration mode the module's own
// training answer approves the sale; no setup line is touched.
class Proc74ShippedDemo : public test::StartedEngine {};

constexpr const char* kProc74StoreCard = "7105000000000009";

TEST_F(Proc74ShippedDemo, StoreCardSaleGoesToT) {
    StartOrFail("-D -XF");
    const std::string answer =
        Request(std::string("\"C1\",\"") + kProc74StoreCard + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(ProcFetchNum(MerchantIndex), 8);
    EXPECT_EQ(ProcFetchNum(ProcessorCode), 't');
    // The merchant's host setup text: field 27's ten characters at 6-15,
    // field 12's four at 36-39, the settlement piece at 81-85.
    const std::string setup = ProcFetch(MerchantIdText);
    ASSERT_EQ(setup.size(), 85u);
    EXPECT_EQ(MidText(setup, 6, 10), "0000080001");
    EXPECT_EQ(MidText(setup, 36, 4), "0808");
    EXPECT_EQ(MidText(setup, 81, 5), "80001");
    // The record the module built carries them (the trace shows it).
    const std::string trace = test::ReadFile(File("NORVALEX.DBG"));
    const size_t sent = trace.find("SEND MESSAGE:{STX}TERM0008MERCH0008{FS}0033302000{FS}010100");
    ASSERT_NE(sent, std::string::npos);
    const std::string request = trace.substr(sent, trace.find("{ETX}", sent) - sent);
    EXPECT_NE(request.find("{FS}120808{FS}14"), std::string::npos) << request;
    EXPECT_NE(request.find("{FS}270000080001"), std::string::npos) << request;
    // Entry 8 sends no verification value.
    EXPECT_EQ(request.find("{FS}B3"), std::string::npos) << request;
    EXPECT_EQ(request.find(kProc74StoreCard), std::string::npos);
}

// The start asks every configured entry's module for its batch letter and
// ends with entry 0 current. Its processor code comes back with it: as first
// built it stayed on the last entry asked ("t", entry 8), and the record
// loop's first enquiry, sent before any request chose an entry, went out
// through t's module instead of the demonstration merchant's line.
TEST_F(Proc74ShippedDemo, StartEndsOnTheFirstEntryAndItsProcessor) {
    StartOrFail("-D -XF");
    EXPECT_EQ(ProcFetchNum(MerchantIndex), 0);
    EXPECT_EQ(ProcFetchNum(ProcessorCode), '^');
    EXPECT_EQ(ProcFetchNum(MerchantProcessor2 + 8), 't');
    // Both entries have a batch letter of their own.
    const std::string letters = ProcFetch(MerchantLetters);
    ASSERT_EQ(letters.size(), 12u) << letters;
    EXPECT_NE(letters[0], ' ') << letters;
    EXPECT_NE(letters[8], ' ') << letters;
    EXPECT_NE(letters[0], letters[8]) << letters;
}

// A settlement of processor "t" in demonstration mode ends: every message but
// the close draws the training generator's empty answer, the close its
// training text. As first built the close went again without end.
TEST_F(Proc74ShippedDemo, TrainingSettlementEnds) {
    StartOrFail("-D -XF");
    ASSERT_EQ(LeftText(Request(std::string("\"C1\",\"") + kProc74StoreCard + "\",\"1230\",\"75.00\""), 1),
              "Y");
    const std::string answer = Request("\"ST\"");
    // The training text of the close ("OK", the code, "11111111") holds no
    // response code field, so the module does not take it for an approval:
    // the batch stays as it was.
    EXPECT_EQ(LeftText(answer, 4), "NOK ") << answer;
    const std::string trace = test::ReadFile(File("NORVALEX.DBG"));
    size_t closes = 0;
    for (size_t at = trace.find("{FS}010500{FS}0272"); at != std::string::npos;
         at = trace.find("{FS}010500{FS}0272", at + 1))
        ++closes;
    EXPECT_EQ(closes, 1u);
}

}  // namespace

namespace {

using namespace nvx;

// t's amount group carries the amount in field 14's eight places: a keyed
// sale of 999,999.99 goes with every place taken, the request as its golden
// message; 1,000,000.00 (keyed as "100000000", hundredths without the
// decimal point: the sale form takes nine characters) is refused on the
// terminal with "AMOUNT TOO HIGH", the host receives nothing and no
// approved line is kept, where the field used to carry "00000000".
TEST_F(Proc74Acceptance, AmountAtTheEdgeOfField14) {
    // The merchant's largest amount, in whole units, above the sales.
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    host_->Fallback("approve:654321");
    StartOrFail("");
    const struct {
        const char* amount;
        const char* golden;  // empty: refused
    } cases[] = {{"999999.99", "authorization_widest_sale.txt"}, {"100000000", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        const size_t before = host_->Messages().size();
        const size_t approved = ApprovedLines();
        const std::string answer = Request(Proc74AcceptanceKeyedSale(c.amount));
        const auto messages = host_->Messages();
        if (*c.golden == '\0') {
            EXPECT_EQ(answer, "NAMOUNT TOO HIGH");
            EXPECT_EQ(messages.size(), before);
            EXPECT_EQ(ApprovedLines(), approved);
            continue;
        }
        EXPECT_EQ(answer, "Y654321");
        ASSERT_EQ(messages.size(), before + 1);
        EXPECT_EQ(peers::ShowControls(messages[before].raw),
                  peers::ShowControls(test::GoldenBytes("t", c.golden)));
        EXPECT_EQ(ApprovedLines(), approved + 1);
    }
}

// Field 90 of the settlement's header (and of its close) carries the net
// total in ten places. t's request takes at most 999,999.99, so a hundred
// such sales and one of 0.99 settle with every place taken, the header as
// its golden message; a last sale of 1.00 (100,000,000.00 in all) refuses
// the settlement before its header goes, the batch byte for byte, where the
// field used to lose the total's leading digit.
class Proc74NetTotalWidth : public Proc74Acceptance,
                            public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(Proc74NetTotalWidth, WidestSettlesAndOneCentMoreIsRefused) {
    const auto& [last, golden] = GetParam();
    SettlementOnTheMenu();
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    host_->Fallback("approve:654321");
    StartOrFail("-XF");
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(LeftText(Request(Proc74AcceptanceKeyedSale("999999.99")), 1), "Y") << i;
    ASSERT_EQ(LeftText(Request(Proc74AcceptanceKeyedSale(last)), 1), "Y");
    ASSERT_EQ(ApprovedLines(), 101u);
    const std::string batch = ProcFetch(BatchFileName);
    const std::string kept = test::ReadFile(batch);
    const size_t before = host_->Messages().size();
    const std::string answer = Request("\"ST\"");
    const auto messages = host_->Messages();
    if (*golden == '\0') {
        EXPECT_EQ(answer, "NSETTLEMENT REFUSED - TOTALS TOO LARGE");
        EXPECT_EQ(messages.size(), before);
        EXPECT_EQ(test::ReadFile(batch), kept);
        return;
    }
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    ASSERT_GT(messages.size(), before);
    std::string header = messages[before].raw;
    // The program file's date stamp goes in place of the golden "000000".
    const std::string product = kProc74AcceptanceFs + "95NORVALE";
    const size_t at = header.find(product);
    ASSERT_NE(at, std::string::npos) << peers::ShowControls(header);
    header.replace(at + product.size(), 6, "000000");
    EXPECT_EQ(peers::ShowControls(header), peers::ShowControls(test::GoldenBytes("t", golden)));
    EXPECT_TRUE(Sales().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Widths, Proc74NetTotalWidth,
    ::testing::Values(std::make_pair("0.99", "settlement_widest_net_total_header.txt"),
                      std::make_pair("1.00", "")),
    [](const auto& info) {
        return std::string(*info.param.second == '\0' ? "OneCentMore" : "Widest");
    });

}  // namespace
