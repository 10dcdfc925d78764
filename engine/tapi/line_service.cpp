// The line service: line applications, their devices, lines and calls, and
// the thread that brings each application its events. A call's dialogue
// with the modem runs on a thread of its own so that no line function waits
// for the modem; its outcome reaches the application as call states.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modem_port.h"
#include "nvxtapi.h"
#include "platform/regular_file_stream.h"

namespace nvxtapi {
namespace {

int32_t Err(uint32_t code) { return static_cast<int32_t>(code); }

// The least margin kept above the modem's guard time around "+++".
constexpr int kEscapeMarginMs = 250;

struct Event {
    uint32_t device = 0, message = 0;
    uintptr_t instance = 0, p1 = 0, p2 = 0, p3 = 0;
};

// One line application and the thread that calls its callback.
struct App {
    uint32_t handle = 0;
    NvxLineCallback callback = nullptr;
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Event> events;
    bool stop = false;
    std::thread thread;

    void Run() {
        for (;;) {
            Event e;
            {
                std::unique_lock<std::mutex> g(mu);
                cv.wait(g, [&] { return stop || !events.empty(); });
                if (events.empty()) return;
                e = events.front();
                events.pop_front();
            }
            callback(e.device, e.message, e.instance, e.p1, e.p2, e.p3);
        }
    }
    void Post(const Event& e) {
        std::lock_guard<std::mutex> g(mu);
        if (stop) return;
        events.push_back(e);
        cv.notify_one();
    }
};

struct Device {
    std::string name;    // the modem name
    std::string config;  // "comm/datamodem" configuration
    uint32_t line = 0;   // the line open on it, 0 none
};

struct Call {
    uint32_t handle = 0, line = 0;
    std::shared_ptr<App> app;
    uintptr_t instance = 0;
    uint32_t state = LINECALLSTATE_IDLE, mode = 0;
    bool dropped = false;     // a drop was asked for
    bool dropFailed = false;  // the drop ended without the modem's hang-up
    int fd = -1;
    std::string devicePath;
    ModemSettings settings;
    std::atomic<bool> cancel{false};
    std::thread dialer, dropper;
};

struct Line {
    uint32_t handle = 0, device = 0;
    std::shared_ptr<App> app;
    uintptr_t instance = 0;
    uint32_t call = 0;
};

// Everything the service keeps. One lock for the tables; the modem dialogue
// runs outside it.
struct Service {
    std::mutex mu;
    std::vector<Device> devices;
    std::map<uint32_t, std::shared_ptr<App>> apps;
    std::map<uint32_t, Line> lines;
    std::map<uint32_t, std::shared_ptr<Call>> calls;
    uint32_t nextHandle = 0x100;
    int32_t nextRequest = 1;

    uint32_t NewHandle() { return nextHandle++; }
    int32_t NewRequest() {
        int32_t id = nextRequest++;
        if (nextRequest <= 0) nextRequest = 1;
        return id;
    }
};

// Never destroyed: a program may end with a line application still up, and
// its threads must not meet a destroyed table.
Service& S() {
    static Service* s = new Service;
    return *s;
}

bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool DataModemClass(const char* deviceClass) {
    return deviceClass && EqualNoCase(deviceClass, "comm/datamodem");
}

// The device configuration of a modem configuration file: a skipped block,
// then the configuration, each after its int32 length. A length that does
// not fit the file gives no configuration.
std::string ReadFileDevConfig(const std::string& path) {
    platform::InFile in(path, std::ios::binary);
    auto readLen = [&](int32_t* v) {
        unsigned char b[4];
        if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
        *v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                  (static_cast<uint32_t>(b[2]) << 16) |
                                  (static_cast<uint32_t>(b[3]) << 24));
        return true;
    };
    int32_t skip = 0, size = 0;
    if (!readLen(&skip) || skip < 0 || skip > (1 << 20)) return {};
    in.ignore(skip);
    if (!in || !readLen(&size) || size <= 0 || size > (1 << 16)) return {};
    std::string config(static_cast<size_t>(size), '\0');
    if (!in.read(config.data(), size)) return {};
    return config;
}

// One line device per modem named by the modem configuration files of the
// current directory, in file-name order; its configuration is that of the
// first file that names it.
std::vector<Device> FindDevices() {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(".")) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            const char* suffix = "~mdm.cfg";
            if (n.size() > 8 && EqualNoCase(n.substr(n.size() - 8), suffix)) names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<Device> devices;
    for (const std::string& n : names) {
        size_t first = n.find('~');
        size_t second = n.find('~', first + 1);
        if (second == std::string::npos) continue;  // no modem name in the file name
        std::string modem = n.substr(first + 1, second - first - 1);
        if (modem.empty()) continue;
        bool known = std::any_of(devices.begin(), devices.end(),
                                 [&](const Device& d) { return d.name == modem; });
        if (!known) devices.push_back(Device{modem, ReadFileDevConfig(n), 0});
    }
    return devices;
}

