// Serial devices on the terminal driver, as both libraries use them: a COMn
// name mapped to a device, an exclusive open in raw mode, the line settings
// read from the "baud=… parity=… data=… stop=…" text, reads that return at
// once with what is waiting, writes that deliver every byte, and the modem
// lines. The engine's port layer and the PIN-pad library each keep their own
// port tables on top of this.
#pragma once
#include <termios.h>

#include <string>

namespace platform::serial {

// Device path of COMn: $NVX_COMn when set and not empty, else /dev/ttyS(n-1).
std::string ComDevicePath(int n);
// "COMn" (any case, n of one to three digits) goes through ComDevicePath, a
// name holding "/" is a path, any other name is looked for under /dev.
std::string DevicePathFor(const std::string& name);

// "baud=%d parity=%c data=%d stop=1": 8 data bits for parity N (either
// case), else 7; the parity letter is kept as given.
std::string SettingsText(int baud, char parity);
// Applies such a text to the line settings; false (t unchanged) when it
// names a speed, parity, size or stop count the driver does not know.
bool SettingsFromText(const std::string& text, termios& t);
// B0 for a speed the driver does not offer.
speed_t BaudToSpeed(int baud);

// Applies line settings now. A device that refuses a 7-bit or parity
// character format (a pseudo-terminal does) is run in 8 bits without
// parity instead, and *fellBack says so; every other refusal is false with
// errno set.
bool ApplyLine(int fd, termios t, bool* fellBack = nullptr);

// Raw bytes, reads that never wait, carrier not needed.
void MakeRaw(termios& t);

// Opens a terminal device for this process alone (TIOCEXCL and flock),
// non-blocking and in raw mode. -1 with errno set on failure; EBUSY when
// another holder has it.
int OpenExclusive(const std::string& path);
// Gives up exclusive use and closes.
void CloseDevice(int fd);

// Reads what is waiting, at most count bytes, without waiting: true with
// *got set (0 when nothing waits); false on an error of the device.
bool ReadWaiting(int fd, char* buffer, int count, unsigned* got);
// Writes every byte; a full driver queue is waited out for a bounded time.
// False with errno set when the device fails or stays full.
bool WriteAll(int fd, const char* buffer, int count, unsigned* written);

// Modem-status lines (TIOCM_DTR, TIOCM_RTS, TIOCM_CAR bits).
bool RaiseLines(int fd, int bits);
bool DropLines(int fd, int bits);
bool ReadLines(int fd, int* bits);

// Discards what has been received and not read.
bool FlushReceived(int fd);

// Waits, at most limitMs milliseconds, until every byte written has left
// the device (its driver queue and, where the driver tells, its
// transmitter), so that what was written last reaches the far end before the
// line is dropped. A line that has not drained by then (held by flow
// control) has the rest discarded, so that closing it cannot hang; false
// says so.
bool DrainOutput(int fd, int limitMs);

}  // namespace platform::serial
