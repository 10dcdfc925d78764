// The body of the general receipt of the current transaction: heading, date
// and time, transaction name, outcome banner, masked account, reference,
// amounts and total, the host's response, the processor's receipt text, the
// commercial-card lines, the signature area and the trailer.
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// Services of other parts of the engine that receipts use. The programs that
// own them install them at start; until then a receipt does without: the
// bank message stays the answer text the request already holds, no
// address-verification text is added, the swipe data is read from the
// expiry field as it stands and no auxiliary device is served.
struct ReceiptServices {
    // BankMessage: answer text out, approval flag in/out, PS2000 text in/out.
    void (*bankMessage)(Text& answer, int32_t& approval, Text& message) = nullptr;
    // AVSResultText: appends the address-verification result to the text.
    void (*avsResultText)(Text& text) = nullptr;
    // ParseSwipe: text in/out, mode in/out (the receipt uses mode -2).
    void (*parseSwipe)(Text& text, int32_t& mode) = nullptr;
    // SerDevIO: operation, status in/out, text.
    void (*serDevIO)(int32_t operation, int32_t& status, const Text& text) = nullptr;
};
void SetReceiptServices(const ReceiptServices& services);
const ReceiptServices& GetReceiptServices();

// Prints the receipt body through PrintReceiptLine. Kind "Q" (slot 101)
// prints the first part only; the next run then prints the second part.
void BuildReceipt();

// The account as the receipt shows it: every character but the last four
// is "*".
Text MaskedAccount(const Text& account);

}  // namespace nvx
