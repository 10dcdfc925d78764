// The request message of the M/N/O/V hosts: message types that begin "1",
// the point-of-service codes of each card family, address verification and
// merchant location, read back through the shipped definitions.
#include <functional>

#include "hosts_iso8583/iso_host_test_support.h"

namespace {

using namespace nvx;

// Positions 11-13 field 24, 14-15 field 25, 28-30 country, 36-39 category.
const std::string kSetup = "HEADER000002425000000000000840000005999NM";
// Eight characters of terminal, fifteen of merchant, then a surplus XX. Fields 41 and 42 normally
// take the first 23, so XX shows only where field 41 carries the whole text, as the AM case
// expects.
const std::string kMnovRequestTerminal = "TERM0001MERCHANT0000001XX";

// The expected map is a subset: a field listed neither there nor in absent goes unchecked, so a
// new field that must stay out has to be named in absent.
struct MnovCase {
    std::string name;
    std::string letter;  // M, N, O or V
    std::string cardType;
    // Runs after the merchant and card type are stored and before Build, so it can override
    // either.
    std::function<void(test::IsoHostTest&)> arrange;
    test::Fields expected;
    std::vector<int> absent;
};

// The suite is instantiated without a name generator, so tests are numbered and this text
// identifies the failing case. It must stay in the namespace of MnovCase for GoogleTest to find
// it.
void PrintTo(const MnovCase& c, std::ostream* os) { *os << c.name; }

void Avs(const std::string& zip, const std::string& street) {
    ProcStoreNum(-1, AvsRequested);
    ProcStore(zip, AvsZip);
    ProcStore(street, AvsStreet);
}

void Location() {
    // The card families cut this zip differently: NU field 62 keeps 62701 and follows it with
    // 0000, while Visa field 59 and Mastercard field 61 carry all of 627019999.
    ProcStore("CORNER STORE", MerchantId);
    ProcStore("SPRINGFIELD", MerchantCity);
    ProcStore("IL", MerchantState);
    ProcStore("627019999", MerchantZip);
}

const MnovCase kCases[] = {
    {"KeyedNuSale", "N", "NU",
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         Location();
     },
     {{0, "1100"},
      {2, "4111111111111111"},
      {3, "003000"},
      {4, "000000001000"},
      {7, "0305140709"},
      {12, "1407090305"},
      {14, "2512"},
      {18, "5999"},
      {19, "840"},
      {22, "010001150141"},
      {24, "024"},
      {41, "TERM0001"},
      {42, "MERCHANT0000001"},
      {43, "CORNER STORE             SPRINGFIELD  IL"},
      {49, "840"},
      {62, "IL000627010000840"}},
     {15, 25, 26, 35, 48, 59, 60, 61, 63}},
    {"NuWithAddressVerification", "N", "NU",
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         // Field 63 is 14 characters: zip 62701, the street's leading number 12 zero-filled to
         // 000012, three blanks.
         Avs("62701", "12 MAIN STREET");
     },
     {{3, "173000"}, {63, "62701000012   "}},
     {120, 123}},
    {"NuStreetWithoutNumber", "N", "NU",
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         // With no number in the street, blanks follow the nine-digit zip directly, with no zeros
         // in between.
         Avs("627011234", "MAIN STREET");
     },
     {{63, "627011234     "}},
     {}},
    {"SwipedAxInWebClassWithoutAmount", "O", "AX",
     [](test::IsoHostTest& t) {
         t.Sale("020000", "0");
         t.Swiped("371449635398431=25121011234567890");
         ProcStoreNum(2, IndustryClass);
         ProcStore("W", IndustryType);
         ProcStoreNum(-1, PinPadMode);
         // The leading 036 counts itself: 3 digits, AXAD, the zip zero-filled to nine (627010000)
         // and the street blank-filled to twenty make 36.
         Avs("62701", "12 MAIN STREET");
     },
     {{3, "174800"},
      {22, "000001200140"},
      {26, "5999"},
      {35, "371449635398431=25121011234567890"},
      {63, "036AXAD62701000012 MAIN STREET      "}},
     {2, 12, 14, 25}},
    {"KeyedAxInWebClass", "O", "AX",
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         ProcStoreNum(2, IndustryClass);
     },
     {{3, "004000"}, {22, "000010101141"}},
     {63}},
    {"SwipedVisaSale", "V", "VI",
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         // Track data in field 35 replaces the card number and expiry, hence 2 and 14 among the
         // absent fields.
         t.Swiped();
         Location();
         ProcStore("A", IndustryType);
         ProcStore("PS2000TEXT", PS2000Data);
     },
     {{22, "900"},
      {25, "25"},
      {35, "4111111111111111=25121011234567890"},
      {59, "IL0006270199990"},
      {60, "000003"},
      {62, "YPS2000TEXT         "}},
     {2, 12, 14, 15, 48, 61}},
    {"KeyedVisaInWebClass", "V", "VI",
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         ProcStoreNum(2, IndustryClass);
         ProcStore("W", IndustryType);
         // Unlike NU, a Visa sale keeps processing code 000000 when address data is requested, and
         // neither field 63 nor 123 appears; the settlement case below does fill 123.
         Avs("62701", "12 MAIN STREET");
     },
     {{2, "4111111111111111"}, {22, "012"}, {60, "100008"}, {3, "000000"}},
     {63, 123}},
    {"MastercardWithAddressData", "M", "MC",
     [](test::IsoHostTest& t) {
         t.Sale("020000", "0");
         Location();
         ProcStoreNum(6, IndustryClass);
         ProcStore("J", IndustryType);
         Avs("62701", "12 MAIN STREET");
     },
     {{15, "0305"}, {22, "010"}, {48, "A82025201000"}, {61, "10000000000008406270199990"}},
     {12, 25, 59, 60, 62, 63, 120}},
    {"AmCardSendsTheWholeTerminalText", "V", "AM",
     [](test::IsoHostTest& t) { t.Sale("020000"); },
     {{41, "TERM0001MERCHANT0000001XX"}, {12, "1407090305"}},
     {22}},
    {"KeepFinancialAndAdvice", "M", "MC",
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         t.Request("C1", {"<Apv>77AB", "4111111111111111", "2512", "10.00"});
         // Changes position 40 from N to Y on a copy; the letter M behind it stays. The text has
         // to be in ResultText before KeyedText is called.
         ProcStore(std::string(kSetup).replace(kSetup.size() - 2, 1, "Y"), ResultText);
         KeyedText(-2, 0);
     },
     {{0, "1220"}, {38, "77AB  "}},
     {}},
    {"TotalsInquiryHas128FieldsWithAddenda", "M", "MC",
     [](test::IsoHostTest& t) {
         t.Sale("050000");
         t.Request("Ct", {});
         // In field 120 the 29 before the zip is the length of what follows: zip blank-filled to
         // nine plus street blank-filled to twenty.
         Avs("62701", "12 MAIN STREET");
     },
     {{0, "1500"}, {120, "012962701    12 MAIN STREET      "}},
     {2, 4, 22}},
    {"VisaSettlementCarriesTheAddressAddendum", "V", "VI",
     [](test::IsoHostTest& t) {
         t.Sale("050000");
         ProcStoreNum(-1, SettleFlag);
         Avs("62701", "12 MAIN STREET");
     },
     {{123, "62701    12 MAIN STREET      "}},
     {2, 22}},
    {"EmptyAmountIsZero", "M", "MC",
     [](test::IsoHostTest& t) { t.Sale("020000", ""); },
     {{4, "000000000000"}},
     {}},
};

