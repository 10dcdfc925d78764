// Acceptance of processor "M" the way a caller goes: a demonstration copy
// started by a real "I1", its first merchant switched to "M", its link on
// the checking host over loopback TCP. Every sale goes through
// D32NXProcess; the host saw no deviation after any scenario.
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts_keyword/keyword_support.h"
#include "support/fs_host_proc47_setup.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::kKeywordAccount;
using keyword_test::KeywordSale;

struct Proc35SaleScenario {
    std::string name;
    std::string action;
    std::string flag;
    std::string text;  // in the answer
};

void PrintTo(const Proc35SaleScenario& s, std::ostream* os) { *os << s.name; }

const Proc35SaleScenario kProc35SaleScenarios[] = {
    // An approval the host did not capture is answered "P".
    {"StatusWordApproves", "reply:  APP 123456", "P", "123456"},
    {"CapturedApproves", "reply:CAPTURED 654321", "Y", "654321"},
    {"TwoLetterStatusWordApproves", "reply:OK 222333", "P", "222333"},
    {"DigitsDecline", "reply:9XX", "N", "9XX"},
    {"EmptyDeclines", "reply:", "N", ""},
    {"PieceOfTheStatusWordsDeclines", "reply:PP 123456", "N", "PP 123456"},
    {"PieceAcrossABlankDeclines", "reply:S A 123456", "N", "S A 123456"},
    {"ApprovalWordInsideTheAnswerDeclines", "reply:DECLINED CALL APP CENTER", "N", "DECLINED"},
    {"Silence", "silent", "N", "NO ANSWER"},
    {"Garbage", "garbage", "N", ""},
    {"WrongSequence", "wrong-sequence", "N", "BAL"},
};

class Proc35Sale : public keyword_test::KeywordAcceptance,
                   public ::testing::WithParamInterface<Proc35SaleScenario> {};

TEST_P(Proc35Sale, AnsweredAndStoredAsTheHostSays) {
    const Proc35SaleScenario& s = GetParam();
    OnMHost({s.action});
    StartOrFail("-XF");
    // The trace of the host link is on.
    ProcStoreNum(2, DebugMode);
    const std::string answer = Request(KeywordSale("123"));
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto sales = Of("sale");
    ASSERT_EQ(host_->Messages().size(), 1u);
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(Shown(sales[0].text), Shown(ReadGolden("M/sale.txt")));
    EXPECT_EQ(ApprovedSales(), s.flag == "N" ? 0u : 1u);
    const std::string logs = LogsTracesAndFiles();
    EXPECT_EQ(logs.find(kKeywordAccount), std::string::npos);
    // The value is masked where it stands in the traced message.
    EXPECT_EQ(logs.find(" 123\x1c"), std::string::npos);
    if (s.action != "silent") EXPECT_NE(logs.find("\x1c" "1\x1c" "1\x1c" " ***\x1c"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, Proc35Sale, ::testing::ValuesIn(kProc35SaleScenarios),
                         [](const auto& info) { return info.param.name; });

// A sale of type 2 with the address check on: the postal code and the
// street each go padded to their own width of the screen table (9 and 20),
// never to the width of the field after them.
using Proc35Address = keyword_test::KeywordAcceptance;

TEST_F(Proc35Address, AddressFieldsArePaddedToTheirOwnWidths) {
    OnMHost({"reply:CAPTURED 654321"});
    // The shipped groups hold no type-2 form with the address fields: the
    // demonstration's form group and the processor's code group gain one.
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    const auto addForm = [&rec](const std::string& group, const std::string& form) {
        const size_t at = rec.find("\"CREDIT\",\"" + group + "\"\n");
        ASSERT_NE(at, std::string::npos) << group;
        rec.insert(rec.find('\n', at) + 1, "\"A1\",\"A:C7 " + form + "\"\n");
    };
    addForm("C^", "020000,ACT EXP AMT ZIP ADD CVV");
    addForm("CM", "01,ACT EXP AMT ZIP ADD CVV");
    test::WriteFile(File("NORVALEX.REC"), rec);
    // The merchant checks addresses.
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 12, "Y"));
    StartOrFail("-XF");
    const std::string answer = Request(std::string("\"C7\",\"") + kKeywordAccount +
                                       "\",\"3012\",\"12.50\",\"62701\",\"12 MAIN STREET\",\"123\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    OneSaleAs(answer, "M/sale_address_check.txt");
    EXPECT_EQ(LogsTracesAndFiles().find(kKeywordAccount), std::string::npos);
}

}  // namespace

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::kKeywordAccount;

// A retail sale whose form carries the purchase-card text (the field tagged
// "CMM" of the shipped screen table): the amount block's common tail sends
// it blank-padded to its 25 places, and the exchange never sends the field
// of its own. The shipped sale forms carry no such field: the test's copy of
// the installation's and the processor's sale forms gains it.
using Proc35PurchaseCard = keyword_test::KeywordAcceptance;

