/*
 * Converts between bytes and hex text, and computes a CRC, a mod-10 check digit and a keyed
 * scramble of a field. The scramble ends in the hex conversion, so its result is twice as long as
 * its input. A CRC over several pieces continues when the same crc variable is passed again.
 */
#include "core/hex_check.h"

namespace nvx {

Text HexToText(const Text& t, int32_t n) {
    if (n <= 0) return "";
    if (n % 2 != 0) ++n;
    // Pads on the left and keeps the last n digits: "ABC" with n = 3, raised to 4, becomes "0ABC",
    // giving bytes 0A and BC.
    Text digits = RightText(RepeatChar(n, '0') + TrimRightText(TrimLeftText(t)), n);
    Text out;
    out.reserve(static_cast<size_t>(n / 2));
    for (int32_t i = 1; i <= n; i += 2)
        out.push_back(static_cast<char>(HexToNum(MidText(digits, i, 2)) & 0xFF));
    return out;
}

Text TextToHex(const Text& t) {
    static const char kDigits[] = "0123456789ABCDEF";
    Text out;
    out.reserve(t.size() * 2);
    for (unsigned char c : t) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

int32_t HexToNum(const Text& t) { return TextToNum("&H0" + t); }

int32_t Crc16Text8005(const Text& t, int32_t& crc) {
    // Unsigned arithmetic: the running value is not cut to 16 bits, and its
    // higher bits must wrap rather than overflow.
    uint32_t c = static_cast<uint32_t>(crc);
    for (unsigned char b : t) {
        uint32_t x = ((c >> 8) ^ b) << 8;
        uint32_t a = 0;
        for (int step = 0; step < 8; ++step) {
            if ((x ^ a) & 0x8000u)
                a = (a << 1) ^ 0x8005u;
            else
                a <<= 1;
            x <<= 1;
        }
        c = (c << 8) ^ a;
    }
    crc = static_cast<int32_t>(c);
    return crc;
}

Text Mod10CheckDigit(const Text& t) {
    int32_t sum = 0;
    int32_t weight = 2;
    for (unsigned char c : t) {
        int32_t digit = (c >= '0' && c <= '9') ? c - '0' : 0;
        int32_t product = digit * weight;
        sum += product >= 10 ? 1 + product % 10 : product;
        weight = weight == 2 ? 1 : 2;
    }
    // The outer % 10 keeps a sum ending in 0 at one digit: "59" gives 1 + 9 = 10, hence "0".
    return Text(1, static_cast<char>('0' + (10 - sum % 10) % 10));
}

Text ScrambleField(int32_t k, const Text& t) {
    uint8_t key = scramble::FirstKey(k);
    Text mixed;
    mixed.reserve(t.size());
    for (unsigned char b : t) {
        mixed.push_back(static_cast<char>(b ^ key));
        // The next key comes from the unscrambled byte, so decoding must go from left to right.
        key = scramble::NextKey(b);
    }
    return TextToHex(mixed);
}

}  // namespace nvx
