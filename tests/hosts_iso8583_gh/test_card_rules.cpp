// Track-2 card recognition, the entry-mode and condition values of variant
// G/Z, and its settlement counts and totals.
#include "core/amount_totals.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts_iso8583_gh/gh_test_support.h"

namespace {

using namespace nvx;

// The tests here share one pattern: a merchant and a keyed sale are set up, single fields of the
// process store are overwritten, one module function is called, and its result or the fields it
// wrote are compared. Order matters, since the overwrites must come after the set-up calls to have
// the last word. The card and condition tables each feed a parameterized fixture, while the totals
// tests load a key table and fill the totals through it.
class CardRules : public test::GhTest {};

// A track 3 of a German domestic debit card: format, service 59 and the
// account field, then "=" and "=" and country, currency and the check flags
// 29 and 31 places after the second "=".
std::string Track3(const std::string& format, const std::string& service,
                   const std::string& country, const std::string& currency, char flag1,
                   char flag2) {
    // With two-character format and service the first "=" falls at index 24 and the second at
    // index 28, so the tail begins at index 29.
    std::string t = format + service + std::string(20, '1') + "=" + "123=";
    std::string tail = country + currency + std::string(40, '0');
    // Indexes count from zero, so 28 is the 29th place after the second "=". The forty zeros keep
    // both flag positions inside the string.
    tail[28] = flag1;
    tail[30] = flag2;
    return t + tail;
}

// One card and the class expected for it, where -1 means refused. The letter H selects MerchantH,
// and any other letter is passed on to MerchantG.
struct CardCase {
    std::string name;
    char letter;
    std::string track2;
    std::string track3;
    std::string keyed;
    int settle;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

// Neighbouring rows differ in as little as possible, so that a failure points at one rule. The
// Visa pair differs only in the last digit: the Luhn sum of 4111111111111111 is 30, which passes,
// while an ending of 2 makes it 31. The prefix 672 card is refused outside settlement but gets
// class 1 within it, or when track 3 carries one of the marks.
const CardCase kCards[] = {
    {"DomesticWithoutTrack3", 'H', "5612000000000009=2512", "", "", 0, 1},
    {"DomesticDuringSettlement", 'H', "5612000000000009=2512", "", "", 1, 1},
    {"Prefix672IsNotDomestic", 'H', "6720000000000006=2512", "", "", 0, -1},
    {"Prefix672InSettlement", 'H', "6720000000000006=2512", "", "", 1, 1},
    {"VisaWithGoodCheckDigit", 'G', "4111111111111111=2512", "", "", 0, 5},
    {"VisaWithBadCheckDigit", 'G', "4111111111111112=2512", "", "", 0, -1},
    {"NineteenDigitsGoodCheckDigit", 'H', "4000000000000000006=2512", "", "", 0, 5},
    {"Amex", 'H', "371449635398431=2512", "", "", 0, 4},
    {"Mastercard", 'H', "5500000000000004=2512", "", "", 0, 3},
    {"Jcb", 'H', "3530111333300000=2512", "", "", 0, 2},
    {"Diners", 'H', "36006666333344=2512", "", "", 0, 6},
    {"Other", 'H', "9000000000000001=2512", "", "", 0, 7},
    {"KeyedDomesticIsRefused", 'H', "", "", "5612000000000009", 0, -1},
    {"NoAccountAtAll", 'H', "", "", "", 0, 7},
    {"MarkBFromTrack3", 'H', "6720000000000006=2512", Track3("01", "59", "280", "954", '0', '0'),
     "", 0, 1},
    {"MarkCFromTrack3", 'H', "6720000000000006=2512", Track3("00", "59", "280", "000", '1', '0'),
     "", 0, 1},
    {"MarkDFromTrack3", 'H', "6720000000000006=2512", Track3("00", "59", "280", "000", '3', '1'),
     "", 0, 1},
    {"Track3WithoutAMark", 'H', "6720000000000006=2512", Track3("00", "59", "280", "000", '0', '0'),
     "", 0, -1},
    {"Service67NeedsADomesticCard", 'H', "6720000000000006=2512",
     Track3("00", "67", "280", "000", '0', '0'), "", 0, -1},
    {"Service67OnDomesticCard", 'H', "5612000000000009=2512",
     Track3("00", "67", "280", "000", '0', '0'), "", 0, 1},
    {"ForeignServiceOnDomesticCard", 'H', "5612000000000009=2512",
     Track3("00", "45", "040", "000", '0', '0'), "", 0, 1},
    {"MerchantOfVariantZ", 'Z', "5612000000000009=2512", "", "", 0, 0},
};

class CardRecognition : public test::GhTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(CardRecognition, ClassesAndRefusals) {
    const CardCase& c = GetParam();
    if (c.letter == 'H')
        MerchantH();
    else
        MerchantG('N', c.letter);
    KeyedSale("C1", "1000", c.keyed);
    ProcStore(c.track2, Track2Text);
    ProcStore(c.track3, TrackExtraText);
    ProcStoreNum(c.settle, SettleFlag);
    // Only KeyedDomesticIsRefused supplies a keyed number, so only that case keeps AccountField as
    // KeyedSale left it.
    if (c.keyed.empty()) ProcStoreNum(-1, AccountField);
    // No case expects 99, so a call that never sets the result fails the comparison.
    int32_t result = 99;
    ClassifyCard(result);
    EXPECT_EQ(result, c.expected);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
// which binds the name column of the table.
INSTANTIATE_TEST_SUITE_P(Cards, CardRecognition, ::testing::ValuesIn(kCards),
                         [](const auto& info) { return info.param.name; });

// Operation 7 of both modules reports a refused card as "X"; H also refuses
// its domestic cards for every code but sales and card checks.
TEST_F(CardRules, Operation7ReportsRefusedCards) {
    struct Case {
        bool h;
        std::string code;
        std::string track2;
        std::string expected;
    } cases[] = {
        {false, "C1", "4111111111111112=2512", "X"}, {false, "C1", "4111111111111111=2512", ""},
        {true, "C1", "5612000000000009=2512", ""},   {true, "C3", "5612000000000009=2512", "X"},
        {true, "C3", "4111111111111111=2512", ""},
    };
    // The cases share one fixture and its store, so each round sets its merchant, sale and track 2
    // again before asking.
    for (const Case& c : cases) {
        if (c.h)
            MerchantH();
        else
            MerchantG();
        KeyedSale(c.code);
        ProcStore(c.track2, Track2Text);
        EXPECT_EQ(Op(7), c.expected) << c.code << " " << c.track2;
    }
}

struct ConditionCase {
    std::string name;
    std::string code;
    int type;
    std::string approval;  // tagged APV value
    int amount2;           // Amount2Field
    int settle;
    int industry;
    std::string industryType;
    int network;
    int mismatch;
    std::string expected;
};

void PrintTo(const ConditionCase& c, std::ostream* os) { *os << c.name; }

// PlainSale is the baseline and the other rows change what their names say. An amount2 of 4 turns
// "00" into "73" for C1 but not for the refund CR, and a mismatch of -1 turns the network's "52"
// into "55".
const ConditionCase kConditions[] = {
    {"PlainSale", "C1", 1, "", -1, 0, 1, "R", 0, 0, "00"},
    {"SecondAmountField", "C1", 1, "", 4, 0, 1, "R", 0, 0, "73"},
    {"RefundWithSecondAmount", "CR", 4, "", 4, 0, 1, "R", 0, 0, "00"},
    {"ApprovalOfSixZeros", "C1", 1, "000000", -1, 0, 1, "R", 0, 0, "74"},
    {"EnteredApproval", "C1", 1, "123456", -1, 0, 1, "R", 0, 0, "70"},
    {"SaleCTOutsideSettlement", "CT", 1, "", -1, 0, 1, "R", 0, 0, "73"},
    {"InSettlement", "C1", 1, "", -1, 1, 1, "R", 0, 0, "60"},
    {"HotelSale", "C4", 1, "", -1, 0, 3, "R", 0, 0, "06"},
    {"MailOrder", "C1", 1, "", -1, 0, 2, "R", 0, 0, "08"},
    {"MailOrderOnTheWeb", "C1", 1, "", -1, 0, 2, "W", 0, 0, "00"},
    {"NetworkAfterMismatch", "C1", 1, "", -1, 0, 1, "R", -1, -1, "55"},
    {"NetworkPlain", "C1", 1, "", -1, 0, 1, "R", -1, 0, "52"},
};

class ConditionCode : public test::GhTest, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionCode, Values) {
    const ConditionCase& c = GetParam();
    MerchantG();
    KeyedSale(c.code);
    // Cases without an approval put no APV tag at all, rather than one with an empty value.
    if (!c.approval.empty()) PutField("<APV>" + c.approval, 0);
    ProcStoreNum(c.type, TxnType);
    ProcStoreNum(c.amount2, Amount2Field);
    ProcStoreNum(c.settle, SettleFlag);
    ProcStoreNum(c.industry, IndustryClass);
    ProcStore(c.industryType, IndustryType);
    // No row expects "0200", so the test also fails if the call leaves the value as it was.
    std::string value = "0200";
    PosConditionCode(value, c.mismatch, 0, 0, 0, c.network, 0);
    EXPECT_EQ(value, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, ConditionCode, ::testing::ValuesIn(kConditions),
                         [](const auto& info) { return info.param.name; });

TEST_F(CardRules, EntryModes) {
    MerchantG();
    KeyedSale();
    EXPECT_EQ(PosEntryMode(), "012");
    // The steps build on each other: this -1 is still in place when the industry type becomes "W",
    // so "812" is the answer to both settings together.
    ProcStoreNum(-1, CardParseResult);
    EXPECT_EQ(PosEntryMode(), "022");
    ProcStore("W", IndustryType);
    EXPECT_EQ(PosEntryMode(), "812");
}

// The totals key table of the settlement: rows "C" and "D" of the nineteen
// kind letters, each character the key of its totals.
class GzTotalsTest : public test::GhTest {
  public:
    void SetUp() override {
        GhTest::SetUp();
        MerchantG();
        // The position in this string is the column number counted from 1, so column 3 is '3',
        // column 8 is 'R' and column 9 is 'T'.
        const std::string kinds = "1234567RTOA8NSVIFGP";
        std::string c, d;
        for (char k : kinds) {
            // The high bit keeps the keys of row "C" apart from those of row "D": '1' is 177 in
            // the first row and 49 in the second.
            c += static_cast<char>(k | 0x80);
            d += static_cast<char>(k);
        }
        keys = c + d;
        ProcStore(keys, TotalsKeyTable);
    }
    // Stores an amount and its count under the same key, with 0 and 20 as the second argument
    // keeping the two apart. Row 0 is "C", row 1 is "D", and columns start at 1.
    void Put(int row, int column, const std::string& amount, int count) {
        // Row 1, column 8 gives index 26, the 'R' of the second row. Without the unsigned cast, a
        // key with the high bit set would turn negative where char is signed.
        const int key =
            static_cast<unsigned char>(keys[static_cast<size_t>(row * 19 + column - 1)]);
        std::string a = amount;
        AmountTotals(1, 0, key, a);
        std::string n = std::to_string(count);
        AmountTotals(1, 20, key, n);
    }
    std::string keys;
};

TEST_F(GzTotalsTest, TotalsForTheTurnoverFile) {
    Put(0, 1, "5000", 2);  // sales
    Put(1, 1, "1000", 1);
    Put(0, 9, "700", 2);    // column 9 counts twice
    Put(0, 3, "-1500", 1);  // refunds
    Put(1, 8, "300", 1);
    ProcStore("2", TotalsCountBase);
    ProcStore("100", TotalsAmountBase);
    ProcStore("untouched", BatchSaleCount);
    GzTotals(0);
    EXPECT_EQ(ProcFetch(BatchSaleCount), "7");  // 2 + 1 + 2 * 2
    EXPECT_EQ(ProcFetch(TotalsCount), "2");
    EXPECT_EQ(ProcFetch(TotalsSubAmount), "1500");
    // Three pairs of a 4-digit count and a 19-digit amount. The first amount matches 5000 + 1000 +
    // 700 - 1500 + 300 = 5500, and the last pair matches the bases plus column 8: 2 + 1 = 3 and
    // 100 + 300 = 400.
    EXPECT_EQ(ProcFetch(BatchTotalsText), "0007" + std::string("0000000000000005500") + "0002" +
                                              "0000000000000001500" + "0003" +
                                              "0000000000000000400");
}

TEST_F(GzTotalsTest, OnlineTotalsLeaveTheCountsAlone) {
    Put(0, 1, "5000", 2);
    Put(0, 2, "-400", 1);
    Put(0, 3, "-1500", 1);
    Put(0, 8, "300", 1);
    // The marker text shows whether the call writes these fields: with 0 the test above sees
    // BatchSaleCount replaced, with -1 it must survive.
    ProcStore("untouched", BatchSaleCount);
    ProcStore("untouched", TotalsCount);
    GzTotals(-1);
    EXPECT_EQ(ProcFetch(BatchSaleCount), "untouched");
    EXPECT_EQ(ProcFetch(TotalsCount), "untouched");
    // Counts of columns 3 and 8, all sales and column 2, then their amounts.
    EXPECT_EQ(ProcFetch(BatchTotalsText), " 1~ 1~ 3~ 1~-1500~300~5000~-400~");
}

}  // namespace
