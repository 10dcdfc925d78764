#include "masking/card_masking.h"

namespace nvx {

namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

void Blank(std::string& t, size_t from, size_t to) {
    for (size_t i = from; i < to && i < t.size(); ++i) t[i] = '*';
}

// Track data is masked whether or not the account passes the Luhn check: a
// track is card data by its shape.
void MaskTracks(std::string& t) {
    size_t i = 0;
    while (i < t.size()) {
        if (!IsDigitChar(t[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < t.size() && IsDigitChar(t[i])) ++i;
        size_t run = i - start;
        if (run < 12 || run > 19 || i >= t.size() || (t[i] != '=' && t[i] != '^')) continue;
        Blank(t, start + 6, i - 4);
        size_t end = i + 1;
        if (t[i] == '^') {
            // The cardholder name runs to its closing '^' and stays readable.
            size_t nameEnd = t.find('^', end);
            if (nameEnd == std::string::npos) {
                i = end;
                continue;
            }
            end = nameEnd + 1;
        }
        size_t stop = end;
        while (stop < t.size() && t[stop] != '?' && t[stop] != '"' && t[stop] != ',') ++stop;
        Blank(t, end, stop);
        i = stop;
    }
}

void MaskVerificationTags(std::string& t) {
    static const char* const kTags[] = {"<CVV>", "<CVv>", "<CV2>", "<CVC>"};
    for (const char* tag : kTags) {
        const std::string marker = tag;
        size_t p = t.find(marker);
        while (p != std::string::npos) {
            size_t v = p + marker.size();
            size_t e = v;
            while (e < t.size() && t[e] != '<' && t[e] != '"' && t[e] != ',') ++e;
            Blank(t, v, e);
            p = t.find(marker, e);
        }
    }
}

// A message packed in digits (an ISO 8583 message in its printable form)
// carries the account as a two-digit length followed by that many digits,
// inside one long run of digits. A length of 13 to 19 followed by a number
// of a card's first digit (2 to 6) that passes the Luhn check is masked.
// Matches may overlap: a stray one hides a few more digits of a log line,
// and the scan goes on so that it never hides the account from the check.
void MaskPrefixedAccounts(std::string& out, size_t from, size_t to) {
    size_t k = from;
    while (k + 2 < to) {
        const size_t n = static_cast<size_t>((out[k] - '0') * 10 + (out[k + 1] - '0'));
        const size_t start = k + 2;
        if (n >= 13 && n <= 19 && start + n <= to && out[start] >= '2' && out[start] <= '6' &&
            LuhnValid(out.substr(start, n))) {
            Blank(out, start + 6, start + n - 4);
        }
        ++k;
    }
}

void MaskLuhnRuns(std::string& out) {
    size_t i = 0;
    while (i < out.size()) {
        if (!IsDigitChar(out[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < out.size() && IsDigitChar(out[j])) ++j;
        size_t len = j - i;
        if (len >= 13 && len <= 19 && LuhnValid(out.substr(i, len))) {
            Blank(out, i + 6, j - 4);
        } else if (len > 19) {
            MaskPrefixedAccounts(out, i, j);
        }
        i = j;
    }
}

}  // namespace

bool LuhnValid(const std::string& digits) {
    int sum = 0;
    bool dbl = false;
    for (size_t i = digits.size(); i-- > 0;) {
        char c = digits[i];
        if (c < '0' || c > '9') return false;
        int d = c - '0';
        if (dbl) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        dbl = !dbl;
    }
    return !digits.empty() && sum % 10 == 0;
}

std::string MaskCardNumbers(const std::string& text) {
    std::string out = text;
    MaskTracks(out);
    MaskVerificationTags(out);
    MaskLuhnRuns(out);
    return out;
}

}  // namespace nvx
