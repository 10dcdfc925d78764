// The settlement of two sales through D32NXProcess for C, L (and f, h, n)
// and F: the stream the host receives is the golden one, written by hand
// from the record tables; a refused settlement keeps the batch whole, and
// the settlement run again sends each record once.
#include "support/settings_lines.h"
#include "test_cfl_support.h"

namespace {

using namespace nvx;
using cfltest::CflAcceptance;

// The wall stands at 14 November 2023 22:30:00 while the engine's waits run
// fast: the detail records carry the time to the second.
class CflFrozenWall : public peers::FastClock {
  public:
    int64_t WallSeconds() override { return 1700001000; }
};

class CflSettleRun : public CflAcceptance {
  public:
    void SetUp() override {
        CflAcceptance::SetUp();
        platform::SetClock(&frozen_);
    }
    // The settlement request joins the credit group of the record file.
    void AllowSettlement() {
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const std::string at = "\"END\"";
        ASSERT_NE(rec.find(at), std::string::npos);
        rec.insert(rec.find(at), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    void TwoSales() {
        for (const char* amount : {"75.00", "60.25"})
            ASSERT_EQ(LeftText(Request(std::string(R"("C1","4111111111111111","3012",")") + amount + "\""), 1),
                      "Y");
    }
    // The messages from the n-th on, each between STX and ETX.
    std::string Stream(size_t from) {
        const auto all = host_->Messages();
        std::string stream;
        for (size_t i = from; i < all.size(); ++i)
            stream += std::string(1, peers::kStx) + all[i].text + std::string(1, peers::kEtx);
        return stream;
    }
    CflFrozenWall frozen_;
};

class CflSettlement : public CflSettleRun, public ::testing::WithParamInterface<char> {};

std::string CflSettleName(const ::testing::TestParamInfo<char>& info) {
    return std::string(1, info.param) + (std::islower(static_cast<unsigned char>(info.param)) ? "lower" : "");
}

TEST_P(CflSettlement, StreamIsTheGoldenStream) {
    const char code = GetParam();
    AllowSettlement();
    Host(code, {"approve:100001", "approve:100002"});
    StartOrFail("");
    TwoSales();
    const size_t before = host_->Messages().size();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(Sales(), 0u);
    EXPECT_EQ(host_->BadFrames(), 0);
    EXPECT_EQ(peers::ShowControls(Stream(before)),
              peers::ShowControls(test::GoldenBytes(std::string(1, code), "settlement_two_sales.txt")));
}

// The host refuses the settlement: the batch stays whole; the settlement
// run again sends each record once and closes the batch.
TEST_P(CflSettlement, RefusedSettlementKeepsTheBatchAndTheRerunSendsEachRecordOnce) {
    const char code = GetParam();
    AllowSettlement();
    Host(code, {"approve:100001", "approve:100002", "decline:BATCH REFUSED"});
    StartOrFail("");
    TwoSales();
    const size_t before = host_->Messages().size();
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "N");
    EXPECT_EQ(Sales(), 2u);
    EXPECT_EQ(ApprovedSales(), 2u);
    const size_t refused = host_->Messages().size();
    EXPECT_GT(refused, before);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(Sales(), 0u);
    const std::string rerun = Stream(refused);
    // Each sale's amount once in the rerun.
    for (const char* amount : {"75.00", "60.25"}) {
        const size_t first = rerun.find(amount);
        if (code == 'L' || code == 'f' || code == 'h' || code == 'n') {
            ASSERT_NE(first, std::string::npos) << peers::ShowControls(rerun);
            EXPECT_EQ(rerun.find(amount, first + 1), std::string::npos) << peers::ShowControls(rerun);
        }
    }
    EXPECT_EQ(peers::ShowControls(rerun),
              peers::ShowControls(test::GoldenBytes(std::string(1, code), "settlement_two_sales.txt")));
}

INSTANTIATE_TEST_SUITE_P(Host, CflSettlement, ::testing::Values('C', 'L', 'f', 'h', 'n', 'F'), CflSettleName);

}  // namespace

namespace {

using namespace nvx;

// The settlement detail of L (and of f, h and n) holds the amount field in
// eight places, its decimal point among them. A sale of 99,999.99 is
// approved and settles with every place taken, as the golden stream. L's
// request sends the amount whole, and f's sale of 99,999.99 with a second
// amount of 0.01 (a form with "AMN", which f's request skips beside the
// amount) would settle as 100,000.00: neither fits the detail, so each is
// refused on the terminal before anything goes to the host, with no
// approved batch line, and the batch it would have joined still settles.
// Each used to be approved, and every settlement of the batch then refused.
struct LWidthCase {
    const char* name;
    char code;
    const char* sale;    // the second sale's amount, and its second amount
    const char* golden;  // empty: refused
};

void PrintTo(const LWidthCase& c, std::ostream* os) { *os << c.name; }

class LDetailWidth : public CflSettleRun, public ::testing::WithParamInterface<LWidthCase> {};

TEST_P(LDetailWidth, WidestDetailSettlesAndOneCentMoreIsRefusedBeforeTheHost) {
    const LWidthCase& c = GetParam();
    const bool refused = std::string(c.golden).empty();
    AllowSettlement();
    const bool second = std::string(c.sale).find(',') != std::string::npos;
    if (second) {
        // The credit sale's form with a second amount behind the amount.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const std::string shipped = R"("A:C1 020000,ACT EXP AMT CVV ZIP CMN")";
        const size_t at = rec.find(shipped);
        ASSERT_NE(at, std::string::npos);
        rec.replace(at, shipped.size(), R"("A:C1 020000,ACT EXP AMT AMN CVV ZIP CMN")");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    Host(c.code, {"approve:100001", "approve:100002"});
    // The merchant's largest amount, in whole units, above the sales.
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
    StartOrFail("");
    const std::string first = second ? R"("75.00","0.00")" : R"("75.00")";
    const std::string sale = R"("C1","4111111111111111","3012",)";
    ASSERT_EQ(LeftText(Request(sale + first), 1), "Y");
    const size_t before = host_->Messages().size();
    const std::string batch = ProcFetch(BatchFileName);
    const std::string kept = test::ReadFile(batch);
    if (refused) {
        EXPECT_EQ(Request(sale + c.sale), "NAMOUNT TOO HIGH");
        EXPECT_EQ(host_->Messages().size(), before);
        EXPECT_EQ(test::ReadFile(batch).substr(0, kept.size()), kept);
        ASSERT_EQ(ApprovedSales(), 1u);
        const std::string answer = Request("\"ST\"");
        EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        EXPECT_EQ(ApprovedSales(), 0u);
        return;
    }
    ASSERT_EQ(LeftText(Request(sale + c.sale), 1), "Y");
    ASSERT_EQ(ApprovedSales(), 2u);
    const size_t sent = host_->Messages().size();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(Sales(), 0u);
    EXPECT_EQ(peers::ShowControls(Stream(sent)),
              peers::ShowControls(test::GoldenBytes(std::string(1, c.code), c.golden)));
}

INSTANTIATE_TEST_SUITE_P(
    Widths, LDetailWidth,
    ::testing::Values(LWidthCase{"widest", 'L', R"("99999.99")", "settlement_widest_sale.txt"},
                      LWidthCase{"one_cent_more", 'L', R"("100000.00")", ""},
                      LWidthCase{"one_cent_more_as_second_amount", 'f', R"("99999.99","0.01")",
                                 ""}),
    [](const ::testing::TestParamInfo<LWidthCase>& i) { return std::string(i.param.name); });

}  // namespace
