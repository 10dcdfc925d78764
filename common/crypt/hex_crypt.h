// CHexCrypt turns a text into upper-case hexadecimal through a chained
// exclusive-or with one-byte seeds, and back. It keeps values out of clear
// sight in files (line 1 of the settings file, scrambled columns of the
// installment file); it is obfuscation, not encryption.
#pragma once
#include <cstdint>
#include <string>

#include "crypt/stored_field.h"

namespace nvx {

// The seeds are part of the file formats: files written with other values
// cannot be read back. The engine's field scrambler uses the kind-1, kind-2
// and chain seeds in its own key schedule, and must stay equal to these.
namespace hexcrypt {
inline constexpr uint8_t kSeedKind1 = 0x5A;
inline constexpr uint8_t kSeedKind2 = 0xA7;
inline constexpr uint8_t kSeedKind3 = 0x3C;
inline constexpr uint8_t kSeedKind4 = 0xC9;
// Fed into the chain after every byte; the same for every kind.
inline constexpr uint8_t kChainSeed = 0x6E;
// Second try of DecodeWithSeed when the first gives no leading digit.
inline constexpr uint8_t kFallbackSeed = 0x91;
static_assert(kSeedKind1 == storedfield::kAccountSeed && kChainSeed == storedfield::kChainSeed &&
                  kFallbackSeed == storedfield::kFallbackSeed,
              "the seeded operations read the engine's stored account fields");
}  // namespace hexcrypt

class CHexCrypt {
  public:
    // Kind 2.
    CHexCrypt();
    // Kinds 1, 3 and 4; any other number gives kind 2.
    explicit CHexCrypt(int kind);
    CHexCrypt(int firstSeed, int secondSeed);
    CHexCrypt(const CHexCrypt&) = default;
    CHexCrypt& operator=(const CHexCrypt&) = default;
    ~CHexCrypt() = default;

    void SetSeeds(int firstSeed, int secondSeed);

    // With apply clear, a copy of the text. Otherwise the text scrambled,
    // two upper-case digits per byte, with the kind's marker in front
    // ("eE" kind 1, "X" kind 3, none for kinds 2 and 4 or without a kind).
    std::string Encode(bool apply, const std::string& text) const;
    // With apply clear, a copy. Otherwise kinds 2 and 4 decode the whole
    // text, kind 3 what follows a leading "X", kind 1 and an object without a
    // kind return the text unchanged. A character that is no hexadecimal
    // digit, and the missing partner of a last odd digit, count 0; a decoded
    // zero byte ends the result.
    std::string Decode(bool apply, const std::string& text) const;
    // 1 when the text (2 characters or more) begins the way the kind's
    // scrambled output begins, else 0.
    int IsEncoded(const std::string& text) const;

    // The first seed becomes (leading digits of numberText + n + the kind-1
    // seed) kept to one byte, and stays for later calls; then the text is
    // scrambled with "eE" in front.
    std::string EncodeWithSeed(bool apply, const std::string& text, int n,
                               const std::string& numberText);
    // Derives the first seed as above and decodes what follows a leading
    // "eE" (or the whole text); a non-empty result that does not begin with a
    // digit is decoded again with the fallback seed, and that result stands.
    std::string DecodeWithSeed(bool apply, const std::string& text, int n,
                               const std::string& numberText);

    // 6 to 19 decimal digits, reversed and shifted position by position into
    // letters of the same count; anything else gives an empty text.
    std::string EncodeAccount(const std::string& text) const;
    // Undoes EncodeAccount; an empty text or a length outside 6..19 gives an
    // empty text (the characters are not tested).
    std::string DecodeAccount(const std::string& text) const;

    int FirstSeed() const { return first_; }
    int SecondSeed() const { return second_; }
    // 1 to 4, or 0 when the first seed is no kind's seed.
    int Kind() const;

  private:
    std::string Scramble(const std::string& text) const;
    std::string Unscramble(const std::string& text) const;
    void DeriveSeed(int n, const std::string& numberText);

    uint8_t first_;
    uint8_t second_;
};

}  // namespace nvx
