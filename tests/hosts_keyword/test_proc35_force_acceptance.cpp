// M's force: a follow-up that names its sale by the reference M's host gave
// the sale. A started copy on the checking host: the sale is approved with a
// reference, the force goes through D32NXProcess, the batch search finds the
// sale and takes its reference into the force's approval field. A force is
// answered on the terminal (its type never needs the host), so the host sees
// the sale alone, byte for byte as its golden, and no deviation.
#include "hosts_keyword/keyword_support.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::kKeywordAccount;
using keyword_test::KeywordSale;

struct Proc35ForceCase {
    std::string name;
    std::string saleAnswer;   // the host's answer to the sale
    std::string forceAmount;  // the amount the force names
    std::string flag;         // the force's answer flag
    std::string reference;    // the force's approval field as stored ("" none stored)
};

void PrintTo(const Proc35ForceCase& c, std::ostream* os) { *os << c.name; }

const Proc35ForceCase kProc35ForceCases[] = {
    // The blank behind the marker is no part of the reference.
    {"BlankBehindTheMarker", "reply:APP 123456 REFNUM= ABCDE000", "12.50", "Y", "ABCDE000"},
    {"ReferenceRightBehindTheMarker", "reply:APP 123456 REFNUM=ABCDE000", "12.50", "Y", "ABCDE000"},
    {"BlanksBehindTheMarkerAndAnAddressLetter", "reply:APP 123456 REFNUM=   FGHIJ000 AVS RESULT Y", "12.50",
     "Y", "FGHIJ000Y"},
    // A force that names no sale of the batch finds nothing and is stored
    // nowhere.
    {"NoSaleOfThatAmount", "reply:APP 123456 REFNUM= ABCDE000", "13.50", "N", ""},
};

class Proc35Force : public keyword_test::KeywordAcceptance,
                    public ::testing::WithParamInterface<Proc35ForceCase> {};

TEST_P(Proc35Force, FindsItsSaleByTheReferenceTheHostGave) {
    const Proc35ForceCase& c = GetParam();
    OnTcpHost('M');
    host_->ExpectCvv("123");
    host_->Script({c.saleAnswer});
    StartOrFail("-XF");
    const std::string sale = Request(KeywordSale("123"));
    ASSERT_EQ(LeftText(sale, 1), "P") << Shown(sale);
    // The shipped force form: account, expiry, amount and the approval
    // field, left empty for the search to fill with the sale's reference.
    const std::string force =
        Request(std::string("\"C5\",\"") + kKeywordAccount + "\",\"3012\",\"" + c.forceAmount + "\",\"\"");
    EXPECT_EQ(LeftText(force, 1), c.flag) << Shown(force);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, "sale");
    EXPECT_EQ(Shown(messages[0].text), Shown(ReadGolden("M/sale.txt")));
    const auto forces = Sales("C5");
    if (c.reference.empty()) {
        EXPECT_NE(force.find(MessageText(168)), std::string::npos) << Shown(force);
        EXPECT_TRUE(forces.empty());
        ASSERT_EQ(Sales().size(), 1u);
        EXPECT_EQ(Sales()[0][25], "A1250");
        return;
    }
    ASSERT_EQ(forces.size(), 1u);
    EXPECT_EQ(forces[0][4], c.reference);
    EXPECT_EQ(forces[0][25], "A1250");
    // The answer shows the reference behind the approval code.
    EXPECT_NE(force.find(LeftText(c.reference, 6)), std::string::npos) << Shown(force);
    // The sale the force found is marked as taken by it ("V"), its amount kept.
    ASSERT_EQ(Sales().size(), 1u);
    EXPECT_EQ(Sales()[0][25], "V1250");
}

INSTANTIATE_TEST_SUITE_P(Forces, Proc35Force, ::testing::ValuesIn(kProc35ForceCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
