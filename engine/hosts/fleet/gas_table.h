// The fuel-product table: one line of five-character entries shipped beside
// the engine (file prefix + "GAS"), each four characters of product value and
// a flag. The product number the clerk entered under "cmh" picks the entry.
#pragma once
#include <string>

namespace nvx {

// Product value, quantity and flag of the sale amount; all three empty when
// the amount is zero, no product is given or the table cannot be read.
// The quantity is the amount (hundredths) times 1000 divided by the product
// value (thousandths per unit), in tenths of a unit, rounded half up.
void LookupGasTable(const std::string& amount, std::string& product, std::string& quantity,
                    std::string& flag);

// The quantity part alone (exposed for its tests): the amount text and the
// product value text as the table gives them.
std::string GasQuantity(const std::string& amount, const std::string& product);

}  // namespace nvx
