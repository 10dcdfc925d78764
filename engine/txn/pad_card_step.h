// The checks after a transaction's items that lead to the customer's part on
// the PIN pad: the total of the form's amounts (the amount the customer is
// shown and confirms) and whether the card is taken on the pad.
#pragma once
#include <string>

namespace nvx {

// Adds the form's amounts (and the debit fee for debit codes other than
// "DB"); a debit form keeps the total as the request field after its last
// field, and the total is shown as status text.
void FormAmountTotal();

// Whether the customer gives the card of the current request (code) on the
// PIN pad: debit and benefit codes that read the card, and the industries
// that take entries on the pad when a pad is configured.
bool CardTakenOnPad(const std::string& code);

}  // namespace nvx
