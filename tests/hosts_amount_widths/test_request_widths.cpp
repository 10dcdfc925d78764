// Amounts at the edge of each module's fixed-place amount fields, the way a
// caller meets them: a request through D32NXProcess on a started copy whose
// merchant is on the module, its largest amount raised far above the
// fields, its link on the module's checking host over loopback TCP. The
// widest amount the field holds goes out with every place taken, as the
// golden message written from the record table, and is approved; one cent
// more is refused on the terminal with "AMOUNT TOO HIGH": the host receives
// nothing and no batch file changes, where the amount's leading digit used
// to be cut and the sale kept approved for a sum the host never saw.
#include "hosts_amount_widths/width_modules.h"
#include "support/golden_bytes.h"

namespace {

using namespace nvx;
using width_test::WidthRow;

class AmountWidth : public width_test::WidthRun, public ::testing::WithParamInterface<WidthRow> {
  protected:
    void TearDown() override {
        peer_.reset();
        WidthRun::TearDown();
    }
    std::unique_ptr<width_test::WidthPeer> peer_;
};

TEST_P(AmountWidth, WidestGoesWholeAndOneCentMoreIsRefusedBeforeAnythingGoesOut) {
    const WidthRow& r = GetParam();
    peer_ = r.serve();
    r.point(*this, peer_->Port());
    LargestAmountOutOfTheWay();
    StartOrFail(r.switches);

    const std::string sale = r.request(r.widest);
    const std::string widest = Request(sale);
    EXPECT_EQ(LeftText(widest, 1), "Y") << fixed_check_test::Shown(widest);
    // The request code of the sale, its first value.
    EXPECT_EQ(ApprovedLines(sale.substr(1, 2)), 1u);
    std::vector<std::string> received = peer_->Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(fixed_check_test::Shown(received[0]),
              fixed_check_test::Shown(
                  test::ReadGoldenBytes(std::string(NVX_GOLDEN_DIR) + "/" + r.golden)));
    const std::map<std::string, std::string> before = BatchFiles();

    const std::string beyond = Request(r.request(r.beyond));
    EXPECT_EQ(beyond, "NAMOUNT TOO HIGH") << fixed_check_test::Shown(beyond);
    EXPECT_EQ(peer_->Received().size(), 1u);
    // The batch keeps what it held, the approved sale once; the refusal is
    // at most noted behind it as refused, never as approved.
    const std::map<std::string, std::string> after = BatchFiles();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, held] : before)
        EXPECT_EQ(after.at(name).substr(0, held.size()), held) << name;
    EXPECT_EQ(ApprovedLines(sale.substr(1, 2)), 1u);
    EXPECT_EQ(peer_->Deviations(), "");
}

INSTANTIATE_TEST_SUITE_P(Fields, AmountWidth, ::testing::ValuesIn(width_test::WidthRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
