// The checks of an item that holds an amount: length, limits, sign, a zero
// amount where none is allowed, the counterpart field of an "AME" pair, and
// the display form the amount is stored in.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Runs the amount rules on item (text is its entry); returns the message
// number (0 when the amount passes). amountOut receives the normalised
// amount when the item is the amount field. item may move past a filled
// counterpart field, or back to the amount field when the amount group of a
// stored purchase-card record no longer fits its saved amount. totalField
// is the field that closes the amount group (the VAT field; 0 or less when
// the form has none).
int32_t AmountItemRule(int32_t& item, std::string& text, std::string& amountOut, int32_t totalField = -1);

// Whether text reads as an amount: optional "-", digits, at most one
// decimal character (slot 386) and digits.
bool AmountTextWellFormed(const std::string& text);

}  // namespace nvx
