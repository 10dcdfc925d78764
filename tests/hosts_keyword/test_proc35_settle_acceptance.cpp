// Settlement of processor "M" through the engine's entry: two sales, then
// the settlement request; a refusal keeps the batch whole, the rerun sends
// the same stream once more and closes the batch.
#include "core/text_services.h"
#include "hosts_keyword/keyword_support.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::KeywordSale;

class Proc35Settle : public keyword_test::KeywordAcceptance {
  protected:
    std::string Stream() {
        std::string all;
        for (const auto& m : host_->Messages())
            if (m.kind == "settle-header" || m.kind == "settle-close") all += m.text + "\n";
        return all;
    }
};

TEST_F(Proc35Settle, RefusedThenAcceptedSendsTheGoldenStreamEachTime) {
    OnTcpHost('M');
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
    test::WriteFile(File("NORVALEX.REC"), rec);
    host_->ExpectCvv("123");
    host_->Script({"reply:CAPTURED 654321", "reply:CAPTURED 654322", "reply:REJECTED 05", "reply:CLS 000042"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(KeywordSale("123")), 1), "Y");
    ASSERT_EQ(LeftText(Request(KeywordSale("123", "80.25")), 1), "Y");
    const std::string refused = Request("\"ST\"");
    EXPECT_EQ(LeftText(refused, 1), "N") << Shown(refused);
    EXPECT_EQ(ApprovedSales(), 2u);
    const std::string golden = ReadGolden("M/settlement.txt");
    EXPECT_EQ(Shown(Stream()), Shown(golden));
    const std::string again = Request("\"ST\"");
    EXPECT_EQ(LeftText(again, 1), "Y") << Shown(again);
    EXPECT_EQ(Shown(Stream()), Shown(golden + golden));
    EXPECT_TRUE(Sales().empty());
    EXPECT_EQ(Of("sale").size(), 2u);
}

}  // namespace
