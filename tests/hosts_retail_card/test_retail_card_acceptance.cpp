// Acceptance of processor "P" the way a caller goes: a demonstration copy
// started by a real "I1", its first merchant switched to "P" and its link on
// the checking host over loopback TCP. Every request goes through
// D32NXProcess; after every scenario the host saw no deviation.
#include "core/amounts.h"
#include "core/message_table.h"
#include "core/text_services.h"
#include "hosts_retail_card/retail_card_support.h"
#include "nvxdll32.h"

namespace {

using namespace nvx;
using retail_card_test::RetailShown;

constexpr const char* kRetailAccount = "4111111111111111";

std::string RetailSale(const std::string& amount) {
    return std::string("\"C1\",\"") + kRetailAccount + "\",\"1230\",\"" + amount + "\"";
}

class RetailTcp : public retail_card_test::RetailAcceptance {
  protected:
    void SetUp() override {
        RetailAcceptance::SetUp();
        host_ = std::make_unique<peers::RetailHost>(RetailHostSetup());
        host_->ServeTcp();
        UseRetailHost(host_->port());
    }
    void TearDown() override {
        host_->Stop();
        RetailAcceptance::TearDown();
    }
    void ExpectNoDeviation() {
        for (const auto& d : host_->Deviations())
            ADD_FAILURE() << d.message << " " << d.field << ": expected " << d.expected << ", got " << d.got
                          << " in " << RetailShown(host_->Received());
    }
    void ExpectNoCardData() {
        const std::string all = RetailLogs();
        EXPECT_FALSE(all.empty());
        const size_t at = all.find(kRetailAccount);
        EXPECT_EQ(at, std::string::npos) << RetailShown(all.substr(at > 100 ? at - 100 : 0, 200));
    }
    size_t ApprovedLines() {
        size_t n = 0;
        for (const auto& s : RetailSales())
            if (s[0] == "C1" && LeftText(s[25], 1) == "A") ++n;
        return n;
    }
    size_t Kinds(const std::string& kind) {
        size_t n = 0;
        for (const auto& m : host_->Messages())
            if (m.kind == kind) ++n;
        return n;
    }
    std::unique_ptr<peers::RetailHost> host_;
};

struct RetailScenario {
    std::string name;
    std::string action;
    std::string flag;
    int message;       // a message text the answer carries (0: none)
    std::string text;  // or a text of the host's
};

void PrintTo(const RetailScenario& s, std::ostream* os) { *os << s.name; }

const RetailScenario kRetailScenarios[] = {
    {"Approved", "approve:654321", "Y", 0, "654321"},
    {"DeclinedCallCentre", "decline:C:05", "N", 608, " 05"},
    {"DeclinedOtherLetter", "decline:Q:12", "N", 0, "CODE Q 12"},
    {"Silence", "silent", "N", 104, ""},
    {"Garbage", "garbage", "N", 0, ""},
    // The answer of a totals inquiry, not of a sale.
    {"WrongSequence", "wrong-sequence", "N", 0, ""},
};

class RetailSaleAnswers : public RetailTcp, public ::testing::WithParamInterface<RetailScenario> {};

TEST_P(RetailSaleAnswers, AnsweredAndStoredAsTheHostSays) {
    const RetailScenario& s = GetParam();
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(RetailSale("75.00"));
    EXPECT_EQ(LeftText(answer, 1), s.flag) << RetailShown(answer);
    if (s.message != 0) EXPECT_NE(answer.find(MessageText(s.message)), std::string::npos) << RetailShown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << RetailShown(answer);
    const auto messages = host_->Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(RetailShown(messages[0].raw), RetailShown(test::GoldenBytes("P", "authorization_keyed_sale.txt")));
    EXPECT_EQ(Kinds("sale"), 1u);
    EXPECT_EQ(Kinds("follow-up"), 0u);
    EXPECT_EQ(ApprovedLines(), s.flag == "Y" ? 1u : 0u);
    ExpectNoDeviation();
    ExpectNoCardData();
}

INSTANTIATE_TEST_SUITE_P(Sales, RetailSaleAnswers, ::testing::ValuesIn(kRetailScenarios),
                         [](const auto& info) { return info.param.name; });

std::vector<std::string>* gRetailStatus = nullptr;
int RetailCollectStatus(const char* text) {
    if (gRetailStatus) gRetailStatus->push_back(text ? text : "");
    return 0;
}

// The answer of one request whose status texts are collected.
std::string RetailRequestWithStatus(const std::string& line, std::vector<std::string>& status) {
    gRetailStatus = &status;
    EngineRequest r{};
    std::vector<char> answer(4096, '\0');
    r.request = line.c_str();
    r.requestLength = static_cast<uint16_t>(line.size());
    r.answerBuffer = answer.data();
    r.answerCapacity = static_cast<uint16_t>(answer.size());
    r.notifyMode = 0;
    r.notifyTarget = reinterpret_cast<void*>(&RetailCollectStatus);
    D32NXProcess(&r);
    gRetailStatus = nullptr;
    return answer.data();
}

// A detail inquiry answered in three parts: each part but the last asks for
// the next with the host's key, and the caller gets every entry as a line
// of the inquiry's screen, in order.
TEST_F(RetailTcp, ThreePartDetailAnswerIsJoined) {
    host_->Script({"parts:3"});
    StartOrFail("-XF");
    std::vector<std::string> status;
    const std::string answer = RetailRequestWithStatus("\"Cd\"", status);
    EXPECT_EQ(LeftText(answer, 1), "Y") << RetailShown(answer);
    EXPECT_EQ(Kinds("inquiry"), 1u);
    EXPECT_EQ(Kinds("follow-up"), 2u);
    const std::string entries = host_->EntriesSent();
    ASSERT_EQ(entries.size(), 6u * 16u);
    std::vector<std::string> screen;
    for (const auto& t : status)
        if (t.find("SEQ NO  CT") != std::string::npos || (t.size() > 6 && t[2] == ' ' && t[5] == ' '))
            screen.push_back(t);
    std::vector<std::string> want = {"04 01 " + std::string("SEQ NO  CT  AMOUNT RESP  SEQ NO  CT  AMOUNT RESP  "
                                                            "SEQ NO  CT  AMOUNT RESP  ")};
    for (int i = 0; i < 6; ++i) {
        const std::string e = entries.substr(i * 16, 16);
        want.push_back(FormatSignedNum(5 + i, 2) + " 01 " + e.substr(0, 6) + "  " + e.substr(6, 2) + "  " +
                       e.substr(8, 5) + "." + e.substr(13, 2) + " " + e.substr(15, 1));
    }
    EXPECT_EQ(screen, want);
    // The parts write no batch line of their own: the inquiry's one line
    // is the line every answered request leaves.
    const auto lines = RetailSales();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], "Cd");
    ExpectNoDeviation();
}

