// The ten plain serial-port functions: five port slots, one of them
// active, serial devices only. Their state is their own, apart from the
// sessions'.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "library_log.h"
#include "nvxapi.h"
#include "platform/last_error.h"
#include "platform/serial.h"

namespace nvxapi {

namespace {

constexpr int kSlots = 5;

// A handle of -1 means closed. lookAhead counts only while lookAheadHeld is 1: ComEOFInt fills it,
// and ReadInto hands it out and clears the flag.
struct PortSlot {
    int handle = -1;
    std::string name;
    char lookAhead = 0;
    int lookAheadHeld = 0;
    int carrier = 0;
};

struct ComPorts {
    PortSlot slots[kSlots];
    int active = 0;
};

// A function-local static is built on first use, so the slots exist however early an export is
// called.
ComPorts& Ports() {
    static ComPorts p;
    return p;
}

// An active index outside the five slots names no port: every function
// then does nothing and reports what it would for a closed port.
PortSlot* ActiveSlot() {
    ComPorts& p = Ports();
    return (p.active >= 0 && p.active < kSlots) ? &p.slots[p.active] : nullptr;
}

// The default takes in 1016 as well as the 0 that IoBaseFromDevice returns for a missing or short
// name, so both end up as COM1.
int PortDigitForIoBase(int ioBase) {
    switch (ioBase) {
        case 760: return 2;
        case 1000: return 3;
        case 744: return 4;
        default: return 1;
    }
}

// The length check comes first because parsing starts at the fourth character. "COM760" gives 760,
// and parsing stops at the first non-digit. The bound on v ends a long digit run at six
// significant digits, before an int could overflow.
int IoBaseFromDevice(const char* device) {
    if (!device || ::strnlen(device, 4) < 4) return 0;
    int v = 0;
    for (const char* p = device + 3; *p >= '0' && *p <= '9' && v < 100000; ++p) v = v * 10 + (*p - '0');
    return v;
}

// RTS follows only when the DTR change succeeded, in both directions.
void dtr(PortSlot& slot, bool on) {
    if (slot.handle < 0) return;
    if (on) {
        if (platform::serial::RaiseLines(slot.handle, TIOCM_DTR)) platform::serial::RaiseLines(slot.handle, TIOCM_RTS);
    } else {
        if (platform::serial::DropLines(slot.handle, TIOCM_DTR)) platform::serial::DropLines(slot.handle, TIOCM_RTS);
    }
}

// The lines are dropped while the handle is still valid, then the slot is marked closed. Clearing
// the held character keeps a byte of the old connection from being read on the next one.
void closecom(PortSlot& slot) {
    if (slot.handle < 0) return;
    dtr(slot, false);
    platform::serial::CloseDevice(slot.handle);
    slot.handle = -1;
    slot.lookAheadHeld = 0;
}

int ReadInto(PortSlot& slot, char* buffer, int n, int* nRead) {
    *nRead = 0;
    // The held character was received before anything still on the line, so it goes out first and
    // alone to keep the order; the caller reads again for the rest.
    if (slot.lookAheadHeld) {
        buffer[0] = slot.lookAhead;
        slot.lookAheadHeld = 0;
        *nRead = 1;
        return 1;
    }
    unsigned got = 0;
    if (!platform::serial::ReadWaiting(slot.handle, buffer, n, &got)) {
        char line[96];
        std::snprintf(line, sizeof line, "Error %d reading com port %d", errno, Ports().active);
        LibraryLog(line);
        return 0;
    }
    *nRead = static_cast<int>(got);
    // Success with a count of 0 means that nothing was waiting; only a failed read returns 0.
    return 1;
}

}  // namespace

}  // namespace nvxapi

using namespace nvxapi;

