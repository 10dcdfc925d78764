// Batch totals in the settlement form of these hosts, and the host's online
// totals laid out for the clerk.
#include <vector>

#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/engine_log.h"
#include "hosts_iso8583/iso_host_test_support.h"

namespace {

using namespace nvx;

const std::string kTerminal = "TERM0001MERCHANT0000001";

// Totals keys: the C half "A".."S" and the D half "a".."s", one per second
// letter of "1234567RTOA8NSVIFGP".
const std::string kKeys = "ABCDEFGHIJKLMNOPQRSabcdefghijklmnopqrs";

// Posts one item twice under its key: its amount at 0 and a count of one at 20. Both are needed,
// since the settlement text reports how many items there were as well as their sum. The values go
// through local strings because AmountTotals is handed a variable, not a literal.
void Add(char key, const std::string& amount) {
    std::string a = amount;
    AmountTotals(1, 0, key, a);
    std::string one = "1";
    AmountTotals(1, 20, key, one);
}

class BatchTotals : public test::IsoHostTest {
  public:
    void SetUp() override {
        IsoHostTest::SetUp();
        ProcStore(kKeys, TotalsKeyTable);
    }
};

TEST_F(BatchTotals, SalesCreditsAndVoidsInTheSettlementForm) {
    struct Case {
        std::string name;
        std::vector<std::pair<char, std::string>> items;
        std::string countBase;
        // Bases that the third group of the text starts from, before voids adjust them; left empty
        // they count as zero.
        std::string amountBase;
        // Three groups of a 4-digit count and a 19-digit amount, 69 characters without separators:
        // sales with the net amount, credits with the credited amount, then the adjusted bases.
        // Amounts carry no sign, so a net of -100 reads 100.
        std::string text;
        std::string sales, credits, creditAmount;
    };
    // In the first case 1000 + 1000 - 500 gives a net of 1500, and the credit shows as 500. In the
    // last, "q" raises the credit count to 1, yet its amount of 1 enters neither the net of 700
    // nor the credit amount.
    const Case cases[] = {
        {"TwoSalesAndACredit",
         {{'A', "1000"}, {'A', "1000"}, {'C', "-500"}},
         "",
         "",
         "0002" + std::string(15, '0') + "1500" + "0001" + std::string(16, '0') + "500" + "0000" +
             std::string(19, '0'),
         "2",
         "1",
         "500"},
        {"VoidCountsAsSaleAndAdjustsTheFifthAndSixth",
         {{'A', "1000"}, {'B', "-1000"}, {'b', "-300"}, {'H', "200"}},
         "10",
         "5000",
         // Sales 1 + 2 voids; net |1000-1000-300+200| = 100; no credit
         // amount; count 10 - 2 + 1; amount 5000 - 1300 + 200.
         "0003" + std::string(16, '0') + "100" + "0001" + std::string(19, '0') + "0009" +
             std::string(15, '0') + "3900",
         "3",
         "1",
         "0"},
        {"DebitHalfCountsToo",
         {{'a', "700"}, {'q', "1"}},
         "",
         "",
         "0001" + std::string(16, '0') + "700" + "0001" + std::string(19, '0') + "0000" + std::string(19, '0'),
         "1",
         "1",
         "0"},
    };
    for (const Case& c : cases) {
        for (const std::string letter : {"A", "I"}) {
            Merchant(0, '^', "1234567890001020000N" + letter, kTerminal);
            std::string none;
            // Empties the totals of the round before; otherwise the second letter would count four
            // sales in the first case instead of two.
            AmountTotals(-1, 0, 0, none);
            for (const auto& [key, amount] : c.items) Add(key, amount);
            // Both bases have to be stored before operation 38, which works them into the third
            // group.
            ProcStore(c.countBase, TotalsCountBase);
            ProcStore(c.amountBase, TotalsAmountBase);
            EXPECT_EQ(Op(38), "");
            EXPECT_EQ(ProcFetch(BatchTotalsText), c.text) << c.name << " " << letter;
            EXPECT_EQ(ProcFetch(BatchSaleCount), c.sales) << c.name;
            EXPECT_EQ(ProcFetch(TotalsCount), c.credits) << c.name;
            EXPECT_EQ(ProcFetch(TotalsSubAmount), c.creditAmount) << c.name;
        }
    }
}

// The default module keeps the totals of processor code "^" only; letter I
// always, the M/N/O/V hosts never.
TEST_F(BatchTotals, OnlyForTheHostsThatSettleThisWay) {
    struct Case {
        char processor;
        std::string letter;
        bool computes;
    };
    const Case cases[] = {{'^', "A", true}, {'&', "A", false}, {'@', "A", false},
                          {'&', "I", true}, {'^', "M", false}};
    for (const Case& c : cases) {
        Merchant(0, c.processor, "1234567890001020000N" + c.letter, kTerminal);
        Add('A', "1000");
        // The marker "x" is no possible result, so a slot that still holds it was not written,
        // while a computed zero still counts as computed.
        for (int slot : {BatchTotalsText, BatchSaleCount, TotalsCount, TotalsSubAmount}) ProcStore("x", slot);
        Op(38);
        for (int slot : {BatchTotalsText, BatchSaleCount, TotalsCount, TotalsSubAmount})
            EXPECT_EQ(ProcFetch(slot) != "x", c.computes) << c.processor << c.letter << " slot " << slot;
    }
}

// The settlement message carries the totals text behind the batch number.
TEST_F(BatchTotals, SettlementMessageCarriesTheText) {
    Merchant(0, '^', "1234567890001020000NA", kTerminal);
    Add('A', "1000");
    Op(38);
    Sale("050000");
    ProcStoreNum(-1, SettleFlag);
    const std::string msg = Build();
    // The expected text is read back from the slot, so this checks its place behind "007", not its
    // figures.
    EXPECT_EQ(Field(msg, 63), "007" + ProcFetch(BatchTotalsText));
}

// Kept outside the fixture because the callback is a plain function with no object to reach. The
// list outlives a test and has to be cleared before use.
std::vector<std::string>& StatusLines() {
    static std::vector<std::string> lines;
    return lines;
}

int Collect(const char* text) {
    StatusLines().push_back(text);
    return 0;
}

// The online totals of a totals-inquiry reply, one line per card type and
// the total after an empty row.
TEST_F(BatchTotals, OnlineTotalsDisplay) {
    Merchant(0, '^', "1234567890001020000NA", kTerminal);
    // Each card row is a 3-character type, then a 3-digit count and a 9-digit amount in cents for
    // sales, and the same for returns: 003 and 000012345 become 003 and 0000123.45.
    const std::string totals = "JJJBT#   CNT053130" + std::string(14, ' ') +
                               "VI 003000012345001000000500" + "TTL004000013345002000001500";
    // The totals sit behind 70 filler characters and their own length, here 86.
    std::string reply = std::string(70, '0') + FormatSignedNum(static_cast<int32_t>(totals.size()), 3) + totals;
    ProcStore(reply, ResponseText);
    ProcStoreNum(3, ScreenRow);
    StatusLines().clear();
    SetRequestNotification(0, reinterpret_cast<void*>(&Collect));
    EXPECT_EQ(Op(22), "");
    // Unhooks the collector so that later tests do not add to the list.
    SetRequestNotification(0, nullptr);
    // The empty row ahead of the total is not reported as a line, so TTL directly follows VI.
    const std::vector<std::string> expected = {
        "JJJ BT# CNT   DATE",
        "JJJ BT# CNT 05-31-2030" + std::string(15, ' '),
        "CTP SALES   AMOUNT  RETRNS   AMOUNT",
        "VI   003  0000123.45  001  0000005.00",
        "TTL  004  0000133.45  002  0000015.00",
        "Press any key",
    };
    EXPECT_EQ(StatusLines(), expected);
}

}  // namespace
