// The request message of the default module and its letter-I variant, read
// back through the shipped definitions: which fields each kind of message
// carries, with which values, and the message-type entry with its header.
#include <functional>

#include "hosts_iso8583/iso_host_test_support.h"

namespace {

using namespace nvx;

// The N before the module letter makes a sale go out as 0100; the rows with Y in its place keep
// 0200.
const std::string kHeaderSetup = "1234567890001020000NA";  // header, field 24 "001", field 25 "02"
// Fields 41 and 42 take eight and fifteen characters of this text; the "@" rows expect it whole in
// field 41.
const std::string kRequestMessageTerminal = "TERM0001MERCHANT0000001";

// One kind of request: arrange prepares it, the test builds it once, and the fields read back must
// hold what expected lists and lack what absent lists. Fields in neither list are not checked.
struct RequestCase {
    std::string name;
    char processor;
    std::string hostSetup;
    std::function<void(test::IsoHostTest&)> arrange;
    test::Fields expected;         // fields that must carry these values
    std::vector<int> absent;       // fields that must not be there
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

const std::vector<int> kAbove64 = {74, 75, 76, 77, 86, 87, 88, 89, 97};

// Most rows call Sale first and then change single values, because what Request or ProcStore puts
// in place has to stand when the test calls Build.
const RequestCase kRequestMessageCases[] = {
    {"SwipedSaleWithTenCharacterHeader",
     '^',
     kHeaderSetup,
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         // With track data the card goes into field 35 and the entry mode is 022, while fields 2
         // and 14 stay out. A keyed card is the reverse: fields 2 and 14, mode 011 and no field
         // 35.
         t.Swiped();
     },
     {{0, "12345678900100"},
      {3, "000000"},
      {4, "000000001000"},
      {7, "0305140709"},
      {11, "000123"},
      {12, "140709"},
      {13, "0305"},
      {17, "0007"},
      {22, "022"},
      {24, "001"},
      {25, "02"},
      {35, "4111111111111111=25121011234567890"},
      {41, "TERM0001"},
      {42, "MERCHANT0000001"},
      {46, "07"},
      {49, "032"},
      {57, "000000450"},
      {60, "01"},
      {62, "000045"},
      {63, "007"}},
     {2, 14, 37, 38, 74, 97}},
    {"KeyedSaleKeepsFinancialTypeAndPinPad",
     '^',
     "1234567890001020000YA",
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         ProcStoreNum(-1, PinPadMode);
     },
     {{0, "12345678900200"}, {2, "4111111111111111"}, {14, "2512"}, {22, "011"}},
     {35}},
    {"GivenApprovalMakesAnAdvice",
     '^',
     kHeaderSetup,
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         // The approval code in the tag turns the type into 0120, goes into field 38 and replaces
         // the 000045 that field 62 has in a plain sale.
         t.Request("C1", {"<APV>123456", "4111111111111111", "2512", "10.00"});
     },
     {{0, "12345678900120"}, {38, "123456"}, {62, "123456"}},
     {}},
    {"ZeroApprovalCodeIsNoCodeButStillAnAdvice",
     '^',
     "1234567890001020000YA",
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         // Six zeros are not sent as a code, but the tag is there, so the type still becomes an
         // advice: 0220, since this setup has Y.
         t.Request("C1", {"<APV>000000", "4111111111111111", "2512", "10.00"});
     },
     {{0, "12345678900220"}},
     {38}},
    {"NetworkManagement",
     '^',
     kHeaderSetup,
     [](test::IsoHostTest& t) { t.Sale("080000"); },
     {{0, "12345678900800"}, {25, "52"}, {46, "99"}, {41, "TERM0001"}, {11, "000123"}},
     {2, 3, 4, 14, 17, 22, 35, 49, 74, 97}},
    {"NetworkManagementTakesTheCardRangeCode",
     '^',
     kHeaderSetup,
     [](test::IsoHostTest& t) {
         t.Sale("080000");
         // The entry 0031 starts with 00, the merchant the test sets up, and its last two digits
         // become field 46. In the next row no entry starts with 00, and the field stays 99.
         ProcStore("~0115~0031~0240", BinKeyList);
     },
     {{46, "31"}},
     {}},
    {"NetworkManagementOfAnotherMerchantKeeps99",
     '^',
     kHeaderSetup,
     [](test::IsoHostTest& t) {
         t.Sale("080000");
         ProcStore("~0115~0140", BinKeyList);
     },
     {{46, "99"}},
     {}},
    {"SettlementHas128FieldsAndZeroTotals",
     '^',
     kHeaderSetup,
     [](test::IsoHostTest& t) {
         t.Sale("050000");
         t.Request("ST", {});
         ProcStoreNum(-1, SettleFlag);
         // Without "~" the text holds no counts: it is added to the 007 of field 63, giving
         // 0070001234, and the totals in 74 to 89 stay zero.
         ProcStore("0001234", BatchTotalsText);
         // Field 97 has one place for the sign and sixteen digits, so -2500 becomes
         // -0000000000002500. A total that is not negative has 0 in the first place.
         ProcStore("-2500", BatchTotalAmount);
     },
     {{74, "0000000000"},
      {77, "0000000000"},
      {86, "0000000000000000"},
      {89, "0000000000000000"},
      {97, "-0000000000002500"},
      {63, "0070001234"},
      {46, "99"}},
     {2, 22, 49}},
    {"SettlementTotalsItemsFillTheCountFields",
     '^',
     kHeaderSetup,
     [](test::IsoHostTest& t) {
         t.Sale("050000");
         t.Request("ST", {});
         ProcStoreNum(-1, SettleFlag);
         // The items fill fields 74, 75 and 76 in turn; there is no fourth one, so field 77 is
         // zero.
         ProcStore("3~1~2~", BatchTotalsText);
     },
     {{74, "0000000003"},
      {75, "0000000001"},
      {76, "0000000002"},
      {77, "0000000000"},
      {97, "00000000000000000"}},
     {}},
    {"StoredTransactionKeepsItsDateAndTime",
     '^',
     kHeaderSetup,
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         // A SettleFlag of 1 marks a stored transaction, -1 the settlement itself. Fields 7, 12
         // and 13 then come from TxnDate and TxnTime without the year: 12-24-2030 gives 1224.
         ProcStoreNum(1, SettleFlag);
         ProcStore("12-24-2030", TxnDate);
         ProcStore("09:08:07", TxnTime);
     },
     {{7, "1224090807"}, {12, "090807"}, {13, "1224"}},
     {2, 22}},
    {"TotalsInquiryTag",
     '^',
     kHeaderSetup,
     [](test::IsoHostTest& t) {
         t.Sale("050000");
         t.Request("Ct", {"<TNr>42"});
     },
     {{46, "42"}, {74, "0000000000"}},
     {2, 4, 22, 49}},
    {"EmptyAmountIsZero",
     '^',
     kHeaderSetup,
     [](test::IsoHostTest& t) { t.Sale("020000", ""); },
     {{4, "000000000000"}},
     {}},
    {"VoidSendsTheSecondAmountAndTheOriginalReply",
     '^',
     kHeaderSetup,
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         ProcStoreNum(5, TxnType);
         // The void sends this amount, 7.50, in field 4 instead of the 10.00 that Sale has set.
         ProcStore("750", TxnAmount2);
         // The stored reply of the original sale.
         std::string reply;
         t.Swiped();
         ProcStoreNum(0, CardParseResult);
         std::string sale = t.Build();
         reply = t.Reply(sale, {{0, "12345678900110"}, {37, "REF000000001"}, {38, "AB1234"}, {39, "00"}});
         // Must be stored before the test builds the void, which takes fields 37 and 38 from this
         // reply.
         ProcStore(reply, ResponseText);
     },
     {{4, "000000000750"}, {37, "REF000000001"}, {38, "AB1234"}, {0, "12345678900100"}},
     {}},
    {"ShortSetupTextIsPaddedForTheAtHeader",
     '@',
     "ABCDEB",
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         // LinkMode 1 gives the processing code 003000, and 2 in the next row gives 000000. The
         // short setup text ABCDEB is filled with zeros to the eight characters of the header.
         ProcStoreNum(1, LinkMode);
     },
     {{0, "ABCDEB000100"}, {3, "003000"}, {41, "TERM0001MERCHANT0000001"}},
     {24, 25, 42, 60, 62, 63}},
    {"AtTakesItsFieldsFromTheSetupText",
     '@',
     "HEADER01024251234567890123B",
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         ProcStoreNum(2, LinkMode);
     },
     {{0, "HEADER010100"},
      {3, "000000"},
      {24, "024"},
      {25, "25"},
      {42, "123456789012   "},
      {57, "000000450"}},
     {60, 62, 63}},
    {"AtField63FromTwoRequestFields",
     '@',
     "HEADER01024251234567890123B",
     [](test::IsoHostTest& t) {
         t.Sale("020000");
         t.Request("C1", {"", "4111111111111111", "2512", "10.00", "6270112345", "SOME STREET NAME THAT IS LONG"});
         // The positions count from 0 in the request above. Field 63 takes five characters of the
         // postal code, filled with blanks to nine, and then the first twenty of the street.
         ProcStoreNum(4, AvsPostalField);
         ProcStoreNum(5, AvsStreetField);
     },
     {{63, "62701    SOME STREET NAME THA"}},
     {}},
};

