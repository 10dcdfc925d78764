// The scrambled form of account fields in stored transaction records: "eE"
// followed by upper-case hexadecimal digits, each byte exclusive-or a
// running key. The first key comes from the record's reference number (its
// leading digits) plus the field number plus the account seed; every plain
// byte exclusive-or the chain seed gives the next key. The engine writes and
// reads batch records through these routines, and the graphical program's
// history and batch readers decode through the same ones, so both sides can
// never drift apart. It keeps card numbers out of clear sight in files; it
// is obfuscation, not encryption.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace nvx::storedfield {

inline constexpr std::string_view kMarker = "eE";
// Part of the stored file formats: records written with other values cannot
// be read back. The account seed equals CHexCrypt's kind-1 seed, the chain
// seed its second seed.
inline constexpr uint8_t kAccountSeed = 0x5A;
inline constexpr uint8_t kChainSeed = 0x6E;
// A second try when the first key gives no plain text (the graphical
// program's older writer used it).
inline constexpr uint8_t kFallbackSeed = 0x91;

// Which values of a record are stored scrambled: in card records (codes
// beginning "C" or "D"), fields 2 and 3 longer than kClearUpTo characters,
// and any other of the fields 0 to 20 that holds a run of at least
// kCardDigits digits (a card number, on its own or inside track data), so
// that the account is kept out of clear sight whichever field the form puts
// it in.
inline constexpr int kFirstField = 0;
inline constexpr int kLastField = 20;
inline constexpr size_t kClearUpTo = 10;
inline constexpr size_t kCardDigits = 12;
bool IsCardRecordCode(std::string_view code);
// Whether field n of a record of the code is stored scrambled.
bool ScramblesField(std::string_view code, int n, std::string_view plain);

// Whether the value is in the scrambled form (begins with the marker).
bool IsScrambled(std::string_view value);

// The first key of field n of a record whose reference number is
// numberText: its leading decimal digits (none count 0) plus n plus the
// account seed, kept to one byte.
uint8_t FirstKey(std::string_view numberText, int n);

// Each byte of plain exclusive-or the running key, as hexadecimal digits.
std::string ScrambleWithKey(std::string_view plain, uint8_t firstKey, uint8_t chainSeed);
// Undoes ScrambleWithKey. A character that is no hexadecimal digit counts
// 0, the missing partner of a last odd digit counts 0, and a decoded zero
// byte ends the result.
std::string UnscrambleWithKey(std::string_view digits, uint8_t firstKey, uint8_t chainSeed);

// The marker and the scrambled value.
std::string Scramble(std::string_view plain, std::string_view numberText, int n);
// The plain value of a scrambled one; a value without the marker comes back
// unchanged (records written before accounts were scrambled). A result that
// is not printable text is decoded again with the fallback seed, and that
// result stands when it is.
std::string Unscramble(std::string_view value, std::string_view numberText, int n);

}  // namespace nvx::storedfield
