// Settlement of processors x, O, N and R the way a caller goes: two keyed
// sales approved by the checking host, then "ST" through D32NXProcess. The
// whole settlement stream equals the hand-written golden one; an approved
// settlement empties the open batch, a refused one keeps it whole, and a
// rerun after a refusal sends each record once.
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fs_host_small.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kSmallFsSettleItem = "TERM0001MERCH001";

struct SmallFsSettleCase {
    std::string name;
    char code;
    std::string body;
    std::string golden;
    std::string settleBody;
};

void PrintTo(const SmallFsSettleCase& s, std::ostream* os) { *os << s.name; }

const SmallFsSettleCase kSmallFsSettleCases[] = {
    {"x", 'x', "0100", "x/settlement.txt", "00"},
    {"O", 'O', "01", "O/settlement.txt", "00"},
    {"N", 'N', "10", "N/settlement.txt", "50"},
    {"R", 'R', "01", "R/settlement.txt", "00"},
};

class SmallFsSettle : public fixed_check_test::HostAcceptance,
                      public ::testing::WithParamInterface<SmallFsSettleCase> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    // Two approved keyed sales on a started copy switched to the processor.
    void TwoSales(const SmallFsSettleCase& c) {
        host_ = std::make_unique<peers::SmallFsHost>(
            peers::SmallFsTerminal{c.code, kSmallFsSettleItem, c.body});
        host_->ServeTcp();
        UseHost(host_->port(), c.code, kSmallFsSettleItem, "R");
        // The settlement request joins the credit requests of the record file.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST " + c.settleBody + "\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
        host_->Script({"approve:111111", "approve:222222"});
        StartOrFail("-XF");
        ASSERT_EQ(LeftText(Request("\"C1\",\"4111111111111111\",\"1230\",\"75.00\""), 1), "Y");
        ASSERT_EQ(LeftText(Request("\"C1\",\"4012888888881881\",\"1130\",\"60.25\""), 1), "Y");
        ASSERT_EQ(Sales().size(), 2u);
    }
    // What the host received after the two sales, each text between STX
    // and ETX on a line of its own.
    std::string SettlementStream(size_t from = 2) {
        std::string out;
        const auto r = host_->Requests();
        for (size_t i = from; i < r.size(); ++i) out += r[i] + "\n";
        return out;
    }
    std::unique_ptr<peers::SmallFsHost> host_;
};

TEST_P(SmallFsSettle, ApprovedSettlementSendsTheGoldenStreamAndClosesTheBatch) {
    const SmallFsSettleCase& c = GetParam();
    TwoSales(c);
    host_->Script({"ok"});
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    EXPECT_EQ(Shown(SettlementStream()), Shown(ReadGolden(c.golden)));
    EXPECT_EQ(Sales().size(), 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    EXPECT_EQ(LogsTracesAndFiles().find("4111111111111111"), std::string::npos);
}

// A refused settlement keeps the batch whole; the rerun sends the same
// messages once each and closes the batch.
TEST_P(SmallFsSettle, RefusedSettlementKeepsTheBatchAndTheRerunSendsEachRecordOnce) {
    const SmallFsSettleCase& c = GetParam();
    TwoSales(c);
    host_->Script({"refuse"});
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "N");
    EXPECT_EQ(Sales().size(), 2u);
    const std::string refused = SettlementStream();
    const size_t firstRun = host_->Requests().size();
    host_->Script({"ok"});
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    EXPECT_EQ(Sales().size(), 0u);
    const std::string rerun = SettlementStream(firstRun);
    // One message each time, with each stored sale in it once.
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1);
    EXPECT_EQ(std::count(rerun.begin(), rerun.end(), '\n'), 1);
    if (c.code == 'N') {
        for (const std::string account : {"4111111111111111", "4012888888881881"}) {
            const size_t at = rerun.find(account);
            ASSERT_NE(at, std::string::npos) << Shown(rerun);
            EXPECT_EQ(rerun.find(account, at + 1), std::string::npos) << Shown(rerun);
        }
    }
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
}

