// The lines of a receipt that a host module prints itself (the Polish and
// UK card hosts print their own cardholder receipts), each through the
// receipt printer as the engine's own receipt lines go.
#pragma once
#include <string>

namespace nvx::hostrec {

// Prints one line of the receipt.
void ReceiptLine(const std::string& text);

// Prints one line of the receipt centred.
void CentredLine(const std::string& text);

// The card number with all but its last four digits replaced by mask: the
// receipt leaves the shop with the cardholder. A number of four digits or
// fewer is shown as it is.
std::string LastFourShown(const std::string& account, char mask);

}  // namespace nvx::hostrec