void PostCallState(const std::shared_ptr<Call>& call, uint32_t state, uint32_t mode) {
    std::shared_ptr<App> app;
    {
        std::lock_guard<std::mutex> g(S().mu);
        call->state = state;
        call->mode = mode;
        app = call->app;
    }
    app->Post(Event{call->handle, LINE_CALLSTATE, call->instance, state, mode, 0});
}

void PostReply(const std::shared_ptr<App>& app, int32_t request, int32_t result) {
    app->Post(Event{0, LINE_REPLY, 0, static_cast<uintptr_t>(request),
                    static_cast<uintptr_t>(static_cast<uint32_t>(result)), 0});
}

// The dial: modem set up, number dialled, the answer turned into a state.
void RunDial(std::shared_ptr<Call> call, std::string address, int32_t request) {
    PostReply(call->app, request, 0);
    const ModemSettings& m = call->settings;
    const std::atomic<bool>* cancel = &call->cancel;
    std::string r = ModemCommand(call->fd, m.init, m.commandMs, cancel);
    if (call->cancel) return;
    if (r != "OK") {
        PostCallState(call, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL);
        return;
    }
    PostCallState(call, LINECALLSTATE_DIALING, 0);
    if (!WriteModem(call->fd, "ATD" + address + "\r", m.commandMs, cancel)) {
        if (!call->cancel)
            PostCallState(call, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL);
        return;
    }
    PostCallState(call, LINECALLSTATE_PROCEEDING, 0);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m.answerMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        std::string line;
        if (left.count() <= 0 ||
            !ReadModemLine(call->fd, static_cast<int>(left.count()), cancel, &line)) {
            if (call->cancel) return;
            WriteModem(call->fd, "\r", m.commandMs, cancel);  // any character ends the dial
            PostCallState(call, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER);
            return;
        }
        for (char& c : line)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (line.compare(0, 7, "CONNECT") == 0) {
            PostCallState(call, LINECALLSTATE_CONNECTED, 0);
            return;
        }
        struct Outcome {
            const char* text;
            uint32_t state, mode;
        };
        static const Outcome outcomes[] = {
            {"BUSY", LINECALLSTATE_BUSY, 0},
            {"NO DIALTONE", LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE},
            {"NO DIAL TONE", LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE},
            {"NO ANSWER", LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER},
            {"NO CARRIER", LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER},
            {"ERROR", LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BADADDRESS},
        };
        for (const Outcome& o : outcomes) {
            if (line.compare(0, std::strlen(o.text), o.text) == 0) {
                PostCallState(call, o.state, o.mode);
                return;
            }
        }
        // Anything else (RINGING, an echo, OK of a stray command) is not the answer yet.
    }
}

// The quiet kept around "+++": the modem's guard time (S12) and a margin
// above it. A modem counts its guard from the moment it took the last byte,
// which is later than the moment it left here; a quiet time equal to the
// guard loses that race about half the time, and the modem then takes the
// escape as data and stays on line.
int EscapeQuietMs(int guardMs) { return guardMs + std::max(kEscapeMarginMs, guardMs / 4); }