TEST_F(Proc35PurchaseCard, PurchaseCardTextGoesInTheAmountBlock) {
    OnMHost({"reply:CAPTURED 654321"});
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    for (const std::string form : {"\"A:C1 020000,ACT EXP AMT CVV ZIP CMN\"", "\"A:C1 01,ACT EXP AMT CVV\""}) {
        const size_t at = rec.find(form);
        ASSERT_NE(at, std::string::npos) << form;
        rec.replace(at, form.size(), form.substr(0, form.find("CVV") + 3) + " CMM\"");
    }
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("-XF");
    const std::string answer =
        Request(std::string("\"C1\",\"") + kKeywordAccount + "\",\"3012\",\"12.50\",\"123\",\"PO-7781\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    OneSaleAs(answer, "M/sale_purchase_card.txt");
}

}  // namespace

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::kKeywordAccount;

// Replaces the sale form (its "S1" line) of a form group in the text of a
// record file; false when the group or its sale form is missing.
bool ReplaceSaleForm(std::string& rec, const std::string& group, const std::string& form) {
    const size_t g = rec.find("\"CREDIT\",\"" + group + "\"");
    if (g == std::string::npos) return false;
    const size_t at = rec.find("\"S1\",", g);
    const size_t end = at == std::string::npos ? at : rec.find_first_of("\r\n", at);
    if (end == std::string::npos || rec.find("\"END\"", g) < at) return false;
    rec.replace(at, end - at, form);
    return true;
}

// A restaurant's sale with cash back (industry class 3): the sale form of
// the class's screens and of M's own group for them carries transaction
// code "11" and the cash back ("AMN", the screen table's second amount).
// The amount block sends the amount and the cash back one after the other
// before the sequence element; the cash-back field never goes of its own,
// and the class adds no retail tail.
using Proc35SecondAmount = keyword_test::KeywordAcceptance;

TEST_F(Proc35SecondAmount, CashBackGoesBehindTheAmountInTheAmountBlock) {
    OnMHost({"reply:CAPTURED 654321"});
    // Industry type "F" (class 3): its screens are the groups "C^T" and
    // "CMT". The shipped sales of both ask for a tip with code "01", not for
    // the cash back with code "11", so the copy's two sale forms ask for the
    // cash back instead.
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 10, "F"));
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    ASSERT_TRUE(ReplaceSaleForm(rec, "C^T", "\"S1\",\"A:C1 020000,ACT EXP AMT AMN CVV\""));
    ASSERT_TRUE(ReplaceSaleForm(rec, "CMT", "\"S1\",\"A:C1 11,ACT EXP AMT AMN CVV\""));
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("-XF");
    ASSERT_EQ(ProcFetchNum(IndustryClass), 3);
    const std::string answer = Request(std::string("\"C1\",\"") + kKeywordAccount +
                                       "\",\"3012\",\"12.50\",\"2.00\",\"123\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    OneSaleAs(answer, "M/sale_cash_back.txt");
    EXPECT_EQ(ApprovedSales(), 1u);
}

}  // namespace

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::kKeywordAccount;

// Sales whose form asks for a tip (the shipped sale forms of restaurants and
// of lodging): the tip field never goes by itself, so the amount element
// carries it, as the batch's total does; a cash back asked for as well
// stays the second amount. The restaurant's sale runs on the shipped forms
// of the industry and of the processor ("CMT"). The copy's forms change
// where no shipped sale asks for what the case sends: a tip and a cash back
// together, and a stay's dates, which the shipped lodging sales ("C^H",
// "CMH") do not ask for.
struct Proc35AmountBlockCase {
    std::string name;
    std::string industry;          // the merchant's industry type
    std::string shippedSale;       // the installation's sale form as shipped
    std::string copySale;          // the same in the copy ("" kept as shipped)
    std::string processorGroup;    // the processor's form group
    std::string processorSale;     // its sale form in the copy ("" as shipped)
    std::string request;
    std::string amount;            // the amount element the host must see, in hundredths
    std::string golden;
    std::string stored;            // the batch's total, in hundredths
};

void PrintTo(const Proc35AmountBlockCase& c, std::ostream* os) { *os << c.name; }

const std::string kTipAccount = kKeywordAccount;