class MnovRequest : public test::IsoHostTest, public ::testing::WithParamInterface<MnovCase> {};

TEST_P(MnovRequest, CarriesTheFieldsOfItsCardFamily) {
    const MnovCase& c = GetParam();
    // One of the letters with room for a whole terminal text in field 41.
    DeriveDefinition("M", "V", {{41, "ll"}});
    // kSetup ends in M, which is cut off so that the case's own letter comes last.
    Merchant(0, '^', kSetup.substr(0, kSetup.size() - 1) + c.letter, kMnovRequestTerminal);
    // Shows that the right module registered before any field is judged.
    EXPECT_EQ(ProcFetch(ResultText), c.letter);
    ProcStore(c.cardType, CardTypeCode);
    c.arrange(*this);
    const std::string msg = Build();
    const test::Fields fields = AllFields(msg);
    // The fatal assertion leaves the test on a missing field, so the end iterator is never
    // dereferenced.
    for (const auto& [f, v] : c.expected) {
        auto it = fields.find(f);
        ASSERT_NE(it, fields.end()) << "field " << f << " missing in " << msg;
        EXPECT_EQ(it->second, v) << "field " << f;
    }
    for (int f : c.absent) EXPECT_EQ(fields.count(f), 0u) << "field " << f << " present in " << msg;
    // These two closing values are the same for every letter, card family and message type in the
    // table.
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    EXPECT_EQ(ProcFetchNum(FieldIndex), 99);
}

INSTANTIATE_TEST_SUITE_P(CardFamilies, MnovRequest, ::testing::ValuesIn(kCases));

}  // namespace