// Waits until the modem has been sent every byte written to it and then the
// quiet time more: the escape "+++" counts only after that much quiet on
// the line, and data still queued for a slow line would otherwise run
// straight into it.
void QuietBeforeEscape(int fd, int guardMs) {
    ::tcdrain(fd);
    for (int polls = 0; polls < 1000; ++polls) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        SleepUnlessCancelled(10, nullptr);
    }
    SleepUnlessCancelled(EscapeQuietMs(guardMs), nullptr);
}

// Whether the device reports the carrier; false also where it has no modem
// lines to report (a pseudo-terminal).
bool CarrierOn(int fd) {
    int bits = 0;
    return ::ioctl(fd, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) != 0;
}

// One escape to command mode: quiet, "+++", and the modem's "OK" within the
// quiet time after it (the modem answers only once the guard time after the
// escape has passed). A carrier lost meanwhile ends the call just as well.
enum class Escape { Taken, NotTaken, CarrierLost };

Escape EscapeToCommandMode(int fd, const ModemSettings& m, bool carrierBefore) {
    QuietBeforeEscape(fd, m.guardMs);
    if (!WriteModem(fd, "+++", m.commandMs, nullptr)) return Escape::NotTaken;
    auto end = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(EscapeQuietMs(m.guardMs) + m.commandMs);
    std::string line;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ReadModemLine(fd, static_cast<int>(left.count()), nullptr, &line))
            break;
        if (line == "OK") return Escape::Taken;
        if (line.compare(0, 10, "NO CARRIER") == 0) return Escape::CarrierLost;
    }
    return carrierBefore && !CarrierOn(fd) ? Escape::CarrierLost : Escape::NotTaken;
}

// Ends the modem's part of a call: a connected modem is taken back to
// command mode (the escape tried twice) and told to hang up; the device is
// closed. False when the modem did not confirm the hang-up: neither its "OK"
// to ATH nor a carrier lost came.
bool EndModemCall(const std::shared_ptr<Call>& call) {
    call->cancel = true;
    if (call->dialer.joinable()) call->dialer.join();
    int fd;
    bool connected;
    {
        std::lock_guard<std::mutex> g(S().mu);
        fd = call->fd;
        connected = call->state == LINECALLSTATE_CONNECTED;
    }
    if (fd < 0) return true;
    bool hungUp = true;
    if (connected) {
        const ModemSettings& m = call->settings;
        const bool carrierBefore = CarrierOn(fd);
        Escape escape = EscapeToCommandMode(fd, m, carrierBefore);
        // A modem that took the first "+++" as data sees the second one
        // after a fresh quiet time.
        if (escape == Escape::NotTaken) escape = EscapeToCommandMode(fd, m, carrierBefore);
        if (escape == Escape::CarrierLost) {
            hungUp = true;
        } else {
            const std::string r = ModemCommand(fd, "ATH", m.commandMs, nullptr);
            hungUp = r == "OK" || r.compare(0, 10, "NO CARRIER") == 0 ||
                     (carrierBefore && !CarrierOn(fd));
        }
    }
    std::lock_guard<std::mutex> g(S().mu);
    CloseModemDevice(call->fd);
    call->fd = -1;
    return hungUp;
}

void RunDrop(std::shared_ptr<Call> call, int32_t request) {
    // A hang-up the modem did not confirm is a failed drop, and the call is
    // not reported idle: the modem may still hold the line. The device is
    // closed all the same, and the call can be deallocated.
    const bool hungUp = EndModemCall(call);
    if (!hungUp) {
        {
            std::lock_guard<std::mutex> g(S().mu);
            call->dropFailed = true;
        }
        PostReply(call->app, request, Err(LINEERR_OPERATIONFAILED));
        return;
    }
    PostReply(call->app, request, 0);
    PostCallState(call, LINECALLSTATE_IDLE, 0);
}

