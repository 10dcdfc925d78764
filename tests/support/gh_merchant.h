// The merchant of the tests of ISO 8583 modules G and H: its setup items,
// the demonstration's first two entries made merchants of processor "^"
// (the card host of tests/peers), and the domestic debit card whose small
// sales the module approves without the host.
#pragma once
#include <string>

#include "support/settings_lines.h"

namespace test::gh {

// G's setup items of the merchant (section 2), with no floor limit of the
// merchant's own.
inline const std::string kSetupG = std::string("1234567890") + "123" + "45" + "ABCDE" + "00000" +
                                   "XX" + "978" + "ABCDE" + "5411" + "N" + "G";

// H's setup items, the floor limit of its own ("00000": none) in the five
// characters before the letter.
inline std::string SetupH(const std::string& floor) {
    return std::string("1234567890") + "280" + "45" + "ABCDE" + "00000" + "XX" + "978" + "ABCDE" +
           "5411" + floor + "H";
}

// The settings' VISA and MASTERCARD entries (lines 3 and 4) made merchants
// of processor "^" with the setup items given.
inline void UseMerchants(const std::string& settingsFile, const std::string& setup) {
    for (int line : {3, 4})
        ReplaceLine(settingsFile, line,
                    std::string(line == 3 ? R"("VISA")" : R"("MASTERCARD")") +
                        R"(,"","0","","","0","","","0","","","0","","","","^","^",")" +
                        (line == 3 ? "VISA" : "MASTERCARD") + R"(~TERM0001MERCHANT0000001",")" +
                        setup + R"(","","","")");
}

// A domestic debit card of a range that approves up to 50.00 without the
// host (its tracks as the reader gives them, kept in the expiry field), and
// its sale's request line.
inline const std::string kDebitSwipe =
    "2512%B5612000000000009^MUSTER/HANS^25121011234567890?;5612000000000009=25121011234567890?";
inline std::string OfflineSaleLine(const std::string& amount) {
    return "\"C1\",\"5612000000000009\",\"" + kDebitSwipe + "\",\"" + amount + "\"";
}

}  // namespace test::gh
