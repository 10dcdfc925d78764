// Seams of the port layer towards what a test cannot have on a pseudo-
// terminal: the modem-status lines (DTR, RTS, carrier detect) and the dial-up
// link that stands in for a modem in TAPI mode.
#pragma once
#include <memory>
#include <string>

namespace nvx {

// Bits as the terminal driver numbers them (TIOCM_DTR, TIOCM_RTS, TIOCM_CAR).
class ModemLines {
public:
    virtual ~ModemLines() = default;
    // Raises the given lines; false with errno set when the device refuses.
    virtual bool RaiseLines(int fd, int bits) = 0;
    // Drops the given lines.
    virtual bool DropLines(int fd, int bits) = 0;
    // Reads the status of all lines into *bits.
    virtual bool ReadLines(int fd, int* bits) = 0;
};

// The lines of the device itself, through the terminal driver.
ModemLines& DeviceModemLines();
// Installs other lines for every port (nullptr puts the device's back).
void SetModemLines(ModemLines* lines);
ModemLines& CurrentModemLines();

// The dial-up link as the port layer uses it in TAPI mode. Handles are file
// descriptors of the connected data line; -1 means no call.
class TapiLinkOps {
public:
    virtual ~TapiLinkOps() = default;
    // Dials the number; true when the call is connected.
    virtual bool Dial(const std::string& number) = 0;
    // The data line of the connected call, -1 when there is none.
    virtual int DataHandle() = 0;
    // Reads what is waiting, at most n bytes, without waiting.
    virtual bool Read(int handle, char* buffer, int n, unsigned* got) = 0;
    // Writes every byte or fails.
    virtual bool WriteAll(int handle, const std::string& text) = 0;
    // Closes the line and hangs up the call.
    virtual void HangupCall() = 0;
    // Keeps the line settings of the configure request.
    virtual void KeepSettings(char parity, int dataBits, int fourth) = 0;
};

// The link module installs its constructor here; without one, TAPI mode has
// no link and opening fails.
using TapiLinkFactory = std::unique_ptr<TapiLinkOps> (*)();
void SetTapiLinkFactory(TapiLinkFactory factory);

}  // namespace nvx