class RequestMessage : public test::IsoHostTest, public ::testing::WithParamInterface<RequestCase> {};

// The build must also tidy up: the stale header stored beforehand has to be gone, the status is
// -1, the field index 99 and the result text empty. The message goes back through AllFields, so
// the checks are on field values and not on positions in the text.
TEST_P(RequestMessage, CarriesTheFieldsOfItsKind) {
    const RequestCase& c = GetParam();
    // The "@" hosts take a twelve-character entry: header of eight and type.
    DeriveDefinition("A", "B", {{-1, "a12"}, {41, "ll"}});
    Merchant(0, c.processor, c.hostSetup, kRequestMessageTerminal);
    c.arrange(*this);
    ProcStore("stale header", MessageHeader);
    const std::string msg = Build();
    const test::Fields fields = AllFields(msg);
    for (const auto& [f, v] : c.expected) {
        auto it = fields.find(f);
        // Stops here when the field is missing, because the next line reads through the iterator.
        ASSERT_NE(it, fields.end()) << "field " << f << " missing in " << msg;
        EXPECT_EQ(it->second, v) << "field " << f;
    }
    for (int f : c.absent) EXPECT_EQ(fields.count(f), 0u) << "field " << f << " present in " << msg;
    EXPECT_EQ(ProcFetch(MessageHeader), "");
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    EXPECT_EQ(ProcFetchNum(FieldIndex), 99);
    EXPECT_EQ(ProcFetch(ResultText), "");
}

