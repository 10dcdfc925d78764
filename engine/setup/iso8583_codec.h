// The table-driven ISO 8583 codec: definition lines compiled into one
// character per field number, and the field walk that reads, writes and
// converts messages between the working form (printable: digits, hexadecimal
// bitmaps, decimal length prefixes) and the wire form (packed BCD, bitmap
// bytes). Everything here works on byte strings only; the caller supplies the
// character translation, the trace and the log.
//
// The modules build and read a message one field per call. The codec keeps
// where each field of the last message it walked stands, so a call on the
// same message (as the caller holds it, compared byte for byte) finds its
// field without walking the message again, and a write moves the fields
// behind it instead of walking anew.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/text_services.h"

namespace nvx {

// Format values of the variable-length codes; fixed text compiles to its
// length, "n" L to 128 + L, "N" L to 196 + L, anything unusable to 0.
enum IsoFormat : int32_t {
    IsoUndefined = 0,
    IsoEee = -1,  // packed data, 3 ASCII digits counting bytes
    IsoLl = -2,   // text, 2 ASCII digits
    IsoLll = -3,  // text, 3 ASCII digits
    IsoZz = -4,   // packed data, 2 ASCII digits counting bytes
    IsoSs = -5,   // packed data, 3 ASCII digits counting bytes
    IsoZZ = -6,   // packed digits, 1 BCD byte counting digits
    IsoSS = -7,   // packed data, 1 BCD byte counting bytes
    IsoLL = -8,   // text, 1 BCD byte
    IsoLLL = -9,  // text, 2 BCD bytes
};

inline constexpr int32_t kIsoNumericBase = 128;
inline constexpr int32_t kIsoSignedBase = 196;
inline constexpr int32_t kIsoLastField = 128;

// Operations of IsoMessageField besides the field numbers.
inline constexpr int32_t kIsoRegister = 999;
inline constexpr int32_t kIsoToWire = 998;
inline constexpr int32_t kIsoFromWire = 997;

// The format value of one format code (case matters).
int32_t IsoCompileFormatCode(const Text& code);

// Splits one definition line like a request line: comma-separated values,
// each optionally in double quotes; a line that begins with a quote loses it
// and its trailing blanks first.
std::vector<Text> IsoSplitDefinitionLine(const Text& line);

// Appends one definition line (field number and format code) to a compiled
// definition; expected is the next field number the compiled text is at.
void IsoAppendDefinitionLine(Text& compiled, int32_t& expected, int32_t fieldNo, const Text& code);

// Compiles the lines of a definition file.
Text IsoCompileDefinition(const std::vector<Text>& lines);

// The format value of field f in a compiled definition (0 beyond its end).
int32_t IsoFieldFormat(const Text& compiled, int32_t f);

// What the codec needs from its caller. translate(text, flag): flag not 0 is
// outward (towards the host), 0 inward; no function leaves texts unchanged.
// trace(label, data) receives the "Field:" lines; with no function no trace
// line is even built. log(text) receives the refusals of field writes.
struct IsoCodecHooks {
    std::function<Text(const Text&, int32_t)> translate;
    std::function<void(const Text&, const Text&)> trace;
    std::function<void(const Text&)> log;
};

// The most characters a variable field of the kind k can hold in the working
// form for field f under the letter: what its length prefix can count, 99
// for two digits and 999 for three. A count read from a prefix is always a
// plain length.
int32_t IsoVariableCapacity(int32_t k, int32_t f, char letter);

// The count a variable field's value shows in the working form once it has
// been through the wire form and back: packed data is whole bytes there, so
// an odd count of hexadecimal digits comes back one longer.
int32_t IsoRoundTripCount(int32_t k, const Text& value);

// Translation flag of one conversion.
enum class IsoTranslate { None, Outward, Inward };

// The encoding of one field for the working form (packed false) or the wire
// form (packed true); translation only when flag is Outward.
Text IsoEncodeField(const Text& text, int32_t k, IsoTranslate flag, bool packed, int32_t f,
                    char letter, const IsoCodecHooks& hooks);

// One call of the field operation on a compiled definition and a letter:
// 998/997 convert message into value; 0..128 read into value; -1..-128 write
// value into message. An empty compiled definition leaves every field
// undefined. Never reads outside message. A variable field is never written
// with more than its length prefix can carry (the message stays as it was and
// the refusal is logged), and an empty value leaves a variable field out of
// the message, its bitmap bit clear.
// definitionId, when not 0, names the compiled definition for good (no other
// text is ever given the same number): the codec then knows it by that
// number instead of comparing it.
void IsoApplyField(const Text& compiled, char letter, int32_t op, Text& message, Text& value,
                   const IsoCodecHooks& hooks, uint64_t definitionId = 0);

}  // namespace nvx
