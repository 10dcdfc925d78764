/*
 * Masks digit runs that have a card number's length and pass the Luhn check, leaving other digits
 * readable.
 */
#include "core/card_masking.h"

namespace nvx {

bool LuhnValid(const std::string& digits) {
    int sum = 0;
    bool dbl = false;
    for (size_t i = digits.size(); i-- > 0;) {
        char c = digits[i];
        if (c < '0' || c > '9') return false;
        int d = c - '0';
        if (dbl) {
            d *= 2;
            // Same as adding the two digits: 7 doubles to 14, counted as 5.
            if (d > 9) d -= 9;
        }
        sum += d;
        dbl = !dbl;
    }
    return !digits.empty() && sum % 10 == 0;
}

std::string MaskCardNumbers(const std::string& text) {
    std::string out = text;
    size_t i = 0;
    while (i < out.size()) {
        if (out[i] < '0' || out[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < out.size() && out[j] >= '0' && out[j] <= '9') ++j;
        size_t len = j - i;
        if (len >= 13 && len <= 19 && LuhnValid(out.substr(i, len))) {
            // Keeps the first six and last four digits; sixteen digits get six stars.
            for (size_t k = i + 6; k < j - 4; ++k) out[k] = '*';
        }
        i = j;
    }
    return out;
}

}  // namespace nvx
