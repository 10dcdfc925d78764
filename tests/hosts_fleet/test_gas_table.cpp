// The fuel-product table: the entry the product number picks, its flag and
// the quantity derived from the sale amount.
#include "fleet_test_support.h"
#include "hosts/fleet/gas_table.h"
#include "platform/files.h"

namespace {

using namespace fleet_test;
using namespace nvx;

class GasTable : public FleetUnitTest {};

TEST_F(GasTable, LookupGivesProductFlagAndQuantity) {
    // Entries: 1189 R, 1299 Y, 0000 Z, 2459 D (the third's value is zero).
    platform::WriteFileAtomic(dir.file("NORVALEX.GAS"), "\"1189R1299Y0000Z2459D\"\r\n");
    const struct {
        const char* name;
        std::string amount;
        std::string hose;  // tag "cmh"
        std::string product, quantity, flag;
    } cases[] = {
        // 2000 * 1000 / 1299 = 1539, plus 5 = 1544, last digit dropped.
        {"second entry", "2000", "2", "1299", "154", "Y"},
        // 7500000 / 1189 = 6307, 6312 -> 631.
        {"first entry", "7500", "1", "1189", "631", "R"},
        // A product value of 0: 0 + 5 = 5, dropped: empty.
        {"zero value", "2000", "3", "0000", "", "Z"},
        {"no product number", "2000", "", "", "", ""},
        {"zero amount", "0", "2", "", "", ""},
        // Past the end: empty values, a quantity from a value of 0.
        {"past the end", "2000", "9", "", "", ""},
        // An amount with a point counts up to the point only: 20 / 1299.
        {"amount with a point", "20.00", "2", "1299", "", "Y"},
        // 64 bits: 30000.00 in hundredths times 1000 no longer fits in 32.
        {"large amount", "3000000", "4", "2459", "122001", "D"},
        {"leading blanks", "2000", " 2", "1299", "154", "Y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form({{"AMT", c.amount}, {"cmh", c.hose}});
        std::string product = "x", quantity = "x", flag = "x";
        LookupGasTable(c.amount, product, quantity, flag);
        EXPECT_EQ(product, c.product);
        EXPECT_EQ(quantity, c.quantity);
        EXPECT_EQ(flag, c.flag);
    }
}

TEST_F(GasTable, MissingTableGivesEmptyResults) {
    Form({{"AMT", "2000"}, {"cmh", "2"}});
    std::string product = "x", quantity = "x", flag = "x";
    LookupGasTable("2000", product, quantity, flag);
    EXPECT_EQ(product + quantity + flag, "");
}

}  // namespace