// A host whose last part never comes: the inquiry is followed a bounded
// number of parts and then answered "N".
TEST_F(RetailTcp, EndlessAnswerStopsWithN) {
    host_->Script({"endless"});
    StartOrFail("-XF");
    const std::string answer = Request("\"Cd\"");
    EXPECT_EQ(LeftText(answer, 1), "N") << RetailShown(answer);
    EXPECT_EQ(Kinds("inquiry"), 1u);
    EXPECT_EQ(Kinds("follow-up"), 31u);
    ExpectNoDeviation();
}

// A sale refused with status "B" and reply code "A0": the host may have
// booked it, so the reversal "30" goes out ahead of the next request,
// repeating the refused sale's record; the refused sale stays out of the
// batch and the next one is approved on its own.
TEST_F(RetailTcp, RefusedSaleIsReversedBeforeTheNextRequest) {
    host_->Script({"decline:B:A0", "approve:222222"});
    StartOrFail("-XF");
    const std::string refused = Request(RetailSale("75.00"));
    EXPECT_EQ(LeftText(refused, 1), "N") << RetailShown(refused);
    EXPECT_NE(refused.find(MessageText(113) + " A0"), std::string::npos) << RetailShown(refused);
    EXPECT_EQ(ApprovedLines(), 0u);
    const std::string next = Request(RetailSale("80.25"));
    EXPECT_EQ(LeftText(next, 1), "Y") << RetailShown(next);
    EXPECT_NE(next.find("222222"), std::string::npos) << RetailShown(next);
    std::vector<std::string> kinds;
    for (const auto& m : host_->Messages()) kinds.push_back(m.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"sale", "reversal", "sale"}));
    EXPECT_EQ(ApprovedLines(), 1u);
    ExpectNoDeviation();
    ExpectNoCardData();
}

