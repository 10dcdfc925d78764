// The line-printer primitives of receipts and short printed reports. Every
// receipt line passes through PrintReceiptLine, which sends it to the open
// receipt printer, collects it into ReceiptBlock for a device that shows or
// prints the receipt itself (and for the batch line), or drops it (the
// console of the character-mode edition does not exist here).
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// Longest text of one collected receipt entry.
constexpr int32_t kCollectedLineLimit = 35;
// Width of an amount line's label.
constexpr int32_t kAmountLabelWidth = 18;

// Prints, collects or drops the line and empties it; while the print status
// (slot 544) is 1 or more nothing happens and the line keeps its text.
void PrintReceiptLine(Text& line);
// Opens the printer named in slot 266 (with an optional width after a blank
// in character mode); ok = -1 when it opened, else 0.
void OpenPrinter(int32_t& ok);
// For printer type "0" and flag 0 sends the printer's mode codes.
void PrinterModeCodes(int32_t flag);
// Prints the line unless it is blank, refills it with blanks to the width
// and gives the next column (1 or 10, by slot 540).
void FlushReceiptLine(Text& line, int32_t& column);
// One amount line: the label (message m, or the line when m is 0), dot
// leaders and the amount ending seven characters before the width; the blank
// amount column when the amount is zero or no number.
void PrintAmountLine(const Text& amount, int32_t& message, Text& line);
// Copies the file ProgramDir + name to the printer as it is; error = -1 when
// it does not open or cannot be read (the reason is logged).
void PrintFile(const Text& name, int32_t& error);
// Prints every line of the file at path after the left indent; error = -1
// when it does not open or cannot be read (the reason is logged).
void PrintTextFile(const Text& path, int32_t& error);

// The fill character of amount and signature lines (slot 103).
Text FillChar();

}  // namespace nvx