const Proc35AmountBlockCase kProc35AmountBlockCases[] = {
    {"RestaurantTip", "F", "\"S1\",\"A:C1 020000,ACT EXP AMT TIP CVV ZIP CMN\"", "", "CMT", "",
     "\"C1\",\"" + kTipAccount + "\",\"3012\",\"12.50\",\"2.00\",\"123\",\"\",\"\"", "1450",
     "M/sale_tip.txt", "1450"},
    {"RestaurantTipAndCashBack", "F", "\"S1\",\"A:C1 020000,ACT EXP AMT TIP CVV ZIP CMN\"",
     "\"S1\",\"A:C1 020000,ACT EXP AMT TIP AMN CVV ZIP CMN\"", "CMT",
     "\"S1\",\"A:C1 11,ACT EXP AMT TIP AMN CVV ZIP CMN\"",
     "\"C1\",\"" + kTipAccount + "\",\"3012\",\"12.50\",\"2.00\",\"3.00\",\"123\",\"\",\"\"",
     "1450", "M/sale_tip_cash_back.txt", "1750"},
    {"LodgingTipAndStay", "H", "\"S1\",\"A:C1 020000,CMN ACT EXP AMT TIP CVV ZIP\"",
     "\"S1\",\"A:C1 020000,CMN ACT EXP AMT TIP CVV ZIP CMA CMD\"", "CMH",
     "\"S1\",\"A:C1 01,CMN ACT EXP AMT TIP CVV ZIP CMA CMD\"",
     "\"C1\",\"JOHN DOE\",\"" + kTipAccount +
         "\",\"3012\",\"120.00\",\"15.00\",\"123\",\"\",\"03/05/2003\",\"03/08/2003\"",
     "13500", "M/sale_lodging.txt", "13500"},
    // The lodging block by the record file's transaction code: "03" sends
    // the stay's places as zeros, "30" only the sequence element.
    {"LodgingCode03", "H", "\"S1\",\"A:C1 020000,CMN ACT EXP AMT TIP CVV ZIP\"", "", "CMH",
     "\"S1\",\"A:C1 03,CMN ACT EXP AMT TIP CVV ZIP\"",
     "\"C1\",\"JOHN DOE\",\"" + kTipAccount + "\",\"3012\",\"120.00\",\"15.00\",\"123\",\"\"", "13500",
     "M/sale_lodging_code_03.txt", "13500"},
    {"LodgingCode30", "H", "\"S1\",\"A:C1 020000,CMN ACT EXP AMT TIP CVV ZIP\"", "", "CMH",
     "\"S1\",\"A:C1 30,CMN ACT EXP AMT TIP CVV ZIP\"",
     "\"C1\",\"JOHN DOE\",\"" + kTipAccount + "\",\"3012\",\"120.00\",\"15.00\",\"123\",\"\"", "13500",
     "M/sale_lodging_code_30.txt", "13500"},
};

class Proc35AmountBlock : public keyword_test::KeywordAcceptance,
                          public ::testing::WithParamInterface<Proc35AmountBlockCase> {};

TEST_P(Proc35AmountBlock, TipGoesInTheAmountTheHostAuthorizes) {
    const Proc35AmountBlockCase& c = GetParam();
    OnTcpHost('M');
    host_->ExpectCvv("123");
    host_->ExpectAmount(c.amount);
    host_->Script({"reply:CAPTURED 654321"});
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 10, c.industry));
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    const size_t at = rec.find(c.shippedSale, rec.find("\"C^" + c.industry + "\""));
    ASSERT_NE(at, std::string::npos) << c.shippedSale;
    if (!c.copySale.empty()) rec.replace(at, c.shippedSale.size(), c.copySale);
    if (!c.processorSale.empty())
        ASSERT_TRUE(ReplaceSaleForm(rec, c.processorGroup, c.processorSale));
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("-XF");
    const std::string answer = Request(c.request);
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    OneSaleAs(answer, c.golden);
    // The batch keeps the approval and the total the host authorized: the
    // amount element and the cash back the host saw beside it.
    ASSERT_EQ(Sales().size(), 1u);
    EXPECT_EQ(Sales()[0][25], "A" + c.stored);
}

