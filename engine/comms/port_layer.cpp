// The port table and its operations: one active port, serial devices on the
// terminal driver, and the same operations sent to the TCP transport or the
// dial-up link when their switches say so.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "comms/port_internal.h"
#include "core/engine_reset.h"
#include "core/program_entries.h"
#include "core/text_services.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/serial.h"
#include "platform/socket_wait.h"

namespace nvx {
namespace {

// A PC timer tick, about 54.9 ms, rounded up. closecom leaves this much time between dropping the
// lines and closing the device.
constexpr int kOneTickMs = 55;
// The longest the closing bytes are given to leave a serial line before it is
// dropped: a full queue of a few hundred characters at 1200 baud.
constexpr int kDrainLimitMs = 2000;

// One row of the port table. The descriptor is a device of its own or the handle lent by the TAPI
// link, while a TCP connection is marked by the flag alone and keeps no descriptor here.
struct PortEntry {
    int fd = -1;          // open device or TAPI data line; -1 closed
    bool tcp = false;     // the TCP link's marker
    std::string name;     // as logged
    int carrier = 0;
    char lookAhead = 0;
    // Says that input is waiting. In TAPI mode it is also set without a character in lookAhead, to
    // make ComInputEmpty report a reply that cominput_str will make up.
    bool lookAheadValid = false;
};

// What the port operations share. They work on the active entry, and tcpLinkActive and tapiMode
// decide whether a call goes to the TCP transport, the dial-up link or the serial driver.
struct PortLayerState {
    PortEntry ports[kPortCount];
    int active = 0;
    bool tapiMode = false;
    bool tcpLinkActive = false;
    bool deviceNameSet = false;
    std::string deviceName;
    std::unique_ptr<TapiLinkOps> tapi;
    // Result of a TAPI dial that has not been read yet: 0 for none, 1 to 5 for the digits 5, 6, 7,
    // 8 and 4 of a modem's numeric results.
    int tapiOutcome = 0;
    bool atPending = false;
    // Which half of the made-up answer to an AT command comes next: a carriage return here means
    // that the "0" is still to be given.
    char atReplyChar = '\r';
    bool tapiNotConnected = true;
    ModemLines* lines = nullptr;
    TapiLinkFactory tapiFactory = nullptr;
    // Closes the serial devices and puts the whole state back to its defaults, including the
    // factory and the modem lines. With a TAPI link the descriptors belong to the link, which goes
    // away in the assignment, so they are not closed here.
    void reset() {
        for (auto& p : ports) {
            if (p.fd >= 0 && !tapi) ::close(p.fd);
        }
        *this = PortLayerState{};
    }
};

// Built at first use, so registrations that run before main can reach it in whatever order they
// come.
PortLayerState& State() {
    static PortLayerState s;
    return s;
}

void ResetPortLayer() { State().reset(); }
NVX_REGISTER_RESET(ResetPortLayer);

// The active entry, or nullptr when the active port is outside the table.
PortEntry* Active() {
    auto& s = State();
    if (s.active < 0 || s.active >= kPortCount) return nullptr;
    return &s.ports[s.active];
}

// The format has to take exactly one int; a result longer than 255 characters is cut.
std::string Fmt(const char* format, int a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

class TerminalModemLines : public ModemLines {
public:
    bool RaiseLines(int fd, int bits) override { return platform::serial::RaiseLines(fd, bits); }
    bool DropLines(int fd, int bits) override { return platform::serial::DropLines(fd, bits); }
    bool ReadLines(int fd, int* bits) override { return platform::serial::ReadLines(fd, bits); }
};

}  // namespace

// The settings text read back into the driver's terms, the way the old
// device-control builder read it; false when the text does not make sense.
bool SettingsFromText(const std::string& text, termios& t) { return platform::serial::SettingsFromText(text, t); }

namespace {

using platform::serial::CloseDevice;
using platform::serial::DevicePathFor;
using platform::serial::MakeRaw;
using platform::serial::OpenExclusive;

// A device name that was set wins over the I/O base, until ClearSerialDeviceName.
std::string NameForOpen(int ioBase) {
    auto& s = State();
    return s.deviceNameSet ? s.deviceName : PortNameForIoBase(ioBase);
}

// Makes the link at first need and again after DeleteTapiLink. Gives nullptr when no factory has
// been set, so callers have to test the result.
TapiLinkOps* EnsureTapiLink() {
    auto& s = State();
    if (!s.tapi && s.tapiFactory) s.tapi = s.tapiFactory();
    return s.tapi.get();
}

int SystemRead(PortEntry& e, char* buffer, int count, unsigned* got) {
    return platform::serial::ReadWaiting(e.fd, buffer, count, got) ? 1 : 0;
}

int SystemWrite(int fd, const char* buffer, int count, unsigned* written) {
    const bool ok = platform::serial::WriteAll(fd, buffer, count, written);
    // What went out starts a new wait for the peer's answer.
    if (*written > 0) platform::NoteWritten(fd, buffer, *written);
    return ok ? 1 : 0;
}

}  // namespace

// ---- seams ---------------------------------------------------------------------

ModemLines& DeviceModemLines() {
    static TerminalModemLines lines;
    return lines;
}
// The lines are not owned and must outlive their use; nullptr brings back the device's own.
void SetModemLines(ModemLines* lines) { State().lines = lines; }
ModemLines& CurrentModemLines() { return State().lines ? *State().lines : DeviceModemLines(); }
void SetTapiLinkFactory(TapiLinkFactory factory) { State().tapiFactory = factory; }

// ---- switches and names ---------------------------------------------------------

int SetActivePort(int& port) {
    auto& s = State();
    // Stored even when it lies outside the table; Active() then gives nullptr and the operations
    // refuse to work.
    s.active = port;
    // Reading and writing follow the port made active: a serial device
    // selected while a TCP link is up is its own port, and the link is the
    // link again when its port is selected. A closed port changes nothing
    // until it is opened.
    if (PortEntry* e = Active(); e && (e->tcp || e->fd >= 0)) s.tcpLinkActive = e->tcp;
    return port;
}
int ActivePortNumber() { return State().active; }
// Can switch the mode on but not off: passing false changes nothing, and a reset clears it.
void SetTapiMode(bool on) { State().tapiMode = State().tapiMode || on; }
bool TapiMode() { return State().tapiMode; }
void SetTcpLinkActive(bool on) { State().tcpLinkActive = on; }
bool TcpLinkActive() { return State().tcpLinkActive; }

void SetSerialDeviceName(const std::string& name) {
    State().deviceName = name;
    State().deviceNameSet = true;
}
void ClearSerialDeviceName() { State().deviceNameSet = false; }
bool SerialDeviceNameSet() { return State().deviceNameSet; }

std::string ComDevicePath(int n) { return platform::serial::ComDevicePath(n); }

std::string PortNameForIoBase(int ioBase) {
    // A port setting read in its link form keeps the port's own number where
    // the I/O form has an address (all of them 744 and above): "COM2" in the
    // settings is COM2, never the first port.
    if (ioBase >= 1 && ioBase < 256) return "COM" + std::to_string(ioBase);
    // An address not listed, the usual 1016 of COM1 among them, ends at COM1.
    switch (ioBase) {
        case 760: return "COM2";
        case 1000: return "COM3";
        case 744: return "COM4";
        case 1280: return "COM5";
        case 1536: return "COM6";
        case 1792: return "COM7";
        case 2048: return "COM8";
        case 2304: return "COM9";
        default: return "COM1";
    }
}

std::string PortSettingsText(int baud, char parity) { return platform::serial::SettingsText(baud, parity); }

void SetTapiOutcome(int outcome) { State().tapiOutcome = outcome; }
void SetTapiNotConnected(bool on) { State().tapiNotConnected = on; }
void DeleteTapiLink() { State().tapi.reset(); }
// A TCP entry counts as open although it holds no descriptor.
bool PortIsOpen() {
    PortEntry* e = Active();
    return e && (e->fd >= 0 || e->tcp);
}
std::string ActivePortName() {
    PortEntry* e = Active();
    return e ? e->name : std::string();
}

// ---- operations -------------------------------------------------------------------

void opencomx(int& ioBase) {
    auto& s = State();
    PortEntry* e = Active();
    if (!e) {
        SetLinkErrorCode(-1);
        return;
    }
    // No device is opened in this mode; the entry gets its descriptor when comprint dials.
    if (s.tapiMode) {
        SetLinkErrorCode(EnsureTapiLink() ? 0 : -1);
        return;
    }
    std::string name = NameForOpen(ioBase);
    LinkLog("opencomx() : Opening " + name);
    if (e->fd >= 0) CloseDevice(e->fd);
    e->fd = OpenExclusive(DevicePathFor(name));
    e->name = name;
    e->tcp = false;
    if (e->fd < 0) {
        LinkLog("opencomx() : Error opeining port " + name + ".\nGetLastError = " + std::to_string(errno));
        platform::SetLastErrorValue(static_cast<uint32_t>(errno));
        SetLinkErrorCode(-1);
        return;
    }
    SetLinkErrorCode(0);
    // DTR and RTS go up as soon as the device is open, so that a modem sees the terminal ready
    // before the line is set.
    int on = 1;
    dtr(on);
    e->carrier = 0;
    // A character kept from the earlier use of this entry must not turn up as input of the new
    // one.
    e->lookAheadValid = false;
}

// Turns the settings into text, reads that text back into a termios copy and applies it to the
// open device. In TAPI mode the values are just kept by the link.
void setcom(const ComSettings& settings) {
    auto& s = State();
    PortEntry* e = Active();
    char parity = settings.parity.empty() ? 'N' : settings.parity[0];
    std::string text = PortSettingsText(settings.baud, parity);
    if (!e) {
        SetLinkErrorCode(-1);
        return;
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, "setcom() : id %d port:%s %s", e->fd, e->name.c_str(), text.c_str());
    LinkLog(buf);
    if (s.tapiMode) {
        // Data bits follow from the parity: 8 with N in either case, otherwise 7.
        if (TapiLinkOps* link = EnsureTapiLink())
            link->KeepSettings(parity, UpperText(std::string(1, parity)) == "N" ? 8 : 7, settings.fourth);
        SetLinkErrorCode(0);
        return;
    }
    // Shared by the failures below; the number after it tells them apart: EBADF for a closed port,
    // EINVAL for settings not understood, otherwise the error of the system call.
    const std::string failure = "setcom() : Unable to set timeouts.\nGetLastError() = ";
    termios t{};
    if (e->fd < 0 || ::tcgetattr(e->fd, &t) != 0) {
        LinkLog(failure + std::to_string(e->fd < 0 ? EBADF : errno));
        SetLinkErrorCode(-1);
        return;
    }
    // Raw mode is set first and the speed, size and parity are laid over it. Both steps change
    // just the copy, so settings that fail leave the device as it was.
    MakeRaw(t);
    if (!SettingsFromText(text, t)) {
        LinkLog(failure + std::to_string(EINVAL));
        SetLinkErrorCode(-1);
        return;
    }
    bool fellBack = false;
    if (!platform::serial::ApplyLine(e->fd, t, &fellBack)) {
        LinkLog(failure + std::to_string(errno));
        SetLinkErrorCode(-1);
        return;
    }
    if (fellBack) LinkLog("setcom() : the device takes 8 data bits without parity only");
    SetLinkErrorCode(0);
}

// Opens and sets the line in one step. The result is 0 when both worked, -1 when the device did
// not open and 1 when it opened but could not be set; in that last case it stays open and DTR is
// not raised.
void PortOpenConfigured(int baud, char parity, int ioBase, int* result) {
    PortEntry* e = Active();
    if (!e) {
        *result = -1;
        return;
    }
    if (e->fd >= 0) CloseDevice(e->fd);
    std::string name = NameForOpen(ioBase);
    e->name = name;
    e->tcp = false;
    e->fd = OpenExclusive(DevicePathFor(name));
    if (e->fd < 0) {
        platform::SetLastErrorValue(static_cast<uint32_t>(errno));
        *result = -1;
        return;
    }
    std::string text = PortSettingsText(baud, parity);
    termios t{};
    if (::tcgetattr(e->fd, &t) != 0) {
        *result = 1;
        return;
    }
    MakeRaw(t);
    if (!SettingsFromText(text, t)) {
        LinkLog("ComOpen: Unable to build comm dcb with string: " + text);
        *result = 1;
        return;
    }
    if (!platform::serial::ApplyLine(e->fd, t)) {
        *result = 1;
        return;
    }
    *result = 0;
    int on = 1;
    dtr(on);
    e->carrier = 0;
    e->lookAheadValid = false;
}

// Ends the active port in the way it was opened: a TAPI call is hung up, a TCP link closed by its
// transport, and a serial device dropped, given a tick and then closed.
void closecom() {
    auto& s = State();
    PortEntry* e = Active();
    if (!e) return;
    if (s.tapiMode) {
        if (s.tapi) {
            LinkLog(">>LineClose");
            s.tapi->HangupCall();
            // The handle belonged to the link, so it is forgotten here and not closed.
            e->fd = -1;
        }
        return;
    }
    if (e->tcp) {
        TcpClose();
        e->tcp = false;
        e->lookAheadValid = false;
        return;
    }
    if (e->fd < 0) {
        LinkLog("hComHandle is NULL - tapidebug");
        return;
    }
    // The order matters: dtr waits for the output and lowers the lines, the modem gets a tick to
    // notice, and the descriptor has to stay open until then.
    int off = 0;
    dtr(off);
    platform::GetClock().SleepMs(kOneTickMs);
    CloseDevice(e->fd);
    e->fd = -1;
    e->lookAheadValid = false;
}

// Raises DTR and RTS for a value other than zero and lowers them for zero. It does nothing on a
// closed port or in TAPI mode; failures are logged and do not change the link error code.
void dtr(int& on) {
    auto& s = State();
    PortEntry* e = Active();
    if (!e || e->fd < 0 || s.tapiMode) return;
    ModemLines& lines = CurrentModemLines();
    if (on) {
        if (!lines.RaiseLines(e->fd, TIOCM_DTR) || !lines.RaiseLines(e->fd, TIOCM_RTS))
            LinkLog("dtr(): Unable to set DTR or RTS.\nGetLastError() = " + std::to_string(errno));
    } else {
        // What was written last (the closing ACK or EOT) leaves the line
        // before the line is dropped: a modem hangs up on DTR and loses
        // whatever was still on its way to it.
        if (!platform::serial::DrainOutput(e->fd, kDrainLimitMs))
            LinkLog("dtr(): output not drained before the line was dropped");
        if (!lines.DropLines(e->fd, TIOCM_DTR) || !lines.DropLines(e->fd, TIOCM_RTS))
            LinkLog("dtr(): Unable to clear DTR or RTS.\nGetLastError() = " + std::to_string(errno));
    }
}

void flushbuffer() {
    PortEntry* e = Active();
    if (!e || e->tcp || State().tcpLinkActive) return;
    if (e->fd < 0 || ::tcflush(e->fd, TCIFLUSH) != 0) {
        LinkLog("flushbuffer(): Unable to flush buffer.\nGetLastError() = " +
                std::to_string(e->fd < 0 ? EBADF : errno));
        return;
    }
    // The look-ahead character is input already taken from the driver, which the flush there does
    // not reach.
    e->lookAheadValid = false;
}

int PortReadFile(char* buffer, int count, unsigned* countRead) {
    auto& s = State();
    *countRead = 0;
    PortEntry* e = Active();
    if (!e) return 0;
    // A dial outcome comes before real data. The call succeeds with a count of 0 and leaves the
    // digit in the look-ahead; the outcome stays until cominput_str hands it over, so a repeated
    // call gives the same picture.
    if (s.tapiOutcome >= 1 && s.tapiOutcome <= 5) {
        static const char digits[] = {'5', '6', '7', '8', '4'};
        static const char* const lines[] = {"ComReadFile: sucess tone", "ComReadFile: No dial tone",
                                            "ComReadFile: BUSY...", "ComReadFile: No ANSWER",
                                            "ComReadFile: OTHER ERROR"};
        e->lookAhead = digits[s.tapiOutcome - 1];
        LinkLog(lines[s.tapiOutcome - 1]);
        e->lookAheadValid = true;
        return 1;
    }
    // The kept character is older than what the driver holds, so it goes out first, and alone even
    // when more was asked for.
    if (e->lookAheadValid) {
        if (count < 1) return 1;
        buffer[0] = e->lookAhead;
        e->lookAheadValid = false;
        *countRead = 1;
        return 1;
    }
    if (s.tapiMode) {
        int r = 0;
        if (s.tapi && count > 0) r = s.tapi->Read(e->fd, buffer, count, countRead) ? 1 : 0;
        LinkLog(Fmt("nvxdll: return value nvxtapiread: %d", r));
        return r;
    }
    return SystemRead(*e, buffer, count, countRead);
}

int PortWriteFile(const char* buffer, int count, unsigned* countWritten) {
    *countWritten = 0;
    PortEntry* e = Active();
    // Without an entry, or with a negative count, errno is set by hand so that the log below shows
    // a reason.
    int r = (e && count >= 0) ? SystemWrite(e->fd, buffer, count, countWritten) : (errno = EBADF, 0);
    if (!r) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Error %d writing com port %d", errno, State().active);
        LinkLog(buf);
    }
    return r;
}

// Returns 1 for no input and 0 when something waits. On a serial line it finds out by reading one
// character, which is kept as look-ahead for the next read.
int ComInputEmpty() {
    PortEntry* e = Active();
    if (!e) return 1;
    if (State().tcpLinkActive) {
        unsigned available = 0;
        return m_tcpRead(&available);
    }
    if (e->lookAheadValid) return 0;
    char c = 0;
    unsigned got = 0;
    PortReadFile(&c, 1, &got);
    // Has to come before the test of the count: for a dial outcome PortReadFile sets the
    // look-ahead but reports 0 characters.
    if (e->lookAheadValid) return 0;  // a dial outcome waits
    if (got == 0) return 1;
    e->lookAhead = c;
    e->lookAheadValid = true;
    return 0;
}

bool ComInputWaitable() {
    const PortEntry* e = Active();
    const auto& s = State();
    if (!e || e->tcp || s.tcpLinkActive || s.tapiMode || e->fd < 0) return false;
    // A clock of a test that cannot wait on a descriptor would pass a whole
    // wait at one look: the line is then looked at once a tick, as the
    // clock expects.
    platform::Clock& clock = platform::GetClock();
    return &clock == &platform::SystemClock() || dynamic_cast<platform::DescriptorWaits*>(&clock) != nullptr;
}

// Waits up to the given time for input. A kept character would not show on the descriptor, so it
// ends the wait at once. False also comes back when the port cannot be waited on.
bool ComWaitInput(int64_t ms) {
    PortEntry* e = Active();
    if (!ComInputWaitable()) return false;
    if (e->lookAheadValid) return true;
    return platform::WaitReadable(e->fd, ms);
}

// Returns up to n characters, and fewer when fewer are waiting. In TAPI mode without a real modem
// it first gives the made-up replies: the dial outcome as a digit, then the answer to an AT
// command.
std::string cominput_str(int& n) {
    auto& s = State();
    PortEntry* e = Active();
    if (!e) {
        SetLinkErrorCode(-1);
        return {};
    }
    if (s.tcpLinkActive) return TcpReadChar();
    if (s.tapiMode) {
        LinkLog("g_nconnect enter response code end here");
        if (s.tapiOutcome != 0) {
            char d = '4';
            switch (s.tapiOutcome) {
                case 1: d = '5'; break;
                case 2: d = '6'; break;
                case 3: d = '7'; break;
                case 4: d = '8'; break;
                default: break;
            }
            e->lookAheadValid = false;
            // Handing the digit over uses up the outcome; otherwise PortReadFile would go on
            // reporting it.
            s.tapiOutcome = 0;
            return std::string(1, d);
        }
        // The answer takes two calls, "0" and then a carriage return, which is the numeric form of
        // OK that the modem dialogue accepts.
        if (s.atPending) {
            if (s.atReplyChar == '\r') {
                s.atReplyChar = '0';
                return "0";
            }
            s.atReplyChar = '\r';
            e->lookAheadValid = false;
            s.atPending = false;
            return "\r";
        }
    }
    std::string result;
    int want = n;
    if (e->lookAheadValid) {
        result.push_back(e->lookAhead);
        e->lookAheadValid = false;
        --want;
    }
    if (want > 0) {
        // Reads in slices so that a large count never needs a large buffer.
        char buf[512];
        // One call takes at most 512 characters from the line: asked for 2000 it returns what one
        // slice gives, and the caller has to come back for the rest.
        int chunk = want < static_cast<int>(sizeof buf) ? want : static_cast<int>(sizeof buf);
        unsigned got = 0;
        int ok = 0;
        if (s.tapiMode)
            ok = (s.tapi && s.tapi->Read(e->fd, buf, chunk, &got)) ? 1 : 0;
        else
            ok = SystemRead(*e, buf, chunk, &got);
        // A failed read sets the error code, but a look-ahead character already in the result is
        // still returned.
        if (!ok) {
            LinkLog(Fmt("cominput_str() : Error %d reading from ", errno) + e->name);
            SetLinkErrorCode(-1);
        } else {
            SetLinkErrorCode(0);
            result.append(buf, got);
        }
    }
    return result;
}

std::string ComInput(int& n) { return cominput_str(n); }

// Writes to the TCP link, the TAPI link or the serial device. While a TAPI port has no data
// handle, dial and AT commands are caught here, and their replies are left for cominput_str.
void comprint(const std::string& text) {
    auto& s = State();
    PortEntry* e = Active();
    if (!e) {
        SetLinkErrorCode(-1);
        return;
    }
    if (s.tcpLinkActive) {
        tcpprint(text);
        return;
    }
    bool ok = false;
    if (s.tapiMode) {
        if (e->fd < 0 && text.compare(0, 4, "TAPI") == 0) {
            if (s.tapi) {
                // The text after "TAPI" is what gets dialled. Success leaves outcome 1, which
                // reads as the digit 5 and is a connection to the modem dialogue; failure leaves
                // 5, which reads as the digit 4.
                if (s.tapi->Dial(text.substr(4))) {
                    s.tapiNotConnected = false;
                    e->fd = s.tapi->DataHandle();
                    s.tapiOutcome = 1;
                } else {
                    e->fd = s.tapi->DataHandle();
                    SetLinkErrorCode(0);
                    LinkLog("TAPI: nvxtapiLineDial -> lineMakeCall: return err");
                    s.tapiOutcome = 5;
                }
                // Makes ComInputEmpty report input, so that the caller comes to fetch the outcome.
                e->lookAheadValid = true;
            }
            return;
        }
        // There is no modem to take the command, so it is dropped and a reply is arranged in its
        // place.
        if (e->fd < 0 && text.compare(0, 2, "AT") == 0) {
            s.atPending = true;
            e->lookAheadValid = true;
            return;
        }
        if (!s.tapiNotConnected && s.tapi) {
            LinkLog("still write it");
            ok = s.tapi->WriteAll(e->fd, text);
        } else {
            // Gives the error message below a reason, since no system call has failed.
            errno = ENOTCONN;
        }
    } else {
        unsigned written = 0;
        ok = SystemWrite(e->fd, text.data(), static_cast<int>(text.size()), &written) == 1;
    }
    if (!ok) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "comprint() : Error %d writing to ", errno);
        LinkLog(buf + e->name);
        SetLinkErrorCode(-1);
        return;
    }
    SetLinkErrorCode(0);
}

