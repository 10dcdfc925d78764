// Helpers of the entry screen that the transaction program's field entry
// and the batch transmit call while a request is filled: the VAT amount of
// the form, the amounts of its amount group, the small code tables that a
// field's entry is checked against, and the due test of a recurring payment.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Computes the VAT of the amount field at the rate of the field tagged "VA2"
// or "VT2" into request field n, with two decimals, rounded once (half a
// cent up) from the exact share; 0.00 for a card that is no purchase card.
// Nothing happens when n is below 1 or the form has no rate field.
void ComputeVatField(int32_t n);

// The amount group of the current field a and the item field b, in whole
// cents: base (the amount field, or the field of slot 137 when there is
// none), item (field b, with "-" in front when the amount includes the VAT)
// and total (base, plus the item when a comes after the amount field and the
// amount excludes the VAT).
void ShowAmountTotal(int32_t a, int32_t b, std::string& base, std::string& item,
                     std::string& total);

// The lookup tables of message 505. Records kept per table at load.
inline constexpr int32_t kLookupRecordsKept = 7;
inline constexpr int32_t kLookupLoad = -99;

// mode kLookupLoad loads the code list (slot 119) and the first records of
// each table (slot 118). Any other mode looks up the value of field f in
// the table of the field's tag: mode comes back as the position of that code
// in the code list (0: no table), value as the first key of the table when
// it came in empty, notFound as 1 when a given value is in no record (never
// cleared here), found non-zero when the description was shown in field
// f + 1. work receives the description.
void LookupTable(int32_t& mode, std::string& value, std::string& work, int32_t& found,
                 int32_t& notFound, int32_t f);

// Whether the recurring payment described by request fields n (number of
// payments, 999 without limit), n + 1 (start date), n + 2 (frequency) and
// n + 3 (payments made) falls due today (slot 234): result -1 due, else 0.
void RecurringDue(int32_t n, int32_t& result);

}  // namespace nvx