INSTANTIATE_TEST_SUITE_P(Tips, Proc35AmountBlock, ::testing::ValuesIn(kProc35AmountBlockCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::kKeywordAccount;

// A mail-order merchant's sale (industry type "M", class 2): the common tail
// sends the customer reference ("CMO", not the retail "CMM") in its 25
// places, the closing part has no industry indicator and ends with the
// addendum code ("01" while the merchant's setup text is empty). M's own
// group for the class ("CMM", shipped) gives transaction code "01". The
// shipped mail-order sale of the installation's screens ("C^M", shared by
// every processor) asks for neither the CVV2 nor the customer reference: one
// sale runs on it as shipped; for the others the copy's installation form
// asks for both, as M's group does.
struct Proc35MailOrderCase {
    std::string name;
    bool installationAsksAll;  // the copy's "C^M" sale asks for CVV2 and reference
    std::string values;        // the request's values after account and expiry
    std::string cvv;           // the CVV2 the host must see
    std::string golden;
};

void PrintTo(const Proc35MailOrderCase& c, std::ostream* os) { *os << c.name; }

const Proc35MailOrderCase kProc35MailOrderCases[] = {
    {"ShippedForms", false, "\"12.50\",\"\",\"\"", "", "M/sale_mail_order_shipped_forms.txt"},
    {"CustomerReference", true, "\"12.50\",\"123\",\"\",\"\",\"PO-7781\"", "123",
     "M/sale_mail_order.txt"},
    {"NoCustomerReference", true, "\"12.50\",\"123\",\"\",\"\",\"\"", "123",
     "M/sale_mail_order_no_reference.txt"},
};

class Proc35MailOrder : public keyword_test::KeywordAcceptance,
                        public ::testing::WithParamInterface<Proc35MailOrderCase> {};

TEST_P(Proc35MailOrder, CustomerReferenceAndAddendumCodeInTheirPlaces) {
    const Proc35MailOrderCase& c = GetParam();
    OnTcpHost('M');
    host_->ExpectCvv(c.cvv);
    host_->ExpectMailOrder();
    host_->Script({"reply:CAPTURED 654321"});
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 10, "M"));
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    ASSERT_NE(rec.find("\"CREDIT\",\"CMM\""), std::string::npos);
    if (c.installationAsksAll) {
        const std::string shipped = "\"S1\",\"A:C1 020000,ACT EXP AMT ZIP ADD\"";
        const size_t at = rec.find(shipped, rec.find("\"CREDIT\",\"C^M\""));
        ASSERT_NE(at, std::string::npos) << shipped;
        rec.replace(at, shipped.size(), "\"S1\",\"A:C1 020000,ACT EXP AMT CVV ZIP ADD CMO\"");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    StartOrFail("-XF");
    ASSERT_EQ(ProcFetchNum(IndustryClass), Industry::MailOrder);
    const std::string answer =
        Request(std::string("\"C1\",\"") + kKeywordAccount + "\",\"3012\"," + c.values);
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    OneSaleAs(answer, c.golden);
    EXPECT_EQ(ApprovedSales(), 1u);
}

INSTANTIATE_TEST_SUITE_P(MailOrder, Proc35MailOrder, ::testing::ValuesIn(kProc35MailOrderCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::kKeywordAccount;

// A lodging merchant's authorization of type 2 ("C7", industry type "H",
// class 5): the amount block carries the stay's flag ("Y" while the summary
// flag CmP is not "Y") and the summary total, then five FS; the closing part
// of a type 2 without the address check starts with two FS. No shipped
// lodging group offers a "C7": the copy's installation group for the class
// ("C^H", shared by every processor) and M's ("CMH") gain one.
using Proc35Stay = keyword_test::KeywordAcceptance;

TEST_F(Proc35Stay, TypeTwoCarriesTheStayFlag) {
    OnMHost({"reply:CAPTURED 654321"});
    host_->ExpectStayAuthorization();
    ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 2, 10, "H"));
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    for (const auto& [group, form] :
         {std::pair<std::string, std::string>{"C^H", "020000,ACT EXP AMT CVV"},
          {"CMH", "01,ACT EXP AMT CVV"}}) {
        const size_t at = rec.find("\"CREDIT\",\"" + group + "\"");
        ASSERT_NE(at, std::string::npos) << group;
        const size_t eol = rec.find('\n', at) + 1;
        rec.insert(eol, "\"A1\",\"A:C7 " + form + "\"" + (rec[eol - 2] == '\r' ? "\r\n" : "\n"));
    }
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("-XF");
    ASSERT_EQ(ProcFetchNum(IndustryClass), Industry::Hotel);
    const std::string answer =
        Request(std::string("\"C7\",\"") + kKeywordAccount + "\",\"3012\",\"120.00\",\"123\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    OneSaleAs(answer, "M/stay_type_2.txt");
}

}  // namespace

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::KeywordSale;

// A retail sale under transaction code "V6" (M's group gives the sale that
// code in the copy; the shipped one gives "01"): the amount block is the
// amount and the sequence element alone and ends the field loop, so the
// closing part follows at once; the card-entry byte of a keyed "V6" is 36.
using Proc35CodeV6 = keyword_test::KeywordAcceptance;

TEST_F(Proc35CodeV6, AmountBlockEndsTheRecord) {
    OnMHost({"reply:CAPTURED 654321"});
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    const std::string shipped = "\"S1\",\"A:C1 01,ACT EXP AMT CVV\"";
    const size_t at = rec.find(shipped, rec.find("\"CREDIT\",\"CM\""));
    ASSERT_NE(at, std::string::npos);
    rec.replace(at, shipped.size(), "\"S1\",\"A:C1 V6,ACT EXP AMT CVV\"");
    test::WriteFile(File("NORVALEX.REC"), rec);
    StartOrFail("-XF");
    const std::string answer = Request(KeywordSale("123"));
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    OneSaleAs(answer, "M/sale_code_v6.txt");
}

}  // namespace