// A card of the shipped "SEARS" range: the account goes out behind "888",
// the card area still 37 characters long.
TEST_F(RetailTcp, SearsCardAreaCarriesThePrefix) {
    host_->Script({"approve:777777"});
    StartOrFail("-XF");
    const std::string answer = Request(R"("C1","6019000000000014","1230","75.00")");
    EXPECT_EQ(LeftText(answer, 1), "Y") << RetailShown(answer);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    // frame (4) and prefix (53), then the card area and the amount
    EXPECT_EQ(messages[0].raw.substr(57, 45), "8886019000000000014=1230" + std::string(13, 'M') + "C0007500");
    ExpectNoDeviation();
}

// Training mode: the module's own reply passes its approval test without
// a message to the host.
TEST_F(RetailTcp, TrainingSaleIsApprovedWithoutTheHost) {
    StartOrFail("-DT -XF");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    const std::string answer = Request(RetailSale("75.00"));
    EXPECT_EQ(LeftText(answer, 1), "Y") << RetailShown(answer);
    EXPECT_TRUE(host_->Messages().empty());
    EXPECT_EQ(ApprovedLines(), 1u);
    ExpectNoCardData();
}

// A sale the host took with ACK and never answered may have been booked:
// it is declined, and its reversal goes out ahead of the next request.
TEST_F(RetailTcp, AckOnlySaleIsReversedBeforeTheNextRequest) {
    host_->Script({"ack-only", "approve:333333"});
    StartOrFail("-XF");
    const std::string unanswered = Request(RetailSale("75.00"));
    EXPECT_EQ(LeftText(unanswered, 1), "N") << RetailShown(unanswered);
    EXPECT_EQ(ApprovedLines(), 0u);
    const std::string next = Request(RetailSale("80.25"));
    EXPECT_EQ(LeftText(next, 1), "Y") << RetailShown(next);
    std::vector<std::string> kinds;
    for (const auto& m : host_->Messages()) kinds.push_back(m.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"sale", "reversal", "sale"}));
    EXPECT_EQ(ApprovedLines(), 1u);
    ExpectNoDeviation();
}

std::string RetailSettlementBytes(const std::vector<peers::RetailMessage>& messages) {
    std::string out;
    for (const auto& m : messages)
        if (m.kind == "settlement") out += m.raw;
    return out;
}

// The settlement of two sales: one message with the short header and a
// detail record per sale, equal to the golden stream; the host's acceptance
// closes the batch.
TEST_F(RetailTcp, SettlementEqualsTheGoldenStreamAndClosesTheBatch) {
    host_->Script({"approve:654321", "approve:654322", "settle-accept"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(RetailSale("75.00")), 1), "Y");
    ASSERT_EQ(LeftText(Request(RetailSale("80.25")), 1), "Y");
    ASSERT_EQ(ApprovedLines(), 2u);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << RetailShown(answer);
    EXPECT_EQ(RetailShown(RetailSettlementBytes(host_->Messages())),
              RetailShown(test::GoldenBytes("P", "settlement_two_sales.txt")));
    EXPECT_EQ(ApprovedLines(), 0u);
    ExpectNoDeviation();
    ExpectNoCardData();
}

// A refused settlement keeps the batch whole; the rerun sends each record
// once more, once.
TEST_F(RetailTcp, RefusedSettlementKeepsTheBatchAndTheRerunSendsEachRecordOnce) {
    host_->Script({"approve:654321", "approve:654322", "settle-refuse", "settle-accept"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(RetailSale("75.00")), 1), "Y");
    ASSERT_EQ(LeftText(Request(RetailSale("80.25")), 1), "Y");
    const std::string refused = Request("\"ST\"");
    EXPECT_EQ(LeftText(refused, 1), "N") << RetailShown(refused);
    EXPECT_EQ(ApprovedLines(), 2u);
    EXPECT_EQ(Kinds("settlement"), 1u);
    const std::string again = Request("\"ST\"");
    EXPECT_EQ(LeftText(again, 1), "Y") << RetailShown(again);
    const auto messages = host_->Messages();
    std::vector<std::string> settlements;
    for (const auto& m : messages)
        if (m.kind == "settlement") settlements.push_back(m.raw);
    ASSERT_EQ(settlements.size(), 2u);
    // The rerun is the same records under the next sequence number.
    const std::string first = settlements[0], second = settlements[1];
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(second.substr(24, first.size() - 26), first.substr(24, first.size() - 26));
    EXPECT_EQ(ApprovedLines(), 0u);
    ExpectNoDeviation();
}

}  // namespace
