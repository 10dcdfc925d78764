// Module "Y"'s request, built by the host exchange's own field loop: the amount field's entry
// codes, its additional-data section with the lead, addendum and CVV2 groups, reversals and
// incrementals, the account as track data, fields that are never sent, and the X layout that
// rebuilds the record in fixed positions.
#include "core/comms_trace.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_values.h"
#include "hosts_fieldsep_a/test_proc47_support.h"

namespace {

using namespace nvx;
using test::kEsc;
using test::kEtx;
using test::kFs;
using test::kStx;
using test::YField;

const std::string kAccount = "4111111111111111";

struct SaleCase {
    const char* name;
    int industry = 2;
    int merchant = 0;
    int leadSwitch = 1;                // slot 410
    const char* addendum = "";         // slot 417
    const char* tagged = "<CMN>JOHN";  // behind the account in request field 0
    const char* cvv = "123";
    int cardParse = 0;
    int track1 = 0;
    int avs = 0;
    int reversal = 0;
    int incremental = 0;
    int txnType = 1;
    // The record behind "XX" FS; "@A" stands for the account field as sent.
    std::string expected;
    bool cvvMasked = false;  // CVV2Value points at the CVV2 value
};

std::string Codes(const char* e, const char* p, const char* q) {
    return std::string("000000") + e + p + "4" + q;
}

const std::string kHead = "@A" + kFs + "3012" + kFs + "0007500";
const std::string kZip = kFs + "62701";

const SaleCase kSales[] = {
    {.name = "keyed mail order, lead group and a three-digit value",
     .expected = kHead + Codes("1", "1", "3") + kEsc + "0011" + kFs + "0131123 " + kEsc + kZip,
     .cvvMasked = true},
    {.name = "a four-character value",
     .cvv = "1234",
     .expected = kHead + Codes("1", "1", "3") + kEsc + "0011" + kFs + "01311234" + kEsc + kZip,
     .cvvMasked = true},
    {.name = "not on the card, written small and with blanks",
     .cvv = " nnnn ",
     .expected = kHead + Codes("1", "1", "3") + kEsc + "0011" + kFs + "0139    " + kEsc + kZip,
     .cvvMasked = true},
    {.name = "illegible",
     .cvv = "IIII",
     .expected = kHead + Codes("1", "1", "3") + kEsc + "0011" + kFs + "0132    " + kEsc + kZip,
     .cvvMasked = true},
    {.name = "no value at all",
     .cvv = "",
     .expected = kHead + Codes("1", "1", "3") + kEsc + "0011" + kFs + "0130    " + kEsc + kZip,
     .cvvMasked = true},
    {.name = "lead group without the name tag sends no CVV2 group",
     .tagged = "",
     .expected = kHead + Codes("1", "1", "3") + kEsc + "0011" + kEsc + kZip},
    {.name = "retail without lead group: the empty section disappears",
     .industry = 1,
     .leadSwitch = 0,
     .expected = kHead + Codes("1", "0", "0") + kZip},
    {.name = "merchant 1 without lead group: addendum groups, then CVV2",
     .merchant = 1,
     .leadSwitch = 0,
     .addendum = "ABC",
     .expected = kHead + Codes("1", "1", "3") + kEsc + "002ABC" + kFs + "00312506" + kFs +
                 "0131123 " + kEsc + kZip,
     .cvvMasked = true},
    {.name = "merchant 0 with lead group and addendum",
     .addendum = "ABC",
     .expected = kHead + Codes("1", "1", "3") + kEsc + "0011" + kFs + "002ABC" + kFs + "0131123 " +
                 kEsc + kZip,
     .cvvMasked = true},
    {.name = "address verification group",
     .industry = 1,
     .leadSwitch = 0,
     .avs = 1,
     .txnType = 0,
     .expected = kHead + Codes("1", "1", "0") + kFs + "036" + "001201N" + "62701    " +
                 "1 MAIN STREET       " + kZip},
    {.name = "hotel: an empty group position and the total",
     .industry = 5,
     .leadSwitch = 0,
     .expected = kHead + Codes("1", "0", "0") + kFs + kFs + "12000" + kZip},
    {.name = "swiped with track 1: no CVV2 group",
     .cardParse = -1,
     .track1 = 1,
     .expected = kHead + Codes("2", "0", "0") + kEsc + "0011" + kEsc + kZip},
    {.name = "merchant 2 gets no section",
     .merchant = 2,
     .expected = kHead + Codes("1", "1", "3") + kZip},
    {.name = "reversal: its own amount, the earlier authorization, and the last field",
     .reversal = 1,
     .expected =
         "@A" + kFs + "3012" + kFs + "0005000" + "PS2000 TEXT            " + "654321" + "0007500"},
    {.name = "incremental: the earlier authorization and the total, then the section",
     .incremental = 1,
     .expected =
         kHead + "PS2000 TEXT            " + "12000" + kEsc + kFs + "0131123 " + kEsc + kZip,
     .cvvMasked = true},
};

class YSale : public test::ModuleYTest, public ::testing::WithParamInterface<SaleCase> {};

TEST_P(YSale, AmountFieldCarriesItsCodesAndSection) {
    const SaleCase& c = GetParam();
    ProcStore("YHDR0001", ResultText);
    KeyedText(-4, c.merchant);
    ProcStoreNum(c.merchant, MerchantIndex);
    ProcStoreNum(1, LinkMode);
    ProcStoreNum(c.industry, IndustryClass);
    ProcStoreNum(c.leadSwitch, CAPendingSwitch);
    ProcStore(c.addendum, AddendumSetupText);
    ProcStoreNum(c.cardParse, CardParseResult);
    ProcStoreNum(c.track1, Track1Present);
    ProcStoreNum(c.avs, AvsRequested);
    ProcStore("62701", AvsZip);
    ProcStore("1 MAIN STREET", AvsStreet);
    ProcStoreNum(c.reversal, ReversalFlag);
    ProcStoreNum(c.incremental, IncrementalFlag);
    ProcStoreNum(c.txnType, TxnType);
    ProcStore("7500", TxnAmount);
    ProcStore("12000", SummaryTotal);
    ProcStore("5000", StoredNewTotal);
    ProcStore("7500", StoredPreviousTotal);
    ProcStore("PS2000 TEXT", PS2000Data);
    ProcStore("654321 APPROVED", StoredApprovalText);

    const std::string field0 = kAccount + c.tagged;
    // A swiped card's account goes as the card's track, which the card
    // reading left; the expiry entered is "1230" (month, year).
    ProcStore(field0, Track1Text);
    ProcStore(field0, Track2Text);
    const std::string record = BuildRecord({{field0, 1, ""},
                                            {"1230", 2, ""},
                                            {"75.00", 3, ""},
                                            {c.cvv, 99, "CVV"},
                                            {"62701", 99, "ZIP"}});
    const bool swiped = c.cardParse != 0 && c.reversal != 1 && c.incremental != 1;
    const std::string account = swiped ? (c.track1 ? "%" : ";") + field0 + "?" : field0;
    std::string expected = c.expected;
    expected.replace(expected.find("@A"), 2, account);
    // The exchange passes no expiry of a swiped card: the track holds it.
    if (swiped) expected.erase(expected.find(kFs + "3012"), 5);
    EXPECT_EQ(record, "XX" + kFs + expected);

    // Link mode 1 sends the header without a separator behind it.
    EXPECT_EQ(ProcFetch(MessageHeader), "YHDR0001");
    // The trace hides the value where it stands in the framed block.
    const std::string rule = ProcFetch(CVV2Value);
    if (c.cvvMasked) {
        const std::string frame = kStx + ProcFetch(MessageHeader) + record + kEtx;
        const size_t colon = rule.find(':');
        ASSERT_NE(colon, std::string::npos) << rule;
        const size_t at = static_cast<size_t>(std::stoi(rule.substr(0, colon)));
        EXPECT_EQ(rule.substr(colon), ":4");
        ASSERT_LE(at + 3, frame.size());
        EXPECT_EQ(frame.substr(at - 5, 4), "013" + std::string(1, frame[at - 2])) << rule;
        EXPECT_EQ(frame.substr(at - 1, 4), expected.substr(expected.find(kFs + "013") + 5, 4))
            << rule;
    } else {
        EXPECT_EQ(rule, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Sales, YSale, ::testing::ValuesIn(kSales),
                         [](const ::testing::TestParamInfo<SaleCase>& i) {
                             return "case" + std::to_string(i.index);
                         });

// A reversal sends its own amount (slot 150) and the amount first
// authorized (slot 149) in seven places each: the widest go with every
// place taken, one cent more in either refuses the reversal in
// `LocalDecision`, before anything goes out.
struct YReversalWidthCase {
    const char* name;
    const char* amount;   // slot 150
    const char* earlier;  // slot 149
    std::string sent;     // the amount field; empty: refused
};

void PrintTo(const YReversalWidthCase& c, std::ostream* os) { *os << c.name; }

const YReversalWidthCase kYReversalWidths[] = {
    {"both in seven places", "9999999", "9999999",
     "9999999"
     "PS2000 TEXT            "
     "654321"
     "9999999"},
    {"reversal amount one cent more", "10000000", "9999999", ""},
    {"earlier total one cent more", "9999999", "10000000", ""},
};

class YReversalWidth : public test::ModuleYTest,
                       public ::testing::WithParamInterface<YReversalWidthCase> {};

TEST_P(YReversalWidth, WidestGoesWholeAndOneCentMoreIsRefused) {
    const YReversalWidthCase& c = GetParam();
    ProcStore("YHDR0001", ResultText);
    KeyedText(-4, 0);
    ProcStoreNum(0, MerchantIndex);
    ProcStoreNum(1, LinkMode);
    ProcStoreNum(2, IndustryClass);
    ProcStoreNum(1, ReversalFlag);
    ProcStoreNum(0, IncrementalFlag);
    ProcStoreNum(1, TxnType);
    ProcStore("7500", TxnAmount);
    ProcStore(c.amount, StoredNewTotal);
    ProcStore(c.earlier, StoredPreviousTotal);
    ProcStore("PS2000 TEXT", PS2000Data);
    ProcStore("654321 APPROVED", StoredApprovalText);
    const std::string record = BuildRecord({{kAccount, 1, ""}, {"1230", 2, ""}, {"75.00", 3, ""}});
    const std::string refusal = Op(ModuleOp::LocalDecision);
    if (c.sent.empty()) {
        EXPECT_EQ(refusal, "0AMOUNT TOO HIGH") << c.name;
    } else {
        EXPECT_EQ(refusal, "") << c.name;
        EXPECT_EQ(record, "XX" + kFs + kAccount + kFs + "3012" + kFs + c.sent) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Reversals, YReversalWidth, ::testing::ValuesIn(kYReversalWidths));

using YRequest = test::ModuleYTest;

// Fields the host never receives: the second amount and the identification
// fields, and the CVV field, which leaves not even its separator.
TEST_F(YRequest, FieldsThatAreNotSentLeaveNoTrace) {
    ProcStoreNum(2, IndustryClass);
    ProcStore("7500", TxnAmount);
    ProcStoreNum(2, MerchantIndex);  // no section: only the fields matter here
    const std::string record = BuildRecord({{kAccount, 1, ""},
                                            {"123", 99, "CVV"},
                                            {"2500", 5, ""},
                                            {"62701", 6, ""},
                                            {"MAIN ST", 7, ""},
                                            {"REF9", 99, "REF"}});
    EXPECT_EQ(record, "XX" + kFs + kAccount + kFs + "REF9");
}

TEST_F(YRequest, LinkModeOtherThanOneKeepsTheHeadersSeparator) {
    ProcStore("YHDR0001", ResultText);
    KeyedText(-4, 2);
    ProcStoreNum(2, LinkMode);
    ProcStoreNum(2, MerchantIndex);
    BuildRecord({{kAccount, 1, ""}});
    EXPECT_EQ(ProcFetch(MessageHeader), "YHDR0001" + kFs);
}

// The X layout: a header of time, sequence and merchant values, and at the
// amount field the whole record in fixed positions.
TEST_F(YRequest, XLayoutRebuildsTheRecordAtTheAmountField) {
    struct Case {
        int merchant;
        int industry;
        int cardParse;
        const char* sequenceLine;  // slot 112
        std::string header;
        std::string record;
    };
    const std::string account19 = kAccount + "   ";
    const Case cases[] = {
        // Mail order: "00001" twice; merchant 0 sends the lead group.
        {0, 2, 0, "", "140709000042ABCD012R00010000100001",
         account19 + "1141" + "0007500" + "0000" + "000042" + "PN1" + "2000000" +
             std::string(15, ' ') + "3" + "#001100208#"},
        // Merchant 3 is numbered 2; retail takes five characters of the
        // sequence file's second line and the sequence number's last five.
        {3, 1, 0, "000000000000000000000000000000000000000001234567",
         "140709000042ABCD212R00011234500042",
         account19 + "1141" + "0007500" + "0000" + "000042" + "PP0" + "2200000" +
             std::string(15, ' ') + "3" + "#00208#"},
        // Swiped data stays in the record and is enclosed with its length
        // (the exchange passes the card's track and no expiry of its own).
        {0, 1, -1, "", "140709000042ABCD012R00010000100042",
         account19 + "1141" + "0007500" + "0000" + "000042" + "PP0" + "2220000" +
             std::string(15, ' ') + "3" + "XX%" + kAccount + "?" + "#001100208#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        ProcStore("YHDR0001", ResultText);
        KeyedText(-4, c.merchant);
        NetworkAddress(c.merchant, "X25 LINE");
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStoreNum(1, LinkMode);
        ProcStoreNum(c.industry, IndustryClass);
        ProcStoreNum(1, CAPendingSwitch);
        ProcStoreNum(c.cardParse, CardParseResult);
        ProcStoreNum(1, Track1Present);
        ProcStoreNum(0, TxnType);
        ProcStore("7500", TxnAmount);
        ProcStore("ABCD1234", MerchantIdText);
        ProcStore(c.sequenceLine, LastResponseText);
        ProcStore(kAccount, Track1Text);
        ProcStore(kAccount, Track2Text);
        const std::string record =
            BuildRecord({{kAccount, 1, ""}, {"1230", 2, ""}, {"75.00", 3, ""}, {"123", 99, "CVV"}});
        EXPECT_EQ(ProcFetch(MessageHeader), c.header);
        EXPECT_EQ(record, c.record);
    }
}

// A nineteen-digit account fills its place and runs straight into the date
// and amount digits; a trace of the record still hides it.
TEST_F(YRequest, XLayoutAccountIsHiddenInTracesWhereItRunsIntoOtherDigits) {
    const std::string account = "4111111111111111110";
    NetworkAddress(0, "X25 LINE");
    ProcStoreNum(1, LinkMode);
    ProcStoreNum(2, IndustryClass);
    ProcStore("7500", TxnAmount);
    const std::string record = BuildRecord({{account, 1, ""}, {"1230", 2, ""}, {"75.00", 3, ""}});
    ASSERT_EQ(record.rfind(account + "1141", 0), 0u) << record;
    EXPECT_EQ(MaskSensitive(record).find(account), std::string::npos) << MaskSensitive(record);
    EXPECT_EQ(MaskSensitive(record).find("411111"), 0u) << MaskSensitive(record);
}

}  // namespace