// Reads the carrier line now and keeps the answer in the entry. A closed port, or lines that
// cannot be read, count as no carrier.
int CarrierState() {
    PortEntry* e = Active();
    if (!e) return 0;
    int bits = 0;
    if (e->fd >= 0 && CurrentModemLines().ReadLines(e->fd, &bits))
        e->carrier = (bits & TIOCM_CAR) ? 1 : 0;
    else
        e->carrier = 0;
    return e->carrier;
}

// Used by the TCP transport to mark the entry of its connection.
void MarkTcpEntry(int port, bool open) {
    if (port < 0 || port >= kPortCount) return;
    auto& e = State().ports[port];
    e.tcp = open;
    // Input kept from the entry's earlier use belongs to another connection.
    e.lookAheadValid = false;
    if (open) e.name = "TCP";
}

namespace {

// Requests "W2" and "W3" of the request entry reach the port layer here.
const bool kSerialPortEntries [[maybe_unused]] = [] {
    // Runs once before main; the constant exists so that its initializer makes the registration.
    SerialPortEntries e;
    e.setDeviceName = &SetSerialDeviceName;
    e.clearDeviceName = &ClearSerialDeviceName;
    e.portOpen = &PortIsOpen;
    e.closePort = &closecom;
    RegisterSerialPortEntries(e);
    return true;
}();

}  // namespace

}  // namespace nvx
