// The labelled settlement file of the UK acquirers BMS, LLD, LLC, AMX and
// DNR: a volume label, header labels, one record per stored transaction, a
// summary and a balancing record and trailer labels, each line ended by CR
// LF. The file is written, never sent.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/amount_widths.h"

namespace nvx {

// Operations 5 (open, volume label), 18 (the transaction record) and 19
// (write one record, or the next label or trailer) of the settlement run.
void LabelledSettleFile();

namespace uk {

enum class CardGroup { Standard, Amex, Diners };
CardGroup CardGroupOf(const std::string& section2);

// The date as YYDDD: its year's last two digits and its day of the year.
std::string YearDay(const std::string& date);

// The transaction record of the stored transaction the settlement program
// has loaded: 90 characters, or with its addendum 173 or 380.
std::string LabelledTransactionRecord();

// The amount the cash-back addendum of that transaction carries ("0" for a
// card of payment kind 4), empty when its record has no such addendum.
std::string LabelledCashback();

// The cash-back addendum's amount, at its place in each addendum's layout.
inline constexpr hostrec::AmountField kLabelledCashback{"a", "labelled file cash-back addendum",
                                                        "cash back", 6};
// The amounts the transaction record of the transaction in the slots
// carries in fixed places: its addendum's cash back.
std::vector<hostrec::RecordAmount> LabelledAmounts();

}  // namespace uk
}  // namespace nvx
