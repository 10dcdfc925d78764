// The ISO 8583 message builder and parser of the engine's ISO host modules:
// one call per field, on the definition registered for a merchant index.
#pragma once
#include <cstdint>
#include <string>

#include "setup/iso8583_codec.h"

namespace nvx {

// index 0..11 selects the definition letter; op 999 registers the letter in
// value, 998 and 997 convert message into value (working form to wire form
// and back), 0 reads the message type, 1..128 read a field into value, -1
// writes the message type and -2..-128 write a field from value.
void IsoMessageField(int32_t index, int32_t op, std::string& message, std::string& value);

// The compiled definition of a letter, empty when it has none (for tests and
// diagnostics).
std::string IsoCompiledDefinition(const std::string& letter);

// The format value of field f in the definition that index 0..11 uses (0
// when the field is undefined or the index has no definition).
int32_t IsoDefinedFormat(int32_t index, int32_t f);

// The letters registered for the indexes 0..11 (blanks where none is).
std::string IsoLetterTable();

// Puts the currency text of a currency code (978, 280, 840 or three letters)
// into slot 253 and over the start of the amount messages 440 and 441.
void SetCurrencySymbol(const std::string& code);

}  // namespace nvx