// Ends a call at once, without events (the line is closing under it).
void EndCallQuietly(const std::shared_ptr<Call>& call) {
    if (call->dropper.joinable()) call->dropper.join();
    EndModemCall(call);
}

// Closes a line and ends its call; the caller holds no lock.
void CloseLine(uint32_t handle) {
    std::shared_ptr<Call> call;
    {
        std::lock_guard<std::mutex> g(S().mu);
        auto it = S().lines.find(handle);
        if (it == S().lines.end()) return;
        if (it->second.device < S().devices.size()) S().devices[it->second.device].line = 0;
        auto c = S().calls.find(it->second.call);
        if (c != S().calls.end()) {
            call = c->second;
            S().calls.erase(c);
        }
        S().lines.erase(it);
    }
    if (call) EndCallQuietly(call);
}

template <class T>
T* Fits(T* record) {
    return (record && record->dwTotalSize >= sizeof(T)) ? record : nullptr;
}

}  // namespace
}  // namespace nvxtapi

using namespace nvxtapi;

extern "C" {

int32_t lineInitialize(uint32_t* lphLineApp, void*, NvxLineCallback callback, const char*,
                       uint32_t* lpdwNumDevs) {
    if (!lphLineApp || !callback || !lpdwNumDevs) return Err(LINEERR_INVALPOINTER);
    auto app = std::make_shared<App>();
    app->callback = callback;
    {
        std::lock_guard<std::mutex> g(S().mu);
        if (S().lines.empty()) S().devices = FindDevices();
        app->handle = S().NewHandle();
        S().apps[app->handle] = app;
        *lphLineApp = app->handle;
        *lpdwNumDevs = static_cast<uint32_t>(S().devices.size());
    }
    app->thread = std::thread([app] { app->Run(); });
    return 0;
}

int32_t lineShutdown(uint32_t hLineApp) {
    std::shared_ptr<App> app;
    std::vector<uint32_t> lines;
    {
        std::lock_guard<std::mutex> g(S().mu);
        auto it = S().apps.find(hLineApp);
        if (it == S().apps.end()) return Err(LINEERR_INVALAPPHANDLE);
        app = it->second;
        S().apps.erase(it);
        for (const auto& [h, l] : S().lines)
            if (l.app == app) lines.push_back(h);
    }
    for (uint32_t h : lines) CloseLine(h);
    {
        std::lock_guard<std::mutex> g(app->mu);
        app->stop = true;
        app->events.clear();
        app->cv.notify_all();
    }
    if (app->thread.joinable()) {
        if (app->thread.get_id() == std::this_thread::get_id())
            app->thread.detach();
        else
            app->thread.join();
    }
    return 0;
}

int32_t lineNegotiateAPIVersion(uint32_t hLineApp, uint32_t deviceId, uint32_t apiLowVersion,
                                uint32_t apiHighVersion, uint32_t* lpdwApiVersion,
                                NvxLineExtensionId* lpExtensionId) {
    if (!lpdwApiVersion) return Err(LINEERR_INVALPOINTER);
    std::lock_guard<std::mutex> g(S().mu);
    if (!S().apps.count(hLineApp)) return Err(LINEERR_INVALAPPHANDLE);
    if (deviceId >= S().devices.size()) return Err(LINEERR_BADDEVICEID);
    if (apiLowVersion > apiHighVersion || apiHighVersion < NVXTAPI_VERSION_1_4 ||
        apiLowVersion > NVXTAPI_VERSION_HIGHEST)
        return Err(LINEERR_INCOMPATIBLEAPIVERSION);
    *lpdwApiVersion = std::min(apiHighVersion, NVXTAPI_VERSION_HIGHEST);
    if (lpExtensionId) *lpExtensionId = NvxLineExtensionId{};
    return 0;
}

int32_t lineGetDevCapsA(uint32_t hLineApp, uint32_t deviceId, uint32_t, uint32_t,
                        NvxLineDevCaps* caps) {
    if (!Fits(caps)) return Err(LINEERR_STRUCTURETOOSMALL);
    std::lock_guard<std::mutex> g(S().mu);
    if (!S().apps.count(hLineApp)) return Err(LINEERR_INVALAPPHANDLE);
    if (deviceId >= S().devices.size()) return Err(LINEERR_BADDEVICEID);
    const std::string& name = S().devices[deviceId].name;
    uint32_t total = caps->dwTotalSize;
    std::memset(reinterpret_cast<char*>(caps) + sizeof(uint32_t), 0,
                sizeof(NvxLineDevCaps) - sizeof(uint32_t));
    uint32_t nameSize = static_cast<uint32_t>(name.size() + 1);
    caps->dwNeededSize = static_cast<uint32_t>(sizeof(NvxLineDevCaps)) + nameSize;
    caps->dwUsedSize = sizeof(NvxLineDevCaps);
    caps->dwStringFormat = STRINGFORMAT_ASCII;
    caps->dwNumAddresses = 1;
    caps->dwBearerModes = LINEBEARERMODE_VOICE;
    caps->dwMediaModes = LINEMEDIAMODE_DATAMODEM;
    caps->dwMaxRate = 115200;
    if (total >= caps->dwNeededSize) {
        caps->dwLineNameSize = nameSize;
        caps->dwLineNameOffset = sizeof(NvxLineDevCaps);
        std::memcpy(reinterpret_cast<char*>(caps) + sizeof(NvxLineDevCaps), name.c_str(), nameSize);
        caps->dwUsedSize = caps->dwNeededSize;
    }
    return 0;
}

int32_t lineGetDevConfigA(uint32_t deviceId, NvxVarString* config, const char* deviceClass) {
    if (!Fits(config)) return Err(LINEERR_STRUCTURETOOSMALL);
    if (!DataModemClass(deviceClass)) return Err(LINEERR_INVALDEVICECLASS);
    std::lock_guard<std::mutex> g(S().mu);
    if (deviceId >= S().devices.size()) return Err(LINEERR_BADDEVICEID);
    const std::string& c = S().devices[deviceId].config;
    uint32_t total = config->dwTotalSize;
    *config = NvxVarString{};
    config->dwTotalSize = total;
    config->dwNeededSize = static_cast<uint32_t>(sizeof(NvxVarString) + c.size());
    config->dwUsedSize = sizeof(NvxVarString);
    config->dwStringFormat = STRINGFORMAT_BINARY;
    if (total >= config->dwNeededSize) {
        config->dwStringSize = static_cast<uint32_t>(c.size());
        config->dwStringOffset = sizeof(NvxVarString);
        if (!c.empty())
            std::memcpy(reinterpret_cast<char*>(config) + sizeof(NvxVarString), c.data(), c.size());
        config->dwUsedSize = config->dwNeededSize;
    }
    return 0;
}

int32_t lineSetDevConfigA(uint32_t deviceId, const void* config, uint32_t size,
                          const char* deviceClass) {
    if (!DataModemClass(deviceClass)) return Err(LINEERR_INVALDEVICECLASS);
    if ((!config && size > 0) || size > (1u << 16)) return Err(LINEERR_INVALPOINTER);
    std::lock_guard<std::mutex> g(S().mu);
    if (deviceId >= S().devices.size()) return Err(LINEERR_BADDEVICEID);
    S().devices[deviceId].config.assign(static_cast<const char*>(config), size);
    return 0;
}

int32_t lineOpenA(uint32_t hLineApp, uint32_t deviceId, uint32_t* lphLine, uint32_t apiVersion,
                  uint32_t, uintptr_t callbackInstance, uint32_t, uint32_t mediaModes,
                  const NvxLineCallParams*) {
    if (!lphLine) return Err(LINEERR_INVALPOINTER);
    std::lock_guard<std::mutex> g(S().mu);
    auto app = S().apps.find(hLineApp);
    if (app == S().apps.end()) return Err(LINEERR_INVALAPPHANDLE);
    if (deviceId >= S().devices.size()) return Err(LINEERR_BADDEVICEID);
    if (apiVersion < NVXTAPI_VERSION_1_4 || apiVersion > NVXTAPI_VERSION_HIGHEST)
        return Err(LINEERR_INCOMPATIBLEAPIVERSION);
    if ((mediaModes & LINEMEDIAMODE_DATAMODEM) == 0) return Err(LINEERR_OPERATIONUNAVAIL);
    Device& d = S().devices[deviceId];
    if (d.line != 0) return Err(LINEERR_ALLOCATED);
    Line line;
    line.handle = S().NewHandle();
    line.device = deviceId;
    line.app = app->second;
    line.instance = callbackInstance;
    d.line = line.handle;
    S().lines[line.handle] = line;
    *lphLine = line.handle;
    return 0;
}

int32_t lineClose(uint32_t hLine) {
    {
        std::lock_guard<std::mutex> g(S().mu);
        if (!S().lines.count(hLine)) return Err(LINEERR_INVALLINEHANDLE);
    }
    CloseLine(hLine);
    return 0;
}

int32_t lineSetStatusMessages(uint32_t hLine, uint32_t, uint32_t) {
    std::lock_guard<std::mutex> g(S().mu);
    return S().lines.count(hLine) ? 0 : Err(LINEERR_INVALLINEHANDLE);
}

int32_t lineGetAddressStatusA(uint32_t hLine, uint32_t addressId, NvxLineAddressStatus* status) {
    if (!Fits(status)) return Err(LINEERR_STRUCTURETOOSMALL);
    std::lock_guard<std::mutex> g(S().mu);
    auto it = S().lines.find(hLine);
    if (it == S().lines.end()) return Err(LINEERR_INVALLINEHANDLE);
    if (addressId != 0) return Err(LINEERR_INVALADDRESS);
    uint32_t total = status->dwTotalSize;
    *status = NvxLineAddressStatus{};
    status->dwTotalSize = total;
    status->dwNeededSize = status->dwUsedSize = sizeof(NvxLineAddressStatus);
    bool busy = it->second.call != 0;
    status->dwNumInUse = 1;
    status->dwNumActiveCalls = busy ? 1 : 0;
    status->dwAddressFeatures = busy ? 0 : LINEADDRFEATURE_MAKECALL;
    return 0;
}

int32_t lineMakeCallA(uint32_t hLine, uint32_t* lphCall, const char* destAddress, uint32_t,
                      const NvxLineCallParams* params) {
    if (!lphCall || !destAddress) return Err(LINEERR_INVALPOINTER);
    std::string address(destAddress, strnlen(destAddress, 200));
    if (!DialableAddress(address)) return Err(LINEERR_INVALADDRESS);
    if (params && params->dwTotalSize < sizeof(NvxLineCallParams))
        return Err(LINEERR_STRUCTURETOOSMALL);
    std::lock_guard<std::mutex> g(S().mu);
    auto it = S().lines.find(hLine);
    if (it == S().lines.end()) return Err(LINEERR_INVALLINEHANDLE);
    Line& line = it->second;
    if (line.call != 0) return Err(LINEERR_CALLUNAVAIL);
    auto call = std::make_shared<Call>();
    call->settings = ParseDeviceConfig(S().devices[line.device].config);
    call->devicePath = DevicePathOf(call->settings.device);
    call->fd = OpenModemDevice(call->devicePath, call->settings.baud);
    if (call->fd < 0) return Err(LINEERR_RESOURCEUNAVAIL);
    call->handle = S().NewHandle();
    call->line = line.handle;
    call->app = line.app;
    call->instance = line.instance;
    call->state = LINECALLSTATE_DIALTONE;
    line.call = call->handle;
    S().calls[call->handle] = call;
    *lphCall = call->handle;
    int32_t request = S().NewRequest();
    call->dialer = std::thread(RunDial, call, address, request);
    return request;
}

int32_t lineGetIDA(uint32_t hLine, uint32_t, uint32_t hCall, uint32_t select, NvxVarString* id,
                   const char* deviceClass) {
    if (!Fits(id)) return Err(LINEERR_STRUCTURETOOSMALL);
    if (!DataModemClass(deviceClass)) return Err(LINEERR_INVALDEVICECLASS);
    if (select != LINECALLSELECT_CALL) return Err(LINEERR_OPERATIONUNAVAIL);
    std::lock_guard<std::mutex> g(S().mu);
    (void)hLine;
    auto it = S().calls.find(hCall);
    if (it == S().calls.end()) return Err(LINEERR_INVALCALLHANDLE);
    Call& call = *it->second;
    if (call.state != LINECALLSTATE_CONNECTED || call.fd < 0) return Err(LINEERR_INVALCALLSTATE);
    uint32_t total = id->dwTotalSize;
    *id = NvxVarString{};
    id->dwTotalSize = total;
    uint32_t size = static_cast<uint32_t>(sizeof(int32_t) + call.devicePath.size() + 1);
    id->dwNeededSize = static_cast<uint32_t>(sizeof(NvxVarString)) + size;
    id->dwUsedSize = sizeof(NvxVarString);
    id->dwStringFormat = STRINGFORMAT_BINARY;
    if (total < id->dwNeededSize) return 0;
    int32_t fd = ::fcntl(call.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Err(LINEERR_RESOURCEUNAVAIL);
    char* out = reinterpret_cast<char*>(id) + sizeof(NvxVarString);
    std::memcpy(out, &fd, sizeof fd);
    std::memcpy(out + sizeof fd, call.devicePath.c_str(), call.devicePath.size() + 1);
    id->dwStringSize = size;
    id->dwStringOffset = sizeof(NvxVarString);
    id->dwUsedSize = id->dwNeededSize;
    return 0;
}

int32_t lineDrop(uint32_t hCall, const char*, uint32_t) {
    std::lock_guard<std::mutex> g(S().mu);
    auto it = S().calls.find(hCall);
    if (it == S().calls.end()) return Err(LINEERR_INVALCALLHANDLE);
    auto call = it->second;
    if (call->state == LINECALLSTATE_IDLE || call->dropped) return Err(LINEERR_INVALCALLSTATE);
    call->dropped = true;
    int32_t request = S().NewRequest();
    call->dropper = std::thread(RunDrop, call, request);
    return request;
}

int32_t lineDeallocateCall(uint32_t hCall) {
    std::shared_ptr<Call> call;
    {
        std::lock_guard<std::mutex> g(S().mu);
        auto it = S().calls.find(hCall);
        if (it == S().calls.end()) return Err(LINEERR_INVALCALLHANDLE);
        if (it->second->state != LINECALLSTATE_IDLE && !it->second->dropFailed)
            return Err(LINEERR_INVALCALLSTATE);
        call = it->second;
        S().calls.erase(it);
        auto line = S().lines.find(call->line);
        if (line != S().lines.end() && line->second.call == hCall) line->second.call = 0;
    }
    EndCallQuietly(call);
    return 0;
}

int32_t lineGetCallStatus(uint32_t hCall, NvxLineCallStatus* status) {
    if (!Fits(status)) return Err(LINEERR_STRUCTURETOOSMALL);
    std::lock_guard<std::mutex> g(S().mu);
    auto it = S().calls.find(hCall);
    if (it == S().calls.end()) return Err(LINEERR_INVALCALLHANDLE);
    uint32_t total = status->dwTotalSize;
    *status = NvxLineCallStatus{};
    status->dwTotalSize = total;
    status->dwNeededSize = status->dwUsedSize = sizeof(NvxLineCallStatus);
    status->dwCallState = it->second->state;
    status->dwCallStateMode = it->second->mode;
    status->dwCallPrivilege = LINECALLPRIVILEGE_OWNER;
    return 0;
}

}  // extern "C"
