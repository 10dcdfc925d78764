#include "core/field_unscrambler.h"

#include "core/hex_check.h"

namespace nvx {

namespace {

// One digit on its own, as the graphical program's decoder reads it, so that
// both sides give the same bytes even for a damaged text.
uint8_t DigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
}

}  // namespace

Text UnscrambleText(int32_t k, const Text& t) {
    if (t.empty() || t[0] == '"' || t.find(',') != Text::npos) return t;
    uint8_t key = scramble::FirstKey(k);
    Text out;
    out.reserve(t.size() / 2);
    for (size_t i = 0; i + 1 < t.size(); i += 2) {
        uint8_t v = static_cast<uint8_t>(DigitValue(t[i]) << 4 | DigitValue(t[i + 1]));
        uint8_t plain = static_cast<uint8_t>(v ^ key);
        out.push_back(static_cast<char>(plain));
        key = scramble::NextKey(plain);
    }
    return out;
}

}  // namespace nvx
