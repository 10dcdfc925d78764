// The session's port: opened and set up for the device type, read a byte
// at a time without waiting, written whole. Failures leave their reason in
// the calling thread's last-error value.
#pragma once
#include <termios.h>

namespace nvxapi {

// Reasons the internal steps report through the last-error value.
enum Reason : unsigned {
    kReasonFailed = 1,
    kReasonAccessDenied = 5,
    kReasonBadDeviceType = 66,
    kReasonAlreadyAssigned = 85,
    kReasonNoAnswer = 1053,
    kReasonCancelled = 1223,
    kReasonKeyRefused = 1456,
    kReasonBadOption = 1815,
};

// The pad's line: 1200 baud, 7 data bits, even parity that the driver
// checks, one stop bit, neither hardware nor XON/XOFF flow control; other
// settings stay.
void ForcePadLine(termios& t);

// Handle (> 0) or -1. A name beginning "COM" (any case) is set up: type 1
// forced to 1200 baud, 7 data bits, even parity checked, one stop bit, DTR
// and RTS on, no flow control; other types keep the port's own line
// settings. Other names are opened and left as they are.
int OpenDevicePort(const char* port, int deviceType);
void CloseDevicePort(int handle);
// Bytes read: 0 when nothing waits, -1 on an error.
int ReadDevicePort(int handle, char* buffer, int n);
// Discards what was received and not yet read.
void FlushDevicePort(int handle);
// True only when all n bytes were written.
bool WriteDevicePort(int handle, const char* buffer, int n);

}  // namespace nvxapi
