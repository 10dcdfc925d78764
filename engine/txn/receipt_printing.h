// The receipt of the current transaction after the host has answered: the
// printer (or a receipt file) is opened, each copy gets the installation's
// header text, the tags file, the bank message and the body (the processor
// module's own or the general one), and the closing text ends the receipt.
#pragma once

namespace nvx {

// Results: the receipt on the printer or in the answer file; AnswerText =
// the bank message; in receipt mode 2 the receipt's text in ReceiptText.
void PrintReceipt();

}  // namespace nvx
