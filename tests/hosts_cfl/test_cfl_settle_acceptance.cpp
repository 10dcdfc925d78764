// The settlement of two sales through D32NXProcess for C, L (and f, h, n)
// and F: the stream the host receives is the golden one, written by hand
// from the record tables; a refused settlement keeps the batch whole, and
// the settlement run again sends each record once.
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

class CflSettlement : public CflAcceptance, public ::testing::WithParamInterface<char> {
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
