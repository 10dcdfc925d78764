// The one writer of trace lines: the engine log, the session's trace and the
// file-statement traces. Control bytes are written by name in braces, high
// bytes as two hexadecimal digits, and runs of one control byte as one name
// with a count. The trace switch (slot 276) decides where lines go: 0 off,
// 1 standard output and the debug output, 2 the trace file only, 3 and above
// all of them. Card numbers and the card verification value never reach a
// trace in clear.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

enum TraceMode : int32_t {
    TraceLine = 0,
    TraceLineAndStatus = 1,
    TraceLogLine = 2,
    TraceLogEnd = 3,
};

// Label, data (emptied in modes 0 to 2), mode, row and column (handed back),
// console flag and device flag.
void TraceComText(const std::string& label, std::string& data, int32_t mode, int32_t& row,
                  int32_t& column, int32_t consoleFlag, int32_t deviceFlag);
// A log line with the label and empty data.
void TraceLabelLine(const std::string& label);

// name is the trace file's base ("…DB"): it becomes the current file's name
// ("…DBG"); with keepPrevious the current file is first renamed to "…DBO",
// replacing the one kept before.
void RollDebugFile(std::string& name, int32_t keepPrevious);

// The name of the trace file once it has been opened (empty before).
std::string CommsTraceFileName();

// Masks card numbers and the card verification value of slot 421 in a text
// meant for a trace, a log or a status line, and hides the request's PIN
// block (HideRequestPinBlock).
std::string MaskSensitive(const std::string& text);

// A module that puts a card's account into a record where it runs into other
// digits (a positional record) registers it here, so that every later trace
// and log hides it wherever it stands (the most recent few hundred are kept).
void RememberAccountForMasking(const std::string& account);

// A module that puts secret data into its frame in a form of its own (a PIN
// block in another notation, a key part) registers each piece here while it
// builds the frame: every later trace and log hides it wherever it stands,
// "*" for each character (pieces under 8 characters are not taken; the most
// recent few dozen are kept).
void HideInTraces(const std::string& piece);

// A store's own (private-label) account may be as short as nine digits: no
// card-number rule finds it. Registered here (9 to 19 digits), it is hidden
// wherever it stands, all but its last four digits when it is shorter than
// a bank card's.
void RememberShortAccountForMasking(const std::string& account);

// Hides the PIN block of the request being authorized (request field
// FieldCount + 4, where the card entry on the PIN pad puts it) wherever it
// stands in the text.
std::string HideRequestPinBlock(const std::string& text);

}  // namespace nvx
