/*
 * Prints single receipt lines and masks card numbers for them.
 */
#include "hosts/shared/receipt_lines.h"

#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "txn/receipt_printer.h"

namespace nvx::hostrec {

void ReceiptLine(const std::string& text) {
    Text line = text;
    PrintReceiptLine(line);
}

void CentredLine(const std::string& text) {
    // The centring request has to be stored before the line it applies to is printed.
    ProcStoreNum(-2, CentreRequest);
    ReceiptLine(text);
}

std::string LastFourShown(const std::string& account, char mask) {
    const int32_t n = TextLength(account);
    // Ten digits become six masks and the last four digits.
    return n <= 4 ? account : RepeatChar(n - 4, mask) + RightText(account, 4);
}

}  // namespace nvx::hostrec
