// M's force: a follow-up that names its sale by the reference M's host gave
// the sale. A started copy on the checking host: the sale is approved with a
// reference, the force goes through D32NXProcess, the batch search finds the
// sale and takes its reference into the force's approval field. A force is
// answered on the terminal (its type never needs the host), so the host sees
// the sale alone, byte for byte as its golden, and no deviation.
#include "core/message_table.h"
#include "core/text_services.h"
#include "hosts_keyword/keyword_support.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::KeywordForce;
using keyword_test::KeywordSale;

struct Proc35ForceCase {
    std::string name;
    std::string saleAnswer;   // the host's answer to the sale
    std::string forceAmount;  // the amount the force names
    std::string typed;        // the reference the clerk typed into the approval field
    std::string flag;         // the force's answer flag
    std::string reference;    // the force's approval field as stored ("" none stored)
    int32_t refusal = 168;    // the message of a refused force
};

void PrintTo(const Proc35ForceCase& c, std::ostream* os) { *os << c.name; }

const Proc35ForceCase kProc35ForceCases[] = {
    // The blank behind the marker is no part of the reference.
    {"BlankBehindTheMarker", "reply:APP 123456 REFNUM= ABCDE000", "12.50", "", "Y", "ABCDE000"},
    {"ReferenceRightBehindTheMarker", "reply:APP 123456 REFNUM=ABCDE000", "12.50", "", "Y",
     "ABCDE000"},
    {"BlanksBehindTheMarkerAndAnAddressLetter", "reply:APP 123456 REFNUM=   FGHIJ000 AVS RESULT Y",
     "12.50", "", "Y", "FGHIJ000Y"},
    // The clerk types the reference the host gave the sale (eight places,
    // with the address letter nine): it names the sale.
    {"TypedReference", "reply:APP 123456 REFNUM= ABCDE000", "12.50", "ABCDE000", "Y", "ABCDE000"},
    {"TypedReferenceAndAddressLetter", "reply:APP 123456 REFNUM=   FGHIJ000 AVS RESULT Y", "12.50",
     "FGHIJ000Y", "Y", "FGHIJ000Y"},
    // A typed reference that is not the sale's names no sale.
    {"TypedReferenceOfNoSale", "reply:APP 123456 REFNUM= ABCDE000", "12.50", "ABCDE999", "N", ""},
    // Wider than a reference and its letter: refused by the item check
    // before the search, so the sale stays as it was.
    {"TypedTooWide", "reply:APP 123456 REFNUM= ABCDE000", "12.50", "ABCDE000Y9", "N", "", 166},
    // A force that names no sale of the batch finds nothing and is stored
    // nowhere.
    {"NoSaleOfThatAmount", "reply:APP 123456 REFNUM= ABCDE000", "13.50", "", "N", ""},
};

class Proc35Force : public keyword_test::KeywordAcceptance,
                    public ::testing::WithParamInterface<Proc35ForceCase> {};

TEST_P(Proc35Force, FindsItsSaleByTheReferenceTheHostGave) {
    const Proc35ForceCase& c = GetParam();
    OnMHost({c.saleAnswer});
    StartOrFail("-XF");
    const std::string sale = Request(KeywordSale("123"));
    ASSERT_EQ(LeftText(sale, 1), "P") << Shown(sale);
    // The shipped force form: account, expiry, amount and the approval
    // field, typed or left empty for the search to fill with the sale's
    // reference.
    const std::string force = Request(KeywordForce(c.forceAmount, c.typed));
    EXPECT_EQ(LeftText(force, 1), c.flag) << Shown(force);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, "sale");
    EXPECT_EQ(Shown(messages[0].text), Shown(ReadGolden("M/sale.txt")));
    const auto forces = Sales("C5");
    if (c.reference.empty()) {
        EXPECT_NE(force.find(MessageText(c.refusal)), std::string::npos) << Shown(force);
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

// A force the item check refuses never reaches the batch search: its amount
// text, wider than its field, still names the sale's amount, and a search
// run for it would write the sale taken ("V") into a work file beside the
// batch, for the next approved void or force to put in place.
using Proc35RefusedForce = keyword_test::KeywordAcceptance;

TEST_F(Proc35RefusedForce, LeavesTheBatchAsItWas) {
    OnMHost({"reply:APP 123456 REFNUM= ABCDE000", "reply:APP 654321 REFNUM= FGHIJ000"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(KeywordSale("123")), 1), "P");
    const std::string force = Request(KeywordForce("0000000012.50"));
    EXPECT_EQ(LeftText(force, 1), "N") << Shown(force);
    EXPECT_NE(force.find(MessageText(166)), std::string::npos) << Shown(force);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".WRK") << e.path();
    const std::string second = Request(KeywordSale("123", "13.50"));
    ASSERT_EQ(LeftText(second, 1), "P") << Shown(second);
    EXPECT_TRUE(Sales("C5").empty());
    const auto sales = Sales();
    ASSERT_EQ(sales.size(), 2u);
    EXPECT_EQ(sales[0][25], "A1250");
    EXPECT_EQ(sales[1][25], "A1350");
    EXPECT_EQ(Of("sale").size(), 2u);
}

}  // namespace
