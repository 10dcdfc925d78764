// Helpers of the entry screen that the transaction program's amount rules
// call while a purchase-card or lodging form is filled: the VAT amount of
// the form and the amounts of its amount group.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Computes the VAT of the amount field at the rate of the field tagged "VA2"
// or "VT2" into request field n, with two decimals; 0.00 for a card that is
// no purchase card. Nothing happens when n is below 1 or the form has no
// rate field.
void ComputeVatField(int32_t n);

// The amount group of the current field a and the item field b, in whole
// cents: base (the amount field, or the field of slot 137 when there is
// none), item (field b, with "-" in front when the amount includes the VAT)
// and total (base, plus the item when a comes after the amount field and the
// amount excludes the VAT).
void ShowAmountTotal(int32_t a, int32_t b, std::string& base, std::string& item,
                     std::string& total);

}  // namespace nvx
