// The exported boundary of the engine library: one request at a time through
// D32NXProcess, initialisation on the first request, the answer copied back
// into the caller's record. The exports themselves are declared in
// nvxdll32.h; this header gives the rest of the engine what the entry keeps.
#pragma once
#include <cstdint>
#include <string>

#include "nvxdll32.h"

namespace nvx {

// Last error of a failed initialisation.
constexpr uint32_t kInitFailedError = 0xE0000001u;

// Answers of the entry itself.
inline constexpr const char* kAnswerInvalid = "NINVALID";
inline constexpr const char* kAnswerBusy = "NEngine busy";
inline constexpr const char* kAnswerOk = "YOK";
inline constexpr const char* kAnswerBadPort = "NInvalid Serial Port Name";
inline constexpr const char* kAnswerAlreadyInitialised = "YAlready Initialized";
// Answers of "W3" when no port was closed.
inline constexpr const char* kAnswerNoPortOpen = "NNo serial port is open";
inline constexpr const char* kAnswerPortNotClosed = "NThe serial port did not close";
inline constexpr const char* kAnswerNoPortLayer = "NThe serial port layer is not built";

// The serial device that request "W2" named ("\\.\COM12"), and whether one is
// named; the serial port layer opens it while the flag is set.
std::string EntrySerialDeviceName();
bool EntrySerialDeviceNameSet();

// Copies an answer into a record as the caller gets it: into its buffer,
// cut to capacity - 1 and terminated, or into a block the engine allocates
// when the record has no buffer (released with NXSFreeResult).
void CopyAnswer(const std::string& answer, EngineRequest& record);

// Splits a request line into tokens separated by runs of commas and double
// quotes; token k (0-based) of the first limit characters (npos: the whole
// line), or empty.
std::string RequestToken(const std::string& line, int32_t k, size_t limit = 255);

// Whether a serial port name is one that "W2" accepts.
bool ValidSerialPortName(const std::string& name);

}  // namespace nvx