extern "C" {

NVXAPI_EXPORT int ComOpen(int*, int* baud, const char* parity, int* result, const char* device) {
    platform::SetLastErrorValue(0);
    int ignored = 0;
    // A null result pointer is allowed: the outcome then goes to a local that is thrown away.
    int* out = result ? result : &ignored;
    *out = 0;
    PortSlot* slot = ActiveSlot();
    if (!slot) {
        *out = -1;
        return 1;
    }
    // The slot's previous port must be closed first, or its handle would be overwritten and lost,
    // and an exclusive reopening of the same device could fail.
    closecom(*slot);
    // "COM1000" gives the I/O base 1000, then digit 3, so the port opened is "COM3".
    slot->name = "COM" + std::to_string(PortDigitForIoBase(IoBaseFromDevice(device)));
    slot->handle = platform::serial::OpenExclusive(platform::serial::DevicePathFor(slot->name));
    if (slot->handle < 0) {
        platform::SetLastErrorValue(static_cast<uint32_t>(errno));
        *out = -1;
        return 1;
    }
    const std::string text = platform::serial::SettingsText(baud ? *baud : 0, (parity && *parity) ? *parity : 'N');
    termios t{};
    // When a step fails here the handle stays in the slot, so ComClose or the next ComOpen on this
    // slot still has to close it.
    if (::tcgetattr(slot->handle, &t) != 0 || !platform::serial::SettingsFromText(text, t) ||
        !platform::serial::ApplyLine(slot->handle, t)) {
        *out = 1;
        return 1;
    }
    dtr(*slot, true);
    slot->carrier = 0;
    slot->lookAheadHeld = 0;
    return 1;
}

NVXAPI_EXPORT int ComClose(void) {
    platform::SetLastErrorValue(0);
    if (PortSlot* slot = ActiveSlot()) closecom(*slot);
    return 1;
}

NVXAPI_EXPORT int ComReadFile(char* buffer, int n, int* nRead) {
    int ignored = 0;
    int* got = nRead ? nRead : &ignored;
    *got = 0;
    PortSlot* slot = ActiveSlot();
    // n must be at least 1 because ReadInto stores a held character without looking at n.
    if (!slot || !buffer || n < 1) return 0;
    return ReadInto(*slot, buffer, n, got);
}

NVXAPI_EXPORT int ComWriteFile(const char* buffer, int n, int* nWritten) {
    platform::SetLastErrorValue(0);
    int ignored = 0;
    int* done = nWritten ? nWritten : &ignored;
    *done = 0;
    PortSlot* slot = ActiveSlot();
    if (!slot || (!buffer && n > 0) || n < 0) return 0;
    unsigned written = 0;
    // The count is passed on even when the write fails, so the caller can see how much went out.
    const bool ok = platform::serial::WriteAll(slot->handle, buffer, n, &written);
    *done = static_cast<int>(written);
    return ok ? 1 : 0;
}

// Looking for a character means reading it, so it is kept in the slot for the next ComReadFile.
// Repeated calls find it held and read nothing more. A failed read also reports 1, as if nothing
// waited.
NVXAPI_EXPORT int ComEOFInt(void) {
    platform::SetLastErrorValue(0);
    PortSlot* slot = ActiveSlot();
    if (!slot) return 1;
    if (slot->lookAheadHeld) return 0;
    char c = 0;
    int got = 0;
    if (!ReadInto(*slot, &c, 1, &got) || got == 0) return 1;
    slot->lookAhead = c;
    slot->lookAheadHeld = 1;
    return 0;
}

NVXAPI_EXPORT int ComLOCInt(void) { return ComEOFInt() ? 0 : 1; }

NVXAPI_EXPORT int ComCarrierInt(void) {
    platform::SetLastErrorValue(0);
    PortSlot* slot = ActiveSlot();
    if (!slot) return 0;
    int bits = 0;
    // A closed port or a failed line query counts as no carrier.
    slot->carrier = (slot->handle >= 0 && platform::serial::ReadLines(slot->handle, &bits) && (bits & TIOCM_CAR)) ? 1 : 0;
    return slot->carrier;
}

NVXAPI_EXPORT int ComDataTerminalReady(int* on) {
    platform::SetLastErrorValue(0);
    // A null pointer drops the lines, just as a zero does.
    if (PortSlot* slot = ActiveSlot()) dtr(*slot, on && *on);
    return 1;
}

NVXAPI_EXPORT int ComFlushBuffer(void) {
    platform::SetLastErrorValue(0);
    PortSlot* slot = ActiveSlot();
    if (slot && slot->handle >= 0) {
        platform::serial::FlushReceived(slot->handle);
        // The held character is received data too; left in place, it would come back from the next
        // read after the flush.
        slot->lookAheadHeld = 0;
    }
    return 1;
}

NVXAPI_EXPORT int ComSetActivePort(int* port) {
    // The index is stored unchecked, and ActiveSlot tests it at each use: after 7, ComOpen sets
    // *result to -1. Switching does not close the slot left behind.
    if (port) Ports().active = *port;
    return 0;
}

}  // extern "C"
