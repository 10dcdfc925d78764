// The port functions offered to outside callers under their plain names.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "comms/comms.h"
#include "nvxdll32_com.h"

using namespace nvx;

namespace {

// The I/O base address that follows the first three characters of the
// device text ("COM1016"); 0 when there is none.
int IoBaseFromDevice(const char* device) {
    if (!device) return 0;
    size_t n = ::strnlen(device, 64);
    if (n <= 3) return 0;
    int v = 0;
    // "COM1016" gives 1016. No more digits are taken once the value has reached 100000, so it
    // stays at or below 999999 and cannot overflow.
    for (size_t i = 3; i < n && device[i] >= '0' && device[i] <= '9' && v < 100000; ++i) v = v * 10 + (device[i] - '0');
    return v;
}

}  // namespace

extern "C" {

// Returns 1 whatever happens; result is where PortOpenConfigured can report. Null arguments are
// accepted: baud becomes 0, parity 'N' and the I/O base 0.
NVX_EXPORT int ComOpen(int*, int* baud, const char* parity, int* result, const char* device) {
    int dummy = 0;
    int* out = result ? result : &dummy;
    char p = (parity && parity[0]) ? parity[0] : 'N';
    PortOpenConfigured(baud ? *baud : 0, p, IoBaseFromDevice(device), out);
    return 1;
}

NVX_EXPORT int ComClose(void) {
    closecom();
    return 1;
}

NVX_EXPORT int ComReadFile(char* buffer, int count, unsigned* countRead) {
    unsigned dummy = 0;
    unsigned* got = countRead ? countRead : &dummy;
    *got = 0;
    // The count is already 0 here, so a refused call reports nothing read. A null buffer passes
    // only when count is not positive.
    if (!buffer && count > 0) return 0;
    return PortReadFile(buffer, count, got);
}

NVX_EXPORT int ComWriteFile(const char* buffer, int count, unsigned* countWritten) {
    unsigned dummy = 0;
    unsigned* done = countWritten ? countWritten : &dummy;
    *done = 0;
    if (!buffer && count > 0) return 0;
    return PortWriteFile(buffer, count, done);
}

// Hands back the caller's own pointer; null leaves the active port as it was.
NVX_EXPORT int* ComSetActivePort(int* port) {
    if (port) SetActivePort(*port);
    return port;
}

// Tells only whether there is input, as 1 or 0, not how many bytes.
NVX_EXPORT int ComLOCInt(void) { return ComInputEmpty() ? 0 : 1; }
NVX_EXPORT int ComEOFInt(void) { return ComInputEmpty(); }
NVX_EXPORT int ComCarrierInt(void) { return CarrierState(); }

NVX_EXPORT int ComDataTerminalReady(int* on) {
    int v = on ? *on : 0;
    dtr(v);
    return 1;
}

NVX_EXPORT int ComFlushBuffer(void) {
    flushbuffer();
    return 1;
}

}  // extern "C"
