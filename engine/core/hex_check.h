// Hexadecimal texts, the file-transfer CRC, the mod-10 check digit and the
// scrambler that keeps account numbers out of clear text in stored records.
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// The bytes that the digit pairs encode: the trimmed text right-aligned in n
// digits ("0" on the left, odd n rounded up; a longer text keeps its last n
// digits). A pair that is not hexadecimal gives the value of its leading
// hexadecimal digits.
Text HexToText(const Text& t, int32_t n);
// Each byte as two upper-case hexadecimal digits.
Text TextToHex(const Text& t);
// The value of a hexadecimal text (either case), read by the TextToNum rules.
int32_t HexToNum(const Text& t);
// CRC-16 with polynomial 0x8005, most significant bit first, no reflection;
// the running value's low 16 bits are the CRC.
int32_t Crc16Text8005(const Text& t, int32_t& crc);
// Check digit with weights 2, 1, 2, ... from the first character (the Luhn
// digit for a payload of odd length); non-digits count 0.
Text Mod10CheckDigit(const Text& t);
// Each byte exclusive-or a running key, as two upper-case hexadecimal digits.
Text ScrambleField(int32_t k, const Text& t);

// The key schedule that ScrambleField and UnscrambleText share. The values
// are part of the stored file formats: stored records, and line 1 of the
// settings file written by the graphical program's CHexCrypt, can only be
// read back with exactly these values.
namespace scramble {
// Added to the number k to give the first key of an account field; the same
// value as the first seed of CHexCrypt kind 1, whose seeded operations read
// such fields in the graphical program.
inline constexpr uint8_t kAccountSeed = 0x5A;
// The first key for k = 0, the whole-line form in which the graphical
// program writes line 1 of the settings file (CHexCrypt kind 2).
inline constexpr uint8_t kLineSeed = 0xA7;
// Exclusive-or'ed with each plain byte to give the next key (CHexCrypt's
// second seed, common to all its kinds).
inline constexpr uint8_t kChainSeed = 0x6E;

inline uint8_t FirstKey(int32_t k) {
    if (k == 0) return kLineSeed;
    return static_cast<uint8_t>(static_cast<uint32_t>(k) + kAccountSeed);
}
inline uint8_t NextKey(uint8_t plain) { return static_cast<uint8_t>(plain ^ kChainSeed); }
}  // namespace scramble

}  // namespace nvx