INSTANTIATE_TEST_SUITE_P(Settle, SmallFsSettle, ::testing::ValuesIn(kSmallFsSettleCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

// The widest amount of each module's settlement record: R's record holds
// the batch total in nine places, O's batch close each amount in eight.
// The largest total settles as the hand-written golden record; one cent
// more is refused with a clear answer before anything goes out, the batch
// file stays as it was, byte for byte.
struct SettleEdgeCase {
    std::string name;
    char code;
    std::string body;        // the sale's template
    std::string settleBody;  // the settlement request's template
    int wide;                // sales of 99,999.99 approved by the host
    std::string largest;     // the last sale, for the largest total
    std::string beyond;      // the last sale, for one cent more
    std::string golden;
};

void PrintTo(const SettleEdgeCase& c, std::ostream* os) { *os << c.name; }

const SettleEdgeCase kSettleEdgeCases[] = {
    // 100 x 99,999.99 + 0.99 = 9,999,999.99.
    {"R", 'R', "01", "00", 100, "0.99", "1.00", "R/settlement_largest.txt"},
    // 10 x 99,999.99 + 0.09 = 999,999.99.
    {"O", 'O', "01", "00", 10, "0.09", "0.10", "O/settlement_largest.txt"},
};

class SettleEdge : public fixed_check_test::HostAcceptance,
                   public ::testing::WithParamInterface<SettleEdgeCase> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    // The wide sales and the last one, every one approved by the host.
    void Sales(const SettleEdgeCase& c, const std::string& last) {
        host_ = std::make_unique<peers::SmallFsHost>(
            peers::SmallFsTerminal{c.code, kSmallFsSettleItem, c.body});
        host_->ServeTcp();
        UseHost(host_->port(), c.code, kSmallFsSettleItem, "R");
        EverySaleToTheHost();
        // The merchant's largest sale (9999.00) gives way to one of
        // 99,999,999.00.
        std::string set = test::ReadFile(File("NORVALEX.SET"));
        const size_t limit = set.find(R"(,"9999",)");
        ASSERT_NE(limit, std::string::npos);
        set.replace(limit, 8, R"(,"99999999",)");
        test::WriteFile(File("NORVALEX.SET"), set);
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST " + c.settleBody + "\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
        host_->Script(std::vector<std::string>(static_cast<size_t>(c.wide) + 1, "approve:111111"));
        StartOrFail("-XF");
        for (int i = 0; i <= c.wide; ++i) {
            const std::string amount = i < c.wide ? "99999.99" : last;
            const std::string answer =
                Request("\"C1\",\"4111111111111111\",\"1230\",\"" + amount + "\"");
            ASSERT_EQ(LeftText(answer, 1), "Y") << i << " " << Shown(answer);
        }
        ASSERT_EQ(HostAcceptance::Sales().size(), static_cast<size_t>(c.wide) + 1);
        ASSERT_EQ(host_->Requests().size(), static_cast<size_t>(c.wide) + 1);
    }
    std::unique_ptr<peers::SmallFsHost> host_;
};

TEST_P(SettleEdge, TheLargestTotalSettlesAsTheGolden) {
    const SettleEdgeCase& c = GetParam();
    Sales(c, c.largest);
    host_->Script({"ok"});
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), static_cast<size_t>(c.wide) + 2);
    EXPECT_EQ(Shown(requests.back() + "\n"), Shown(ReadGolden(c.golden)));
    EXPECT_EQ(HostAcceptance::Sales().size(), 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
}

TEST_P(SettleEdge, OneCentMoreIsRefusedBeforeAnythingGoesOut) {
    const SettleEdgeCase& c = GetParam();
    Sales(c, c.beyond);
    const std::string batch = ProcFetch(BatchFileName);
    const std::string before = test::ReadFile(batch);
    host_->Script({"ok"});
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(answer, "NSETTLEMENT REFUSED - TOTALS TOO LARGE") << Shown(answer);
    EXPECT_EQ(host_->Requests().size(), static_cast<size_t>(c.wide) + 1);
    EXPECT_EQ(test::ReadFile(batch), before);
    EXPECT_EQ(HostAcceptance::Sales().size(), static_cast<size_t>(c.wide) + 1);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
}

INSTANTIATE_TEST_SUITE_P(Widest, SettleEdge, ::testing::ValuesIn(kSettleEdgeCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
