/*
 * Decides which record fields are scrambled, and converts them to marked hexadecimal and back.
 * Scramble and Unscramble derive the first key with FirstKey from the record's number and the
 * field number, so both must be given the same pair. The WithKey routines do the chained coding
 * without marker or key derivation, for callers that bring their own seeds.
 */
#include "crypt/stored_field.h"

namespace nvx::storedfield {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

uint8_t DigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An empty text passes, so Unscramble makes no second try for it. The unsigned type keeps bytes
// above 0x7F from comparing as negative.
bool IsPlainText(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

bool IsCardRecordCode(std::string_view code) {
    return !code.empty() && (code[0] == 'C' || code[0] == 'D');
}

namespace {

bool HoldsCardDigits(std::string_view text) {
    size_t run = 0;
    for (char c : text) {
        run = IsDigit(c) ? run + 1 : 0;
        if (run >= kCardDigits) return true;
    }
    return false;
}

}  // namespace

bool ScramblesField(std::string_view code, int n, std::string_view plain) {
    if (!IsCardRecordCode(code) || n < kFirstField || n > kLastField) return false;
    // The length test loses no card number, since 12 digits already exceed 10 characters. The
    // marker test keeps a scrambled value from being scrambled twice.
    if (plain.size() <= kClearUpTo || IsScrambled(plain)) return false;
    return n == 2 || n == 3 || HoldsCardDigits(plain);
}

bool IsScrambled(std::string_view value) { return value.substr(0, kMarker.size()) == kMarker; }

uint8_t FirstKey(std::string_view numberText, int n) {
    // Only the low byte is kept, so the number is summed modulo 256 and a
    // reference of any length cannot overflow.
    uint32_t value = 0;
    for (char c : numberText) {
        if (!IsDigit(c)) break;
        // "300" runs 3, 30, 300 & 0xFF = 44; with n = 2 the key is 44 + 2 + 90 = 136, 0x88.
        value = (value * 10 + static_cast<uint32_t>(c - '0')) & 0xFF;
    }
    return static_cast<uint8_t>(value + static_cast<uint32_t>(n) + kAccountSeed);
}

std::string ScrambleWithKey(std::string_view plain, uint8_t firstKey, uint8_t chainSeed) {
    std::string out;
    out.reserve(plain.size() * 2);
    uint8_t key = firstKey;
    for (unsigned char b : plain) {
        const uint8_t v = static_cast<uint8_t>(b ^ key);
        out.push_back(kHexDigits[v >> 4]);
        out.push_back(kHexDigits[v & 15]);
        // The next key comes from the plain byte, not the scrambled one. With first key 0x88 and
        // chain seed 0x6E, "12" gives 0x31 ^ 0x88 = B9, then key 0x5F and 0x32 ^ 0x5F = 6D.
        key = static_cast<uint8_t>(b ^ chainSeed);
    }
    return out;
}

std::string UnscrambleWithKey(std::string_view digits, uint8_t firstKey, uint8_t chainSeed) {
    std::string out;
    out.reserve(digits.size() / 2 + 1);
    uint8_t key = firstKey;
    for (size_t i = 0; i < digits.size(); i += 2) {
        const uint8_t hi = DigitValue(digits[i]);
        const uint8_t lo = i + 1 < digits.size() ? DigitValue(digits[i + 1]) : 0;
        const uint8_t plain = static_cast<uint8_t>((hi << 4 | lo) ^ key);
        if (plain == 0) break;
        out.push_back(static_cast<char>(plain));
        // Must use the decoded byte, as scrambling did; a wrong first key or a damaged digit
        // therefore alters the bytes after it too.
        key = static_cast<uint8_t>(plain ^ chainSeed);
    }
    return out;
}

std::string Scramble(std::string_view plain, std::string_view numberText, int n) {
    return std::string(kMarker) + ScrambleWithKey(plain, FirstKey(numberText, n), kChainSeed);
}

std::string Unscramble(std::string_view value, std::string_view numberText, int n) {
    if (!IsScrambled(value)) return std::string(value);
    const std::string_view digits = value.substr(kMarker.size());
    std::string plain = UnscrambleWithKey(digits, FirstKey(numberText, n), kChainSeed);
    // A field that reads as plain text was keyed right (a track begins with
    // ";" or "%", a name with a letter); only what does not is tried again.
    if (!IsPlainText(plain)) {
        std::string second = UnscrambleWithKey(digits, kFallbackSeed, kChainSeed);
        // When neither reading is printable, the one from the derived key is returned.
        if (IsPlainText(second)) plain = second;
    }
    return plain;
}

}  // namespace nvx::storedfield
