// The run-time error path. A failed file statement formats the shared error
// text and calls RaiseAppError: "not found" and "access refused" on the
// numbered-file statements come back as the pending run-time error code for
// the caller to take; everything else is fatal and ends the request with
// DLLException, which only the request entry catches.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// The engine's fatal-error exception; it carries nothing, the text has been
// logged and shown as a status text before it is thrown.
struct DLLException {};

// Kinds of RaiseAppError.
constexpr int32_t kAppErrorFatal = 0;  // message in slot 294 (FileErrorText)
constexpr int32_t kAppErrorFile = 9;   // described by the shared error text

// Run-time error codes.
constexpr int32_t kErrNotFound = 76;
constexpr int32_t kErrRefused = 70;
constexpr int32_t kErrFailed = -1;

// Decides between an expected file condition (returns, code 76 or 70
// pending) and a fatal error (logs, shows, throws DLLException).
void RaiseAppError(int32_t kind);

// Formats "I/O error occured. Program File=" + module + " Line=" + line and a
// line feed into the shared error text. The prefix is exactly 32 characters:
// RaiseAppError takes the module name back out from position 33.
void FormatIoErrorText(const std::string& module, int32_t line);
// Formats the I/O error text and raises kind 9 in one step.
void RaiseIoError(const std::string& module, int32_t line);
const std::string& SharedErrorText();
void SetSharedErrorText(const std::string& text);

// The system error number that the last failed file call left (errno values:
// 2 not found, 13 refused, 22 invalid argument). File statements record it
// right after the failing call so that logging in between cannot change it.
void SetFileLayerError(int32_t e);
int32_t FileLayerError();
// Classifies a raw errno as the three conditions the handler distinguishes;
// other values pass through unchanged.
int32_t NormalizeFileError(int32_t e);

// The pending run-time error code; TakeErrorCode reads and clears it.
void SetRuntimeErrorCode(int32_t code);
int32_t TakeErrorCode();
// Looks at the pending code without consuming it (tests and traces only).
int32_t PendingErrorCode();

// Module names of the I/O error texts.
inline constexpr const char* kModuleNxComOpn = "NXCOMOPN";
inline constexpr const char* kModuleNxComSnd = "NXCOMSND";
inline constexpr const char* kModuleNxDosq = "NXDOSQ";
inline constexpr const char* kModuleNxDosq2 = "NXDOSQ2";
inline constexpr const char* kModuleNxOvl3 = "NXOVL3";
inline constexpr const char* kModuleNxTags = "NXTAGS";

}  // namespace nvx
