// The Hayes modem behind a line device: its settings from the device
// configuration text, the serial device it sits on, and the command dialogue.
#pragma once
#include <atomic>
#include <string>
#include <vector>

namespace nvxtapi {

struct ModemSettings {
    std::string device;  // path or COMn
    int baud = 9600;
    std::string init = "ATE0V1";  // no echo, results in words
    int commandMs = 5000;         // answer to one command
    int answerMs = 60000;         // the far end picking up
    int guardMs = 1000;           // the modem's guard time of "+++" (S12 x 20 ms)
};

// Reads the device configuration text; unknown or malformed lines are
// skipped, numbers outside sane bounds keep the default.
ModemSettings ParseDeviceConfig(const std::string& text);

// COMn is $NVX_COMn when set and not empty, else /dev/ttyS(n-1); a name with
// a "/" is a path; any other name is looked for in /dev.
std::string DevicePathOf(const std::string& name);

// Opens the device raw, non-blocking, locked against a second user. -1 with
// errno set on failure.
int OpenModemDevice(const std::string& path, int baud);
// Drops DTR (where the device has modem lines) and closes.
void CloseModemDevice(int fd);

// Writes every byte within the time limit; false on error, time-out or cancel.
bool WriteModem(int fd, const std::string& text, int limitMs, const std::atomic<bool>* cancel);

// Reads the next non-empty line the modem sends (a line ends at LF; CR is
// dropped), at most 256 characters kept. Reads byte by byte so that nothing
// after the line is taken from the data that follows. False on time-out,
// cancel or a read error.
bool ReadModemLine(int fd, int limitMs, const std::atomic<bool>* cancel, std::string* line);

// Sends a command (CR appended) and waits for a final result; the echo of
// the command, if the modem echoes, is skipped. Returns the result line, or
// an empty text when none came.
std::string ModemCommand(int fd, const std::string& command, int limitMs,
                         const std::atomic<bool>* cancel);

// Sleeps in slices, ending early on cancel; false when cancelled.
bool SleepUnlessCancelled(int ms, const std::atomic<bool>* cancel);

// Characters a dial string may hold: digits, "*#,;@!", the dial modifiers
// T, P, W and A to D, and the blanks, dashes and brackets modems skip. Anything else (a CR in
// particular, which would end the command and start another) refuses the number.
bool DialableAddress(const std::string& address);

}  // namespace nvxtapi