INSTANTIATE_TEST_SUITE_P(Default, RequestMessage, ::testing::ValuesIn(kRequestMessageCases));

class RequestFrame : public test::IsoHostTest {};

// A network-management message and an ordinary one stop at field 64; only
// totals inquiries and settlement messages carry a secondary bitmap.
TEST_F(RequestFrame, OnlySettlementAndInquiriesCarryTheSecondBitmap) {
    Merchant(0, '^', kHeaderSetup, kRequestMessageTerminal);
    Sale("020000");
    const std::string sale = Build();
    // Entry (14) and a primary bitmap without bit 1.
    EXPECT_LT(std::stoi(sale.substr(14, 1), nullptr, 16), 8) << sale;
    Sale("050000");
    ProcStoreNum(-1, SettleFlag);
    const std::string settle = Build();
    // The first hex digit holds bits 1 to 4, with bit 1 worth 8, so a digit of 8 or more says that
    // a second bitmap follows.
    EXPECT_GE(std::stoi(settle.substr(14, 1), nullptr, 16), 8) << settle;
}

// The other calls of the host exchange change nothing: only the call with
// index -1 builds the message, and every other call tells the exchange to
// add nothing to it.
TEST_F(RequestFrame, FieldCallsLeaveTheRecordAlone) {
    for (const std::string letter : {"A", "I", "M"}) {
        Merchant(0, '^', "1234567890001020000N" + letter, kRequestMessageTerminal);
        Sale("020000");
        // Values on both sides of the -1 that builds. The record, the index and an empty result
        // must come through each call, with the status at -1.
        for (int index : {0, 7, 99, -2}) {
            ProcStore("RECORD", HostRecord);
            ProcStoreNum(index, FieldIndex);
            EXPECT_EQ(Op(1), "");
            EXPECT_EQ(ProcFetch(HostRecord), "RECORD") << letter << index;
            EXPECT_EQ(ProcFetchNum(FieldIndex), index);
            EXPECT_EQ(ProcFetchNum(ResultStatus), -1) << letter << index;
        }
    }
}

// Letter I: no header, none of the settlement fields, field 62 always; the
// message goes out packed and comes back printable.
TEST_F(RequestFrame, LetterIBuildsWithoutHeaderAndPacks) {
    Merchant(0, '^', "1234567890001020000NI", kRequestMessageTerminal);
    Sale("020000");
    Swiped();
    const std::string msg = Build();
    const test::Fields f = AllFields(msg);
    EXPECT_EQ(f.at(0), "0100");
    EXPECT_EQ(f.at(35), "4111111111111111=25121011234567890");
    EXPECT_EQ(f.at(62), "000045");
    for (int absent : {57, 60, 63}) EXPECT_EQ(f.count(absent), 0u) << absent;
    // Operation 23 packs the record in place, so the printable text has to be kept in msg for the
    // comparison below.
    EXPECT_EQ(Op(23), "-0");
    const std::string packed = ProcFetch(HostRecord);
    // The type packs into two bytes, the bitmap into eight, the text of
    // field 41 into the host's character set.
    EXPECT_EQ(packed.substr(0, 2), std::string("\x01\x00", 2));
    EXPECT_NE(packed.find("\xE3\xC5\xD9\xD4\xF0\xF0\xF0\xF1"), std::string::npos) << "TERM0001 in EBCDIC";
    Op(27);
    EXPECT_EQ(ProcFetch(HostRecord), msg);
    // A second unpacking leaves the printable record as it is.
    Op(27);
    EXPECT_EQ(ProcFetch(HostRecord), msg);
}

}  // namespace
