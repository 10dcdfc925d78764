// The dial-up link over the line service library. Events of the service
// arrive on the service's own thread and are queued for the worker, which
// handles them one by one (lineCallbackFunc); a wait on the worker keeps
// handling its queue, so that a hang-up started by an event can wait for the
// replies that follow it.
#include "comms/tapi_link.h"

#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "comms/link_log.h"
#include "core/card_masking.h"
#include "core/engine_reset.h"
#include "platform/clock.h"
#include "platform/regular_file.h"
#include "platform/regular_file_stream.h"
#include "tapi/nvxtapi.h"

namespace nvx {
namespace tapi {
namespace {

// WorkerTAPI keeps the first ten files in name order and does not read the rest, so a number whose
// file sorts later falls back to the default configuration or is refused.
constexpr int kMaxConfigs = 10;
// Passed as both the lowest and the highest version in the negotiation, so the service either
// agrees to exactly this one or reports an error.
constexpr uint32_t kTapiVersion = NVXTAPI_VERSION_1_4;
const char* const kDataModem = "comm/datamodem";

// Makes an unsigned LINEERR code comparable with what the line functions return. In that signed
// value zero is success, a positive number is the id of a request still running, and errors are
// negative.
int32_t Err(uint32_t code) { return static_cast<int32_t>(code); }

// The line functions, looked up by these names on first use.
enum Fn {
    FnLineClose,
    FnLineDeallocateCall,
    FnLineDrop,
    FnLineGetAddressStatusA,
    FnLineGetCallStatus,
    FnLineGetDevCapsA,
    FnLineGetDevConfigA,
    FnLineGetIDA,
    FnLineInitialize,
    FnLineMakeCallA,
    FnLineNegotiateAPIVersion,
    FnLineOpenA,
    FnLineSetDevConfigA,
    FnLineSetStatusMessages,
    FnLineShutdown,
    FnCount
};
// Indexed by Fn, as are fns and fnFailed. A new function needs its enumerator and its name at the
// same place in both lists, or BindTapiFunction hands out a pointer of the wrong type.
const char* const kFnNames[FnCount] = {"lineClose",
                                       "lineDeallocateCall",
                                       "lineDrop",
                                       "lineGetAddressStatusA",
                                       "lineGetCallStatus",
                                       "lineGetDevCapsA",
                                       "lineGetDevConfigA",
                                       "lineGetIDA",
                                       "lineInitialize",
                                       "lineMakeCallA",
                                       "lineNegotiateAPIVersion",
                                       "lineOpenA",
                                       "lineSetDevConfigA",
                                       "lineSetStatusMessages",
                                       "lineShutdown"};

// One call of the service's callback with its arguments kept by value, so the service's thread can
// return at once and the worker can handle the event later.
struct Message {
    uint32_t device = 0, message = 0;
    uintptr_t instance = 0, p1 = 0, p2 = 0, p3 = 0;
};

// Everything the link keeps for the life of the library. Allocated once and
// never destroyed, so that a worker still running at program end never
// meets a destroyed state.
struct LinkState {
    // Library binding: tried once; a failure is remembered.
    std::mutex bindMu;
    // When set, this path is the only candidate tried. It is guarded by bindMu.
    std::string libraryPath;
    void* library = nullptr;
    // Stays set until ResetTapiLink clears it, so a missing library is searched for and logged
    // once and not at every line function.
    bool loadFailed = false;
    void* fns[FnCount] = {};
    bool fnFailed[FnCount] = {};

    // Link state, guarded by mu; waits are on cv.
    std::mutex mu;
    std::condition_variable cv;
    // Zero means none for each handle. A nonzero lineApp marks the service as started, and a
    // nonzero hLine or hCall is something HangupCall still has to give back.
    uint32_t lineApp = 0, numDevs = 0, hLine = 0, hCall = 0;
    // The descriptor of the connected call, or -1. The link owns it from OnConnected on.
    // HangupCall closes it under handleLock as well as mu, so no read or write can be using it at
    // that moment.
    int dataHandle = -1;
    bool connected = false, callFailed = false;
    // The last state reported for hCall. DialCallInParts sets it to 0 for a new call, so that a
    // wait for IDLE is not met by the state of the call before.
    uint32_t callState = 0;
    bool callStateArrived = false;
    // Requests awaited and the replies that came for them. A hang-up that
    // an event starts may begin its own request while another thread still
    // waits for one, so each request keeps its own place.
    std::map<int32_t, int32_t> replies;  // request id -> result (preset LINEERR_OPERATIONFAILED)
    std::map<int32_t, bool> replyArrived;
    uint32_t lineDevice = 0, version = 0;
    std::string devConfig;
    bool hasDevConfig = false;
    int pulse = 0;
    std::string prefix;
    // The device's own settings as they were before a dial changed them. Dial writes them back
    // when it ends, whether it connected or not.
    std::string savedConfig;
    bool hasSavedConfig = false;
    // An eventfd, or -1. It is polled and not read, so once a hang-up signals it, it stays
    // signalled; Dial puts a new one in place for each connection.
    int closeEvent = -1;
    // configsDone is set on the failing ways out of WorkerTAPI too. Without that, Dial would sit
    // out its whole wait limit before it reports the missing configuration.
    bool initFailed = false, workerRunning = false, configsDone = false;
    std::vector<ModemConfig> configs;
    int defaultConfig = -1;
    // The digit the modem dialogue asks for after a dial: 0 before the first one, 1 connected, 2
    // no dial tone, 3 busy, 4 no answer, 5 any other failure.
    int lastOutcome = 0;
    int disconnectOutcome = 5;
    std::string pendingPanic;
    // In milliseconds: waitMs bounds each wait for an event or a reply, ioMs bounds one CommWrite.
    int waitMs = 30000, ioMs = 120000;

    std::recursive_mutex hangupLock;  // a hang-up may start another from an event it waits for
    // Held through a whole read or write and while the descriptor is replaced or closed. Where mu
    // is needed too, handleLock is taken first; the opposite order could deadlock.
    std::mutex handleLock;

    // The worker and its queue.
    std::thread worker;
    std::thread::id workerId;
    std::mutex qmu;
    std::condition_variable qcv;
    std::deque<Message> queue;
    // Guarded by qmu. While it is set the worker leaves its loop and new events are dropped, so it
    // must be cleared before another worker starts.
    bool quit = false;

    // The log.
    std::mutex logMu;
    std::FILE* log = nullptr;

    // Back to the state at load, with no call, no line, no worker.
    void ClearLinkData() {
        // The caller holds mu. The descriptor is only forgotten here, not closed, so an open one
        // has to be closed beforehand. The close event, the wait limits and the dial outcomes are
        // left as they are.
        lineApp = numDevs = hLine = hCall = 0;
        dataHandle = -1;
        connected = callFailed = false;
        callState = 0;
        callStateArrived = false;
        replies.clear();
        replyArrived.clear();
        lineDevice = version = 0;
        devConfig.clear();
        hasDevConfig = false;
        pulse = 0;
        prefix.clear();
        savedConfig.clear();
        hasSavedConfig = false;
        initFailed = workerRunning = configsDone = false;
        configs.clear();
        defaultConfig = -1;
    }
};

LinkState& L() {
    static LinkState* s = new LinkState;
    return *s;
}

// Tells a wait whether it must handle the queue itself. It also guards against the worker joining
// its own thread.
bool OnWorker() { return std::this_thread::get_id() == L().workerId; }

// ---- log -------------------------------------------------------------------------

void OpenLog() {
    auto& s = L();
    std::lock_guard<std::mutex> g(s.logMu);
    if (s.log) std::fclose(s.log);
    // The line's log is the user's alone; a link under its name is refused.
    s.log = platform::OpenRegularStream("nvxtapi.log", "wb");
    if (s.log) platform::KeepOwnerOnly(::fileno(s.log));
}

void CloseLog() {
    auto& s = L();
    std::lock_guard<std::mutex> g(s.logMu);
    if (s.log) std::fclose(s.log);
    s.log = nullptr;
}

// Writes kind, time stamp and text as one line. Callers may hold mu or bindMu, so logMu is the
// innermost lock and nothing here may take another one while holding it. The trailing line ends of
// some messages are cut so that each entry ends in a single CR LF.
void LogLine(const char* kind, std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::tm t = platform::LocalTime();
    char stamp[64];
    // A result of 0 leaves the buffer's content undefined, so the stamp is made empty instead.
    if (std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &t) == 0) stamp[0] = 0;
    std::string line = std::string(kind) + stamp + " " + MaskCardNumbers(text) + "\r\n";
    auto& s = L();
    std::lock_guard<std::mutex> g(s.logMu);
    if (!s.log) return;
    std::fwrite(line.data(), 1, line.size(), s.log);
    // Flushed line by line, so the last steps can still be read after a crash.
    std::fflush(s.log);
}

void Debug(const std::string& text) { LogLine("DEBUG:", text); }
void Trace(const std::string& text) { LogLine("TRACE:", text); }

// Eight digits with leading zeros; -1, for example, gives 0xFFFFFFFF.
std::string Hex(int32_t code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(code));
    return buf;
}

// ---- binding -----------------------------------------------------------------------

void* BindTapiFunction(Fn fn) {
    // Looks a function up once and remembers success and failure alike. StartRequest calls line
    // functions with mu held, so bindMu is taken inside mu and code that holds bindMu must not ask
    // for mu.
    auto& s = L();
    std::lock_guard<std::mutex> g(s.bindMu);
    if (s.fns[fn]) return s.fns[fn];
    if (s.fnFailed[fn] || s.loadFailed) return nullptr;
    if (!s.library) {
        for (const std::string& path : TapiLibraryCandidates()) {
            // RTLD_NOW makes a library with unresolved symbols fail here, so the next candidate
            // gets its turn. RTLD_NODELETE keeps the code mapped after dlclose, so a thread of the
            // service that is still running does not lose it.
            s.library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            if (s.library) break;
        }
        if (!s.library) {
            s.loadFailed = true;
            Debug(std::string("BindTapiFunction:Unable to load ") + kTapiLibraryName);
            return nullptr;
        }
    }
    s.fns[fn] = ::dlsym(s.library, kFnNames[fn]);
    if (!s.fns[fn]) {
        // Only this function becomes unavailable; the others are still looked up in the same
        // library.
        s.fnFailed[fn] = true;
        Debug(std::string("BindTapiFunction:Unable to find ") + kFnNames[fn]);
    }
    return s.fns[fn];
}

// Calls a line function by its name; LINEERR_OPERATIONUNAVAIL when the
// library or the name is missing.
template <class F, class... Args>
int32_t Call(Fn fn, Args... args) {
    // F is the type of the header's own declaration, so the arguments are checked when compiling
    // even though the address comes from dlsym.
    auto f = reinterpret_cast<F>(BindTapiFunction(fn));
    return f ? f(args...) : Err(LINEERR_OPERATIONUNAVAIL);
}

int32_t I_lineClose(uint32_t h) { return Call<decltype(&::lineClose)>(FnLineClose, h); }
int32_t I_lineDeallocateCall(uint32_t h) {
    return Call<decltype(&::lineDeallocateCall)>(FnLineDeallocateCall, h);
}
int32_t I_lineDrop(uint32_t h) {
    return Call<decltype(&::lineDrop)>(FnLineDrop, h, static_cast<const char*>(nullptr), 0u);
}
int32_t I_lineGetAddressStatusA(uint32_t h, uint32_t a, NvxLineAddressStatus* st) {
    return Call<decltype(&::lineGetAddressStatusA)>(FnLineGetAddressStatusA, h, a, st);
}
int32_t I_lineGetCallStatus(uint32_t h, NvxLineCallStatus* st) {
    return Call<decltype(&::lineGetCallStatus)>(FnLineGetCallStatus, h, st);
}
int32_t I_lineGetDevCapsA(uint32_t app, uint32_t dev, uint32_t ver, NvxLineDevCaps* caps) {
    return Call<decltype(&::lineGetDevCapsA)>(FnLineGetDevCapsA, app, dev, ver, 0u, caps);
}
int32_t I_lineGetDevConfigA(uint32_t dev, NvxVarString* cfg) {
    return Call<decltype(&::lineGetDevConfigA)>(FnLineGetDevConfigA, dev, cfg, kDataModem);
}
int32_t I_lineGetIDA(uint32_t line, uint32_t call, NvxVarString* id) {
    // LINECALLSELECT_CALL asks for the id that belongs to the call handle, which for the data
    // modem class yields the descriptor OnConnected reads out.
    return Call<decltype(&::lineGetIDA)>(FnLineGetIDA, line, 0u, call, LINECALLSELECT_CALL, id,
                                         kDataModem);
}
int32_t I_lineMakeCallA(uint32_t line, uint32_t* call, const char* address,
                        const NvxLineCallParams* params) {
    return Call<decltype(&::lineMakeCallA)>(FnLineMakeCallA, line, call, address, 0u, params);
}
int32_t I_lineNegotiateAPIVersion(uint32_t app, uint32_t dev, uint32_t* version) {
    NvxLineExtensionId ext{};
    // The extension id has to be given room for, but nothing here uses it.
    return Call<decltype(&::lineNegotiateAPIVersion)>(FnLineNegotiateAPIVersion, app, dev,
                                                      kTapiVersion, kTapiVersion, version, &ext);
}
int32_t I_lineOpenA(uint32_t app, uint32_t dev, uint32_t* line, uint32_t version) {
    // Opened without call privilege, the line serves for placing calls only and does not take
    // incoming ones.
    return Call<decltype(&::lineOpenA)>(
        FnLineOpenA, app, dev, line, version, 0u, static_cast<uintptr_t>(0), LINECALLPRIVILEGE_NONE,
        LINEMEDIAMODE_DATAMODEM, static_cast<const NvxLineCallParams*>(nullptr));
}
int32_t I_lineSetDevConfigA(uint32_t dev, const std::string& cfg) {
    return Call<decltype(&::lineSetDevConfigA)>(FnLineSetDevConfigA, dev,
                                                static_cast<const void*>(cfg.data()),
                                                static_cast<uint32_t>(cfg.size()), kDataModem);
}
int32_t I_lineSetStatusMessages(uint32_t line, uint32_t states, uint32_t addr) {
    return Call<decltype(&::lineSetStatusMessages)>(FnLineSetStatusMessages, line, states, addr);
}
int32_t I_lineShutdown(uint32_t app) {
    return Call<decltype(&::lineShutdown)>(FnLineShutdown, app);
}

// Events of the service, from its thread: queued for the worker.
void LineCallbackThunk(uint32_t device, uint32_t message, uintptr_t instance, uintptr_t p1,
                       uintptr_t p2, uintptr_t p3) {
    // Takes qmu only, not mu. The service can therefore deliver an event while StartRequest holds
    // mu around a line function, without either waiting for the other.
    auto& s = L();
    std::lock_guard<std::mutex> g(s.qmu);
    if (s.quit) return;
    s.queue.push_back(Message{device, message, instance, p1, p2, p3});
    s.qcv.notify_all();
}
int32_t I_lineInitialize(uint32_t* app, uint32_t* numDevs) {
    return Call<decltype(&::lineInitialize)>(FnLineInitialize, app, static_cast<void*>(nullptr),
                                             &LineCallbackThunk, "NORVALEX", numDevs);
}

// ---- variable-size records -------------------------------------------------------------

// A zero-filled buffer whose first word is its size, grown when the service
// says it needs more; calls `ask` until the answer fits. Returns the call's
// result.
int32_t AskGrowing(std::vector<uint32_t>& buf, size_t firstSize,
                   const std::function<int32_t(void*)>& ask) {
    // The buffer is made of 32-bit words so that the record is aligned, and its size is rounded
    // up: 25 bytes take 7 words. The second word of the answer says how much was needed. With 24
    // offered and 60 needed, the next round asks again with 15 words.
    size_t size = firstSize;
    for (int round = 0; round < 4; ++round) {
        buf.assign((size + 3) / 4, 0);
        buf[0] = static_cast<uint32_t>(size);
        int32_t r = ask(buf.data());
        if (r != 0) return r;
        uint32_t needed = buf[1];
        // An answer that claims more than 1 MiB is returned as it stands, and so is one that still
        // does not fit after four rounds. A zero result thus does not promise a complete record,
        // and callers check offsets and sizes before they follow them.
        if (needed <= buf[0] || needed > (1u << 20)) return 0;
        size = needed;
    }
    return 0;
}

// ---- waiting -----------------------------------------------------------------------------

// Handles one queued event on the worker, waiting at most until `end`.
// False when the queue was told to quit.
bool PumpOne(std::chrono::steady_clock::time_point end) {
    // True also when the time ran out with nothing handled; callers look at the clock themselves.
    // The event is taken out of the queue and qmu released before the handler runs, because a
    // handler may hang up, wait and come back in here for the next event.
    auto& s = L();
    Message m;
    {
        std::unique_lock<std::mutex> g(s.qmu);
        s.qcv.wait_until(g, end, [&] { return s.quit || !s.queue.empty(); });
        if (s.quit) return false;
        if (s.queue.empty()) return true;
        m = s.queue.front();
        s.queue.pop_front();
    }
    lineCallbackFunc(m.device, m.message, m.instance, m.p1, m.p2, m.p3);
    return true;
}

// Waits until pred (checked under the link lock) holds, at most ms. On the
// worker the queue is handled meanwhile, since only the worker brings the
// events that end the wait.
bool WaitUntil(const std::function<bool()>& pred, int ms) {
    // The caller must not hold mu, which is taken here to check pred. False means the time ran out
    // or, on the worker, that the worker was told to quit.
    auto& s = L();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (OnWorker()) {
        for (;;) {
            {
                // The lock covers the check alone and is released before PumpOne, since the
                // handlers take it themselves.
                std::lock_guard<std::mutex> g(s.mu);
                if (pred()) return true;
            }
            if (std::chrono::steady_clock::now() >= end) return false;
            // Waits in slices of at most 20 ms: a change made by another thread signals cv but not
            // the queue's condition, so pred has to be looked at again even when no event comes.
            if (!PumpOne(std::min(
                    end, std::chrono::steady_clock::now() + std::chrono::milliseconds(20))))
                return false;
        }
    }
    std::unique_lock<std::mutex> g(s.mu);
    return s.cv.wait_until(g, end, pred);
}

int WaitLimit() {
    std::lock_guard<std::mutex> g(L().mu);
    return L().waitMs;
}

// Starts an asynchronous request and remembers its id before any reply can
// be handled: the worker takes the link lock to handle a reply.
template <class F>
int32_t StartRequest(F start) {
    // start runs with mu held, so it may read and write the link state directly but must not lock
    // mu or wait. A result of zero or below is no request and leaves no entry behind.
    auto& s = L();
    std::lock_guard<std::mutex> g(s.mu);
    int32_t r = start();
    if (r > 0) {
        s.replies[r] = Err(LINEERR_OPERATIONFAILED);
        s.replyArrived[r] = false;
    }
    return r;
}

// Zero and negative results pass straight through, so it can be wrapped around StartRequest. A
// time-out gives 2, which cannot be mistaken for an error code because those are negative.
int32_t WaitForReply(int32_t request) {
    if (request <= 0) return request;
    auto& s = L();
    bool arrived = WaitUntil(
        [&] { return s.replyArrived.count(request) && s.replyArrived[request]; }, WaitLimit());
    std::lock_guard<std::mutex> g(s.mu);
    int32_t result = s.replies.count(request) ? s.replies[request] : Err(LINEERR_OPERATIONFAILED);
    // Both entries go even after a time-out. A reply that comes late then finds no entry in
    // lineCallbackFunc and is dropped.
    s.replies.erase(request);
    s.replyArrived.erase(request);
    if (!arrived) {
        Debug("WaitForReply:WAITFORREPLY_TIMEDOUT\n");
        return 2;
    }
    return result;
}

// Returns 0 when the state came and 2 on time-out. For a given state, one that was reported before
// the call counts at once; state 0 stands for the next event of any state, so the flag is cleared
// first.
int WaitForCallState(uint32_t state) {
    auto& s = L();
    if (state == 0) {
        std::lock_guard<std::mutex> g(s.mu);
        s.callStateArrived = false;
    }
    bool ok = WaitUntil([&] { return state == 0 ? s.callStateArrived : s.callState == state; },
                        WaitLimit());
    if (!ok) {
        Debug("WaitForCallState:WAITTIMEDOUT\n");
        return 2;
    }
    return 0;
}

// The descriptor is non-blocking and its counter is only added to, so signalling several times in
// one hang-up does no harm.
void SetCloseEvent() {
    auto& s = L();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.closeEvent >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(s.closeEvent, &one, sizeof one);
    }
}

bool CloseEventSignalled(int closeEvent) {
    if (closeEvent < 0) return false;
    pollfd p{closeEvent, POLLIN, 0};
    // A time-out of 0 makes this a look and not a wait, and the signal is left in place for the
    // next caller.
    return ::poll(&p, 1, 0) > 0;
}

// A hang-up asked for by an event. When another thread is already hanging
// up, it finishes the job; waiting for it here would stop the events it
// waits for.
void HangupFromEvent() {
    auto& s = L();
    // try_lock on a recursive mutex succeeds when this thread already owns it. A hang-up that is
    // waiting on the worker can thus be followed by a nested one from an event it handles, while a
    // hang-up on another thread is left alone.
    if (!s.hangupLock.try_lock()) {
        Trace("HangupCall already running");
        return;
    }
    HangupCall();
    s.hangupLock.unlock();
}

// ---- worker --------------------------------------------------------------------------------

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    // tail must be given in lower case, because only the characters of text are lowered.
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) !=
            tail[i])
            return false;
    return true;
}

// Runs in three stages: start the service, read the configurations and match them to the line
// devices, then handle events until told to quit. Each stage publishes its result under mu and
// signals cv, because InitializeTAPI waits for the first and Dial for the second.
void WorkerTAPI() {
    auto& s = L();
    Trace("WorketTAPI:Start");
    uint32_t app = 0, numDevs = 0;
    int32_t r = I_lineInitialize(&app, &numDevs);
    if (r != 0) {
        Debug("WorkerTAPI:End");
        std::lock_guard<std::mutex> g(s.mu);
        // Ends the wait of InitializeTAPI with a failure instead of letting it run into its time
        // limit.
        s.initFailed = true;
        s.configsDone = true;
        s.cv.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> g(s.mu);
        // Published before the configurations are read, so InitializeTAPI can return early; Dial
        // then waits for configsDone.
        s.lineApp = app;
        s.numDevs = numDevs;
        s.cv.notify_all();
    }
    auto done = [&] {
        std::lock_guard<std::mutex> g(s.mu);
        s.configsDone = true;
        s.cv.notify_all();
    };

    // The configuration files, in name order (a directory lists them in no
    // order of its own).
    std::vector<std::string> files;
    if (DIR* d = ::opendir(".")) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            // "~mdm.cfg" is itself 8 characters long, so at least one character of name has to
            // stand before it.
            if (n.size() > 8 && EndsWithNoCase(n, "~mdm.cfg")) files.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(files.begin(), files.end());
    // Without a configuration no number can be dialled, so the worker ends here and a later Dial
    // reports that none was found.
    if (files.empty()) {
        Debug("WorkerTAPI:_findfirst failed");
        done();
        return;
    }
    std::vector<ModemConfig> configs;
    int defaultConfig = -1;
    for (const std::string& f : files) {
        configs.push_back(ReadModemConfig(f, f));
        ModemConfig& c = configs.back();
        // A matching end together with a length of 7 means the whole name is "default", in any
        // letter case. If several such files exist, the last in name order counts.
        if (EndsWithNoCase(c.Name, "default") && c.Name.size() == 7)
            defaultConfig = static_cast<int>(configs.size()) - 1;
        Trace("WorkerTAPI:Adding Config for " + c.Name);
        if (static_cast<int>(configs.size()) >= kMaxConfigs) {
            Debug("WorkerTAPI:MAX_PHONE_NUMBERS limit exceeded");
            break;
        }
    }
    for (uint32_t dev = 0; dev < numDevs; ++dev) {
        uint32_t version = 0;
        if (I_lineNegotiateAPIVersion(app, dev, &version) != 0) {
            Debug("WorkerTAPI:I_lineNegotiateAPIVersion Failed");
            std::lock_guard<std::mutex> g(s.mu);
            s.configs = configs;
            s.defaultConfig = defaultConfig;
            s.configsDone = true;
            s.cv.notify_all();
            return;
        }
        std::vector<uint32_t> buf;
        // The extra 256 bytes leave room for the strings behind the fixed record, which saves a
        // second round when they are short.
        int32_t cr = AskGrowing(buf, sizeof(NvxLineDevCaps) + 256, [&](void* p) {
            return I_lineGetDevCapsA(app, dev, version, static_cast<NvxLineDevCaps*>(p));
        });
        if (cr != 0) continue;
        const auto* caps = reinterpret_cast<const NvxLineDevCaps*>(buf.data());
        size_t bytes = buf.size() * 4;
        // The name is used only if it lies wholly behind the fixed record and inside the buffer.
        // The offset is checked before it is subtracted, so the last comparison cannot wrap
        // around. A device that fails this is skipped.
        if (caps->dwStringFormat != STRINGFORMAT_ASCII || caps->dwLineNameSize == 0 ||
            caps->dwLineNameOffset < sizeof(NvxLineDevCaps) || caps->dwLineNameOffset > bytes ||
            caps->dwLineNameSize > bytes - caps->dwLineNameOffset)
            continue;
        const char* name = reinterpret_cast<const char*>(buf.data()) + caps->dwLineNameOffset;
        // The stated size may or may not count a closing NUL; strnlen copes with both.
        std::string lineName(name, strnlen(name, caps->dwLineNameSize));
        // Several phone numbers may share a modem, so each configuration that names this one gets
        // its device number.
        for (ModemConfig& c : configs)
            if (c.ModemName == lineName) c.LineDevice = static_cast<int>(dev);
    }
    {
        std::lock_guard<std::mutex> g(s.mu);
        s.configs = configs;
        s.defaultConfig = defaultConfig;
        s.configsDone = true;
        s.workerRunning = true;
        s.cv.notify_all();
    }
    for (;;) {
        // PumpOne returns true on its one-second time-out as well, so only quit ends the loop.
        if (!PumpOne(std::chrono::steady_clock::now() + std::chrono::seconds(1))) break;
    }
    std::lock_guard<std::mutex> g(s.mu);
    s.workerRunning = false;
}

// Tells the worker to end and waits for it (never from the worker itself).
void StopWorker() {
    // Events still queued are thrown away. It can be called again, or with no worker at all. The
    // caller must not hold mu, which the worker needs to finish.
    auto& s = L();
    {
        std::lock_guard<std::mutex> g(s.qmu);
        s.quit = true;
        s.queue.clear();
        s.qcv.notify_all();
    }
    if (s.worker.joinable() && s.worker.get_id() != std::this_thread::get_id()) s.worker.join();
}

// ---- line open and call parameters -----------------------------------------------------------

void PreConfigureDevice(uint32_t device) {
    // Must run before Dial sets the phone's own configuration, or that one would be saved as the
    // original. When the settings cannot be read, hasSavedConfig stays false and nothing is
    // written back later.
    auto& s = L();
    std::vector<uint32_t> buf;
    int32_t r = AskGrowing(buf, 24, [&](void* p) {
        return I_lineGetDevConfigA(device, static_cast<NvxVarString*>(p));
    });
    std::lock_guard<std::mutex> g(s.mu);
    s.savedConfig.clear();
    s.hasSavedConfig = false;
    if (r != 0) {
        Debug("lineGetDevCaps unhandled error: " + Hex(r));
        return;
    }
    const auto* v = reinterpret_cast<const NvxVarString*>(buf.data());
    size_t bytes = buf.size() * 4;
    if (v->dwStringOffset < sizeof(NvxVarString) || v->dwStringOffset > bytes ||
        v->dwStringSize > bytes - v->dwStringOffset)
        return;
    s.savedConfig.assign(reinterpret_cast<const char*>(buf.data()) + v->dwStringOffset,
                         v->dwStringSize);
    s.hasSavedConfig = true;
}

// Returns 1 only when it opened the line itself. A line that is already open gives 0; Dial then
// fails and its hang-up closes that line, so the next dial starts from a closed one.
int LineOpen() {
    auto& s = L();
    Trace(">>>>LineOpen:Start");
    uint32_t app, device;
    {
        std::lock_guard<std::mutex> g(s.mu);
        if (s.hLine != 0) {
            Debug(">>>>LineOpen g_hLine already open");
            Trace(">>>>LineOpen:End");
            return 0;
        }
        app = s.lineApp;
        device = s.lineDevice;
    }
    PreConfigureDevice(device);
    uint32_t version = 0;
    int32_t r = I_lineNegotiateAPIVersion(app, device, &version);
    if (r != 0) {
        if (r == Err(LINEERR_INCOMPATIBLEAPIVERSION))
            Debug("lineNegotiateAPIVersion, INCOMPATIBLEAPIVERSION.\n");
        else
            Debug("lineNegotiateAPIVersion unhandled error: " + Hex(r));
        Debug(">>>>LineOpen:API Ver negotiation failed");
        HangupCall();
        Trace(">>>>LineOpen:End");
        return 0;
    }
    uint32_t line = 0;
    r = I_lineOpenA(app, device, &line, version);
    if (r != 0) {
        if (r == Err(LINEERR_ALLOCATED)) {
            HangupCall();
            Debug(">>>>LineOpen:LINEERR_ALLOCATED");
        } else {
            Debug(">>>>LineOpen:Error on Requested line");
            HangupCall();
        }
        Trace(">>>>LineOpen:End");
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(s.mu);
        s.hLine = line;
        s.version = version;
    }
    // A refusal is only logged; the open still counts as done.
    if (I_lineSetStatusMessages(line, 0xBFFFFF, 0x1FF) != 0)
        Debug(">>>>LineOpen:lineSetStatusMessages unhandled error: ");
    Trace(">>>>LineOpen:End");
    return 1;
}

// The call parameters: data call, the number as the displayable address.
std::vector<uint32_t> CreateCallParams(const std::string& number) {
    // One block holds the fixed record and right behind it the number with its closing NUL. The
    // sizes count that NUL, so for a number of 7 digits the total is the record's size plus 8.
    size_t total = sizeof(NvxLineCallParams) + number.size() + 1;
    std::vector<uint32_t> buf((total + 3) / 4, 0);
    auto* p = reinterpret_cast<NvxLineCallParams*>(buf.data());
    p->dwTotalSize = static_cast<uint32_t>(total);
    // A modem sends its data as sound over an ordinary voice line, which is why the bearer is
    // voice while the media mode is data modem.
    p->dwBearerMode = LINEBEARERMODE_VOICE;
    p->dwMediaMode = LINEMEDIAMODE_DATAMODEM;
    p->dwCallParamFlags = LINECALLPARAMFLAGS_IDLE;
    p->dwAddressMode = LINEADDRESSMODE_ADDRESSID;
    p->dwAddressID = 0;
    p->dwDisplayableAddressOffset = sizeof(NvxLineCallParams);
    p->dwDisplayableAddressSize = static_cast<uint32_t>(number.size() + 1);
    std::memcpy(reinterpret_cast<char*>(buf.data()) + sizeof(NvxLineCallParams), number.c_str(),
                number.size() + 1);
    return buf;
}

// address is what gets dialled, number is only what is displayed. True means the service accepted
// the request; whether the call connects is awaited in Dial.
bool DialCallInParts(const std::string& address, const std::string& number) {
    auto& s = L();
    Trace(">>>>DialCallInParts:Start");
    std::vector<uint32_t> params = CreateCallParams(number);
    if (params.empty()) {
        Debug("DialCallInParts:Failed in CreateCallParams");
        Trace(">>>>DialCallInParts:End");
        return false;
    }
    int32_t r = StartRequest([&] {
        uint32_t call = 0;
        int32_t id = I_lineMakeCallA(s.hLine, &call, address.c_str(),
                                     reinterpret_cast<const NvxLineCallParams*>(params.data()));
        if (id > 0) {
            // Still inside the lock StartRequest holds, so the first state event of the new call
            // cannot be compared with hCall before the handle is stored. HandleCallState would
            // otherwise drop that event as unknown.
            s.hCall = call;
            s.callState = 0;
        }
        return id;
    });
    int32_t result = WaitForReply(r);
    Trace(">>>>DialCallInParts:End");
    return result == 0;
}

// The data line of the connected call: reads return at once with what has
// come, errors on the line do not stop it.
void PrepareDataHandle(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        // With both values 0 a read that finds nothing returns 0 bytes at once, which CommRead
        // reports as success with nothing read.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        t.c_iflag &= ~static_cast<tcflag_t>(INPCK | PARMRK);
        ::tcsetattr(fd, TCSANOW, &t);
    }
}

const char* DisconnectReason(uintptr_t mode) {
    switch (mode) {
        case LINEDISCONNECTMODE_NORMAL:
            return "Remote Party Disconnected";
        case LINEDISCONNECTMODE_UNKNOWN:
            return "Disconnected: Unknown reason";
        case LINEDISCONNECTMODE_REJECT:
            return "Remote Party rejected call";
        case LINEDISCONNECTMODE_PICKUP:
            return "Disconnected: Local phone picked up";
        case LINEDISCONNECTMODE_FORWARDED:
            return "Disconnected: Forwarded";
        case LINEDISCONNECTMODE_BUSY:
            return "Disconnected: Busy";
        case LINEDISCONNECTMODE_NOANSWER:
            return "Disconnected: No Answer";
        case LINEDISCONNECTMODE_BADADDRESS:
            return "Disconnected: Bad Address";
        case LINEDISCONNECTMODE_UNREACHABLE:
            return "Disconnected: Unreachable";
        case LINEDISCONNECTMODE_CONGESTION:
            return "Disconnected: Congestion";
        case LINEDISCONNECTMODE_INCOMPATIBLE:
            return "Disconnected: Incompatible";
        case LINEDISCONNECTMODE_UNAVAIL:
            return "Disconnected: Unavail";
        case LINEDISCONNECTMODE_NODIALTONE:
            return "Disconnected: No Dial Tone";
        default:
            return "Disconnected: LINECALLSTATE; Bad Reason";
    }
}

// The finer outcome of a failed call, for the modem dialogue's result digit.
int OutcomeOfDisconnect(uintptr_t mode) {
    // Gives the failure digits of lastOutcome: 2 no dial tone, 3 busy, 4 no answer, and 5 for
    // everything else.
    switch (mode) {
        case LINEDISCONNECTMODE_NODIALTONE:
            return 2;
        case LINEDISCONNECTMODE_BUSY:
            return 3;
        case LINEDISCONNECTMODE_NOANSWER:
            return 4;
        default:
            return 5;
    }
}

void CallFailedWith(int outcome) {
    auto& s = L();
    // The hang-up comes first, so Dial is woken only after it. The outcome is written last for
    // another reason too: a disconnect handled during the hang-up's own waits sets an outcome of
    // its own, and the cause that started it all must win.
    HangupFromEvent();
    std::lock_guard<std::mutex> g(s.mu);
    s.callFailed = true;
    s.disconnectOutcome = outcome;
    s.cv.notify_all();
}

void OnConnected() {
    auto& s = L();
    uint32_t line, call;
    {
        std::lock_guard<std::mutex> g(s.mu);
        // A repeated connect event is ignored, since taking it again would replace the descriptor
        // already in use.
        if (s.connected) return;
        line = s.hLine;
        call = s.hCall;
    }
    Trace("LINECALLSTATE_CONNECTED");
    std::vector<uint32_t> buf;
    int32_t r = AskGrowing(buf, 1048, [&](void* p) {
        return I_lineGetIDA(line, call, static_cast<NvxVarString*>(p));
    });
    int fd = -1;
    if (r == 0) {
        const auto* v = reinterpret_cast<const NvxVarString*>(buf.data());
        size_t bytes = buf.size() * 4;
        if (v->dwStringOffset >= sizeof(NvxVarString) && v->dwStringOffset <= bytes &&
            v->dwStringSize >= sizeof(int32_t) && v->dwStringSize <= bytes - v->dwStringOffset) {
            int32_t handle = -1;
            // The descriptor stands as a 32-bit number in the variable part of the answer. It is
            // copied because its offset need not be aligned.
            std::memcpy(&handle, reinterpret_cast<const char*>(buf.data()) + v->dwStringOffset,
                        sizeof handle);
            fd = handle;
        } else {
            r = Err(LINEERR_OPERATIONFAILED);
        }
    }
    // An answer without a usable descriptor counts as a failed call, with the general outcome 5.
    if (r != 0 || fd < 0) {
        Debug("lineGetID unhandled error: " + Hex(r));
        Debug("Error Connecting");
        CallFailedWith(5);
        return;
    }
    std::lock_guard<std::mutex> h(s.handleLock);
    std::lock_guard<std::mutex> g(s.mu);
    // A descriptor left from before is closed here, as nothing else would remember it.
    if (s.dataHandle >= 0) ::close(s.dataHandle);
    s.dataHandle = fd;
    s.connected = true;
    s.cv.notify_all();
}

void HandleCallState(uint32_t device, uintptr_t state, uintptr_t mode, uintptr_t privilege) {
    auto& s = L();
    {
        std::lock_guard<std::mutex> g(s.mu);
        // Zero is refused separately because hCall is 0 while no call exists, and an event for
        // device 0 would then match.
        if (device != s.hCall || device == 0) {
            Debug("LINE_CALLSTATE: Unknown device ID");
            return;
        }
        // Stored before anything else is done with the event, so a hang-up waiting for IDLE sees
        // the state whatever the switches below decide.
        s.callState = static_cast<uint32_t>(state);
        s.callStateArrived = true;
        s.cv.notify_all();
    }
    // Zero means the event changes no privilege. After the hang-up for a monitor or unknown
    // privilege the state is not looked at further; for an owner privilege it still is.
    switch (privilege) {
        case 0:
            break;
        case LINECALLPRIVILEGE_MONITOR:
            Debug("line given monitor privilege; closing\n");
            HangupFromEvent();
            return;
        case LINECALLPRIVILEGE_OWNER:
            Debug("line given owner privilege; closing\n");
            HangupFromEvent();
            break;
        default:
            Debug("Unknown LINECALLPRIVILEGE message: closing\n");
            HangupFromEvent();
            return;
    }
    switch (state) {
        case LINECALLSTATE_IDLE:
            // Needs no action: the state stored above already ends the wait in HangupCall.
            Trace("LINECALLSTATE_IDLE");
            break;
        case LINECALLSTATE_DIALTONE:
        case LINECALLSTATE_DIALING:
        case LINECALLSTATE_PROCEEDING:
            break;
        case LINECALLSTATE_RINGBACK:
            Trace("LINECALLSTATE_RINGBACK");
            break;
        case LINECALLSTATE_BUSY:
            Trace("LINECALLSTATE_BUSY");
            CallFailedWith(3);
            break;
        case LINECALLSTATE_SPECIALINFO:
            Trace("LINECALLSTATE_SPECIALINFO");
            CallFailedWith(5);
            break;
        case LINECALLSTATE_DISCONNECTED:
            Trace(std::string("LINECALLSTATE_DISCONNECTED:") + DisconnectReason(mode));
            CallFailedWith(OutcomeOfDisconnect(mode));
            break;
        case LINECALLSTATE_CONNECTED:
            OnConnected();
            break;
        default:
            Debug("Unhandled LINECALLSTATE message\n");
            break;
    }
}

// A panic met on the worker reaches the caller's status text with the next
// step the request thread takes.
void FlushPanic() {
    std::string text;
    {
        std::lock_guard<std::mutex> g(L().mu);
        // Swapped out under the lock and shown after it is released, so each text is shown once
        // and the status display runs without mu.
        text.swap(L().pendingPanic);
    }
    if (!text.empty()) LinkShowStatus(text);
}

void ResetTapiLink();

}  // namespace

// ---- interfaces ---------------------------------------------------------------------------------

ModemConfig ReadModemConfig(const std::string& path, const std::string& fileName) {
    // The file name carries two names, cut at the tildes: "5551234~Modem A~mdm.cfg" gives Name
    // "5551234" and ModemName "Modem A". With a single tilde ModemName stays as it was. The
    // content is a length and that many bytes to skip, a length and the device configuration, the
    // pulse flag, and the prefix. Whatever cannot be read ends the parsing and returns what was
    // found so far.
    ModemConfig c;
    size_t first = fileName.find('~');
    c.Name = fileName.substr(0, std::min<size_t>(first, 128));
    if (first != std::string::npos) {
        size_t second = fileName.find('~', first + 1);
        if (second != std::string::npos)
            c.ModemName = fileName.substr(first + 1, std::min<size_t>(second - first - 1, 130));
    }
    platform::InFile in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::streamoff fileSize = in.tellg();
    in.seekg(0, std::ios::beg);
    if (!in || fileSize < 0) return c;
    auto readInt = [&](int32_t* v) {
        unsigned char b[4];
        if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
        *v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                  (static_cast<uint32_t>(b[2]) << 16) |
                                  (static_cast<uint32_t>(b[3]) << 24));
        return true;
    };
    // What remains of the file from the current position. Each length is held against it, so a
    // damaged one can neither seek past the end nor cause a huge allocation.
    auto left = [&] { return static_cast<std::streamoff>(fileSize - in.tellg()); };
    int32_t n = 0;
    if (!readInt(&n) || n < 0 || n > left()) return c;
    in.seekg(n, std::ios::cur);
    int32_t size = 0;
    if (!readInt(&size) || size < 0 || size > left()) return c;
    c.DevConfig.assign(static_cast<size_t>(size), '\0');
    if (size > 0 && !in.read(c.DevConfig.data(), size)) {
        c.DevConfig.clear();
        return c;
    }
    // An empty block counts as no configuration, and Dial then leaves the device's settings alone.
    c.HasDevConfig = size > 0;
    int32_t pulse = 0;
    if (!readInt(&pulse)) return c;
    c.Pulse = pulse;
    char prefix[129] = {};
    // A shorter field at the end of the file is accepted: the array starts out zeroed, so the
    // prefix ends where the data does. At most 128 characters are kept.
    in.read(prefix, sizeof prefix);
    prefix[128] = 0;
    c.Prefix.assign(prefix, strnlen(prefix, 128));
    return c;
}

int HandleLineErr(int32_t code) {
    // Returns 1 for success only. Each error is logged and gives 0, which is why ShutdownTAPI
    // gives up after the first failed lineShutdown.
    if (code == 0) return 1;
    if (code > 0) {
        Debug("HandleLineErr - Received Async ID");
        return 0;
    }
    switch (static_cast<uint32_t>(code)) {
        case LINEERR_INVALIDCARD:
        case LINEERR_INVALLOCATION:
        case LINEERR_INIFILECORRUPT:
            Debug("HandleLineErr:LINEERR_INVALIDCARD | LINE_INVALLOCATION | LINEERR_INFILECORRUPT");
            break;
        case LINEERR_NODRIVER:
            Debug("HandleLineErr:LINEERR_NODRIVER");
            break;
        case LINEERR_NOMEM:
            Debug("HandleLineErr:LINEERR_NOMEM");
            break;
        case LINEERR_OPERATIONFAILED:
            Debug("HandleLineErr:LINEERR_OPERATIONFAILED");
            break;
        case LINEERR_RESOURCEUNAVAIL:
            Debug("HandleLineErr:LINEERR_RESOURCEUNAVAIL");
            break;
        case LINEERR_REINIT:
            Debug("HandleLineErr:LINEERR_REINIT");
            break;
        case LINEERR_NOMULTIPLEINSTANCE:
            Debug("HandleLineErr:LINEERR_NOMULTIPLEINSTANCE");
            break;
        default:
            Debug("HandleLineErr - Unknown Line Error");
            break;
    }
    return 0;
}

int InitializeTAPI(void*, int) {
    // Starts the worker and waits until the service has answered it. Neither parameter is used. A
    // second call while the service is up changes no link state and returns 1.
    auto& s = L();
    OpenLog();
    {
        std::lock_guard<std::mutex> g(s.mu);
        if (s.lineApp != 0) {
            Debug("InitializeTAPI:InitializeTAPI called more than once");
            return 1;
        }
    }
    // A worker of an earlier start that ended on its own is collected first.
    StopWorker();
    {
        std::lock_guard<std::mutex> g(s.mu);
        s.ClearLinkData();
    }
    {
        std::lock_guard<std::mutex> g(s.qmu);
        // Cleared only after the old worker has been joined. If it stayed set, the new worker
        // would leave its loop at once and the callback would drop every event.
        s.quit = false;
        s.queue.clear();
    }
    try {
        s.worker = std::thread(WorkerTAPI);
        s.workerId = s.worker.get_id();
    } catch (const std::system_error&) {
        Debug("InitializeTAPI:CreateThread for TAPI WorkerThread failed");
        return 0;
    }
    std::unique_lock<std::mutex> g(s.mu);
    // Waits for the start of the service alone, not for the configurations, which may take longer
    // to read.
    bool ok = s.cv.wait_for(g, std::chrono::milliseconds(s.waitMs),
                            [&] { return s.lineApp != 0 || s.initFailed; });
    g.unlock();
    if (!ok) {
        Debug("InitializeTAPI:WAITERR_WAITTIMEDOUT");
        return 0;
    }
    g.lock();
    if (s.initFailed) {
        g.unlock();
        Debug("InitializeTAPI:Err Initing TAPI WorkerThread");
        return 0;
    }
    return 1;
}

int ShutdownTAPI() {
    // Hangs up, ends the service, then stops the worker. The worker comes last because the hang-up
    // needs it to bring the replies and the IDLE state. Returns 1 on each path.
    auto& s = L();
    uint32_t app;
    {
        std::lock_guard<std::mutex> g(s.mu);
        app = s.lineApp;
    }
    // Nothing was started or the start failed, but a worker thread may still have to be joined.
    if (app == 0) {
        if (!OnWorker()) StopWorker();
        return 1;
    }
    Debug("ShutdownTAPI Called");
    HangupCall();
    for (;;) {
        int32_t r = I_lineShutdown(app);
        if (r == 0) break;
        if (!HandleLineErr(r)) {
            Debug("lineShutdown unhandled error: " + Hex(r));
            break;
        }
    }
    {
        std::lock_guard<std::mutex> g(s.mu);
        s.lineApp = 0;
        s.hLine = s.hCall = 0;
        s.connected = s.callFailed = false;
        if (s.closeEvent >= 0) ::close(s.closeEvent);
        s.closeEvent = -1;
    }
    // The worker has nothing left to receive; it is stopped here rather than
    // left behind (from the worker itself it only learns to stop).
    if (OnWorker()) {
        std::lock_guard<std::mutex> g(s.qmu);
        s.quit = true;
        s.qcv.notify_all();
    } else {
        StopWorker();
    }
    Trace("TAPI uninitialized.");
    CloseLog();
    return 1;
}

int Dial(const std::string& numberIn) {
    // Finds the number's configuration, opens the line, places the call and waits for it to
    // connect. Returns 1 with dataHandle ready, or 0 with the cause in lastOutcome. Each way out
    // after the configurations were awaited goes through finish, so the device's settings are put
    // back.
    auto& s = L();
    Trace(">>>>Dial:Start");
    std::string number = numberIn;
    // Drops one trailing character that is neither letter nor digit, such as a carriage return:
    // "5551234\r" becomes "5551234". The configuration is looked up by exact name, so it would not
    // be found otherwise.
    if (!number.empty() && !std::isalnum(static_cast<unsigned char>(number.back())))
        number.pop_back();
    {
        std::lock_guard<std::mutex> g(s.mu);
        s.lastOutcome = 5;
        // Preset to the general failure, so a dial that ends before the service reports a reason
        // does not show that of an earlier call.
        s.disconnectOutcome = 5;
    }
    FlushPanic();
    // The worker may still be reading the configurations.
    WaitUntil([&] { return s.configsDone; }, WaitLimit());

    // The saved settings are taken out of the state under the lock, so they are restored once, and
    // written to the device after the lock is released.
    auto finish = [&](int result) {
        std::string saved;
        bool hasSaved;
        uint32_t device;
        {
            std::lock_guard<std::mutex> g(s.mu);
            saved = s.savedConfig;
            hasSaved = s.hasSavedConfig;
            device = s.lineDevice;
            s.savedConfig.clear();
            s.hasSavedConfig = false;
            s.lastOutcome = result ? 1 : s.disconnectOutcome;
        }
        if (hasSaved) I_lineSetDevConfigA(device, saved);
        Trace(">>Dial:End");
        return result;
    };
    auto fail = [&](const std::string& why) {
        if (!why.empty()) Debug(why);
        // Hangs up before the settings go back, and takes mu itself, so fail must not be called
        // with mu held.
        HangupCall();
        return finish(0);
    };

    ModemConfig config;
    {
        std::lock_guard<std::mutex> g(s.mu);
        int found = -1;
        for (size_t i = 0; i < s.configs.size(); ++i)
            if (s.configs[i].Name == number) {
                found = static_cast<int>(i);
                break;
            }
        // A number without a configuration of its own uses the default's device, settings and
        // prefix, but the number dialled remains the caller's.
        if (found < 0 && s.defaultConfig >= 0) {
            found = s.defaultConfig;
            Trace(">>>>Dial: Using default config");
        }
        if (found >= 0) {
            config = s.configs[static_cast<size_t>(found)];
            s.lineDevice = static_cast<uint32_t>(config.LineDevice);
            s.devConfig = config.DevConfig;
            s.hasDevConfig = config.HasDevConfig;
            s.pulse = config.Pulse;
            s.prefix = config.Prefix;
        }
        if (found < 0) {
            // Reported below, outside the lock.
            config.LineDevice = -2;
        }
    }
    if (config.LineDevice == -2)
        return fail(">>>>Dial:Configuration corresponding to phone Number not found");

    // P asks for pulse and T for tone dialling. Tone with prefix "9," and number "5551234" gives
    // "T9,5551234".
    std::string address = std::string(config.Pulse ? "P" : "T") + config.Prefix + number;
    Trace(">>>>Dial Dialing " + number + ":" + address);
    if (!LineOpen()) return fail(">>>>Dial:LineOpen Failed");
    uint32_t device, line;
    {
        std::lock_guard<std::mutex> g(s.mu);
        device = s.lineDevice;
        line = s.hLine;
    }
    // Only after LineOpen, which has saved the settings this call replaces.
    if (config.HasDevConfig) I_lineSetDevConfigA(device, config.DevConfig);

    std::vector<uint32_t> buf;
    int32_t r = AskGrowing(buf, 1088, [&](void* p) {
        return I_lineGetAddressStatusA(line, 0, static_cast<NvxLineAddressStatus*>(p));
    });
    if (r != 0) return fail("Dial:Error on Requested line");
    // Without this bit the address cannot place a call at present, for instance because another
    // call occupies it.
    if ((reinterpret_cast<const NvxLineAddressStatus*>(buf.data())->dwAddressFeatures &
         LINEADDRFEATURE_MAKECALL) == 0)
        return fail("Dial:This line is not available to place a call.\n");
    uint32_t app, version;
    {
        std::lock_guard<std::mutex> g(s.mu);
        app = s.lineApp;
        version = s.version;
    }
    // Only success matters here; nothing is read from the capabilities.
    r = AskGrowing(buf, 1276, [&](void* p) {
        return I_lineGetDevCapsA(app, device, version, static_cast<NvxLineDevCaps*>(p));
    });
    if (r != 0) return fail("Dial:Error on Requested line");

    {
        std::lock_guard<std::mutex> g(s.mu);
        // Both flags are cleared before the call is placed. The connect or failure event can
        // arrive before the wait below begins, and clearing them later would lose it.
        s.callFailed = false;
        s.connected = false;
    }
    if (!DialCallInParts(address, number)) return fail("Dial:DialCallInParts failed.\n");
    WaitUntil([&] { return s.connected || s.callFailed; }, WaitLimit());
    int fd;
    {
        std::lock_guard<std::mutex> g(s.mu);
        // A time-out leaves connected false, so it ends in the same failure as a call that was
        // refused.
        fd = s.connected ? s.dataHandle : -1;
    }
    if (fd < 0) return fail("Dial:Error g_bConnected == FALSE");
    PrepareDataHandle(fd);
    // Each connection needs a new event, because the last hang-up left the old one signalled and
    // reads and writes would refuse at once.
    int ev = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ev < 0) return fail("Dial:CreateEvent failed");
    {
        std::lock_guard<std::mutex> g(s.mu);
        if (s.closeEvent >= 0) ::close(s.closeEvent);
        s.closeEvent = ev;
    }
    return finish(1);
}

int HangupCall() {
    // Gives back the call, the line and the descriptor, in that order, skipping what is not there,
    // so it can be called in any state. It takes handleLock and mu itself, so the caller may hold
    // neither. It returns 0 only when the service cannot tell the call's status.
    auto& s = L();
    Trace(">>>>HangupCall:Start");
    std::lock_guard<std::recursive_mutex> hangup(s.hangupLock);
    // A read or write that waits on the line ends first: the drop waits for
    // the modem's quiet and answers, which may take several seconds.
    SetCloseEvent();
    uint32_t call, line;
    {
        std::lock_guard<std::mutex> g(s.mu);
        call = s.hCall;
    }
    if (call != 0) {
        NvxLineCallStatus status{};
        status.dwTotalSize = sizeof status;
        if (I_lineGetCallStatus(call, &status) != 0) {
            const char* panic = "ShutdownTAPI in Hangup => Panic Condition";
            Debug(panic);
            // The status text belongs to the request thread, so the worker leaves its message for
            // FlushPanic.
            if (OnWorker()) {
                std::lock_guard<std::mutex> g(s.mu);
                s.pendingPanic = panic;
            } else {
                LinkShowStatus(panic);
            }
            Trace(">>>>HangupCall:End");
            SetCloseEvent();
            return 0;
        }
        // A call that is already idle needs no drop and goes straight to being released.
        if (status.dwCallState != LINECALLSTATE_IDLE) {
            int32_t r = WaitForReply(StartRequest([&] { return I_lineDrop(call); }));
            if (r == 2)
                Debug("Call timed out in WaitForReply.\n");
            else if (r == Err(LINEERR_INVALCALLSTATE))
                Debug("Was the call already in IDLE?");
            else if (r < 0)
                Debug("Hang-up not confirmed by the modem");
            // A drop the modem did not confirm leaves the call as it was:
            // the service never reports such a call idle.
            if (r != Err(LINEERR_OPERATIONFAILED) && WaitForCallState(LINECALLSTATE_IDLE) != 0)
                Debug("Call timed out waiting for IDLE state.\n");
        }
        if (I_lineDeallocateCall(call) != 0) Debug("HangupCall:lineDeallocateCall");
        std::lock_guard<std::mutex> g(s.mu);
        // From here on, late events of this call no longer match hCall and are ignored.
        s.hCall = 0;
    }
    {
        std::lock_guard<std::mutex> g(s.mu);
        line = s.hLine;
    }
    if (line != 0) I_lineClose(line);
    {
        std::lock_guard<std::mutex> g(s.mu);
        s.hLine = 0;
        s.connected = false;
    }
    // Signalled once more before handleLock is asked for: a CommWrite holds that lock until it
    // ends, and without the signal this could wait for its whole time limit. It also reaches an
    // event that was put in place during the drop.
    SetCloseEvent();
    {
        std::lock_guard<std::mutex> h(s.handleLock);
        std::lock_guard<std::mutex> g(s.mu);
        // What is still unsent is thrown away, so that closing the terminal does not wait for it
        // to drain.
        if (s.dataHandle >= 0) {
            ::tcflush(s.dataHandle, TCIOFLUSH);
            ::close(s.dataHandle);
            s.dataHandle = -1;
        }
    }
    Trace(">>>>HangupCall:End");
    return 1;
}

int CommRead(int handle, char* buffer, int count, unsigned* done) {
    // Returns 1 also when nothing has come, with done at 0; a result of 0 means that the line can
    // no longer be used.
    auto& s = L();
    *done = 0;
    std::lock_guard<std::mutex> h(s.handleLock);
    int fd, ev;
    {
        std::lock_guard<std::mutex> g(s.mu);
        fd = s.dataHandle;
        ev = s.closeEvent;
    }
    // A handle kept from an earlier connection is refused, so it cannot reach into whatever is
    // open now.
    if (fd < 0 || handle != fd) {
        Debug(">>>>CommRead:Invalid Comm Handle");
        return 0;
    }
    if (CloseEventSignalled(ev)) {
        Debug(">>>>CommRead:Close Event Signalled");
        return 0;
    }
    if (count <= 0) return 1;
    ssize_t r = ::read(fd, buffer, static_cast<size_t>(count));
    if (r >= 0) {
        *done = static_cast<unsigned>(r);
        return 1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 1;  // nothing has come
    Debug(">>>>CommRead:ReadFile Error");
    return 0;
}

int CommWrite(int handle, const char* buffer, int count, unsigned* done) {
    // The time limit covers the whole of count, not each part. On failure done tells how many
    // bytes the driver took before that.
    auto& s = L();
    *done = 0;
    std::lock_guard<std::mutex> h(s.handleLock);
    int fd, ev, ioMs;
    {
        std::lock_guard<std::mutex> g(s.mu);
        fd = s.dataHandle;
        ev = s.closeEvent;
        ioMs = s.ioMs;
    }
    if (fd < 0 || handle != fd) {
        Debug(">>>>CommWrite:Invalid Comm Handle");
        return 0;
    }
    // The write is done when every byte is with the driver; while the driver
    // is full it waits, ending early when a hang-up signals the close event.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ioMs);
    while (static_cast<int>(*done) < count) {
        ssize_t w = ::write(fd, buffer + *done, static_cast<size_t>(count) - *done);
        if (w > 0) {
            *done += static_cast<unsigned>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Debug(">>>>CommWrite:WriteFile Error");
            return 0;
        }
        // After a poll that ran out of time the write is tried once more; if it still takes
        // nothing, no time is left and the call fails.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            Debug(">>>>CommWrite:Unknown Error");
            return 0;
        }
        // Waits for room in the driver and for the close event together. Without an event the
        // second entry is left out of the count.
        pollfd p[2] = {{fd, POLLOUT, 0}, {ev, POLLIN, 0}};
        ::poll(p, ev >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ev >= 0 && (p[1].revents & POLLIN)) {
            Debug(">>>>CommWrite:Close Event Signalled");
            return 0;
        }
    }
    return 1;
}

void lineCallbackFunc(uint32_t device, uint32_t message, uintptr_t, uintptr_t p1, uintptr_t p2,
                      uintptr_t p3) {
    // Runs on the worker, with no lock held, since most of the handling may hang up and wait.
    auto& s = L();
    switch (message) {
        case LINE_CALLSTATE:
            HandleCallState(device, p1, p2, p3);
            break;
        case LINE_CLOSE: {
            {
                std::lock_guard<std::mutex> g(s.mu);
                // The service has closed the line itself, so both handles are void. Cleared first,
                // they keep the hang-up from dropping or closing them again; it then only signals
                // the close event and closes the descriptor.
                s.hLine = 0;
                s.hCall = 0;
            }
            Debug("Call was shut down.");
            HangupFromEvent();
            break;
        }
        case LINE_LINEDEVSTATE:
            switch (p1) {
                case LINEDEVSTATE_DISCONNECTED:
                    Debug("Line selected is now disconnected.");
                    HangupFromEvent();
                    break;
                case LINEDEVSTATE_OUTOFSERVICE:
                    Debug("Line selected is now Out of Service.");
                    HangupFromEvent();
                    break;
                case LINEDEVSTATE_MAINTENANCE:
                    Debug("Line selected is now out for maintenance.");
                    HangupFromEvent();
                    break;
                case LINEDEVSTATE_REINIT:
                    // Zero is a full re-init and takes the whole link down. Otherwise p2 is the
                    // message the service would have sent and p3 its first parameter, so a device
                    // state is played back through this same function.
                    if (p2 == 0) {
                        ShutdownTAPI();
                        Debug("Tapi line configuration has changed.");
                    } else if (p2 == LINE_LINEDEVSTATE) {
                        Debug("Soft REINIT: LINE_LINEDEVSTATE.\n");
                        lineCallbackFunc(device, LINE_LINEDEVSTATE, 0, p3, 0, 0);
                    } else if (p2 != LINE_CREATE) {
                        Debug("Ignoring soft REINIT\n");
                    }
                    break;
                case LINEDEVSTATE_REMOVED:
                    Debug("A Line device has been removed; no action taken.\n");
                    break;
                default:
                    break;
            }
            break;
        case LINE_REPLY: {
            // The parameter is as wide as a pointer; cutting it to 32 bits first lets an error
            // code come out negative, as Err makes it.
            int32_t result = static_cast<int32_t>(static_cast<uint32_t>(p2));
            if (result != 0) Debug("LINE_REPLY error: " + Hex(result));
            std::lock_guard<std::mutex> g(s.mu);
            auto awaited = s.replyArrived.find(static_cast<int32_t>(p1));
            // Only requests still awaited have an entry. A reply nobody waits for, or one that
            // comes after the time-out, must not create one that would never be removed.
            if (awaited != s.replyArrived.end()) {
                s.replies[awaited->first] = result;
                awaited->second = true;
                s.cv.notify_all();
            }
            break;
        }
        case LINE_CREATE:
            break;
        default:
            Debug("lineCallbackFunc message ignored\n");
            break;
    }
}

int LastDialOutcome() {
    std::lock_guard<std::mutex> g(L().mu);
    return L().lastOutcome;
}

std::vector<ModemConfig> ModemConfigs() {
    std::lock_guard<std::mutex> g(L().mu);
    return L().configs;
}

int DefaultConfigIndex() {
    std::lock_guard<std::mutex> g(L().mu);
    return L().defaultConfig;
}

void SetTapiWaitLimits(int waitMs, int ioMs) {
    // Limits of zero or below become 1 ms. A wait already running keeps the limit it began with.
    std::lock_guard<std::mutex> g(L().mu);
    L().waitMs = waitMs > 0 ? waitMs : 1;
    L().ioMs = ioMs > 0 ? ioMs : 1;
}

void SetTapiLibraryPath(const std::string& path) {
    // Has to be set before the first line function is called: a library already loaded is kept,
    // and a failed load is not tried again until ResetTapiLink.
    std::lock_guard<std::mutex> g(L().bindMu);
    L().libraryPath = path;
}

std::vector<std::string> TapiLibraryCandidates() {
    // Called by BindTapiFunction with bindMu held, so it must not take that lock itself. The
    // folder of the module that holds this code comes first, then the bare name, which leaves the
    // search to the system's loader.
    auto& s = L();
    if (!s.libraryPath.empty()) return {s.libraryPath};
    std::vector<std::string> out;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&InitializeTAPI), &info) != 0 && info.dli_fname) {
        std::string self = info.dli_fname;
        if (self.empty() || self[0] != '/') {
            // Only the main program is named as it was started; the system
            // knows its real path.
            char exe[PATH_MAX] = {};
            ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
            if (n > 0) self.assign(exe, static_cast<size_t>(n));
        }
        // Keeps the folder with its slash: a module at /opt/app/engine gives /opt/app/ followed by
        // the library name.
        size_t slash = self.rfind('/');
        if (slash != std::string::npos) out.push_back(self.substr(0, slash + 1) + kTapiLibraryName);
    }
    out.push_back(kTapiLibraryName);
    return out;
}

namespace {

// Everything stopped and forgotten, the library unloaded.
void ResetTapiLink() {
    // Stops the service and the worker before it clears the state and the function pointers,
    // because both still use them until then.
    auto& s = L();
    ShutdownTAPI();
    StopWorker();
    {
        std::lock_guard<std::mutex> g(s.mu);
        // Picks up a descriptor that a hang-up ending early, or a link that was not started, has
        // left open.
        if (s.dataHandle >= 0) ::close(s.dataHandle);
        if (s.closeEvent >= 0) ::close(s.closeEvent);
        s.closeEvent = -1;
        s.ClearLinkData();
        s.lastOutcome = 0;
        s.disconnectOutcome = 5;
        s.pendingPanic.clear();
        s.waitMs = 30000;
        s.ioMs = 120000;
    }
    {
        std::lock_guard<std::mutex> g(s.bindMu);
        // Gives up the handle only; RTLD_NODELETE keeps the code mapped.
        if (s.library) ::dlclose(s.library);
        s.library = nullptr;
        s.loadFailed = false;
        for (int i = 0; i < FnCount; ++i) {
            s.fns[i] = nullptr;
            s.fnFailed[i] = false;
        }
        s.libraryPath.clear();
    }
    {
        std::lock_guard<std::mutex> g(s.qmu);
        s.quit = false;
        s.queue.clear();
    }
    CloseLog();
    // Puts this link's factory back in case another one was installed since.
    SetTapiLinkFactory(&MakeTapiLink);
}
NVX_REGISTER_RESET(ResetTapiLink);

// The port layer finds the link without knowing this file.
[[maybe_unused]] const bool kFactoryInstalled = (SetTapiLinkFactory(&MakeTapiLink), true);

}  // namespace
}  // namespace tapi

// ---- the link object ---------------------------------------------------------------------------

TapiLink::TapiLink() { tapi::InitializeTAPI(nullptr, 0); }

// The state behind the object is one for the whole process, so destroying any TapiLink ends the
// service for the others too.
TapiLink::~TapiLink() { tapi::ShutdownTAPI(); }

void TapiLink::LineClose() {
    tapi::Trace(">>LineClose:Start");
    tapi::HangupCall();
    tapi::Trace(">>LineClose:End");
    // A failed status query during the hang-up may have left a message from the worker, which is
    // shown here.
    tapi::FlushPanic();
}

int TapiLink::DialNumber(const std::string& text) {
    // The first four characters are the modem's dial command, as in "ATDT5551234", which dials
    // "5551234". A text of four characters or fewer gives an empty number.
    return tapi::Dial(text.size() > 4 ? text.substr(4) : std::string());
}

// Does nothing: the line's settings come from the device configuration that Dial hands to the
// service.
void TapiLink::SetComParams(char, int, int, int) {}

int TapiLink::CommHandle() {
    std::lock_guard<std::mutex> g(tapi::L().mu);
    return tapi::L().dataHandle;
}

int TapiLink::LastDialOutcome() { return tapi::LastDialOutcome(); }

bool TapiLink::Dial(const std::string& number) { return tapi::Dial(number) == 1; }

bool TapiLink::Read(int handle, char* buffer, int n, unsigned* got) {
    return tapi::CommRead(handle, buffer, n, got) == 1;
}

bool TapiLink::WriteAll(int handle, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        unsigned done = 0;
        // Parts of at most 1 MiB keep the count within an int, and each part gets the full time
        // limit of CommWrite.
        int chunk = static_cast<int>(std::min<size_t>(text.size() - written, 1 << 20));
        if (!tapi::CommWrite(handle, text.data() + written, chunk, &done)) return false;
        written += done;
    }
    return true;
}

std::unique_ptr<TapiLinkOps> MakeTapiLink() { return std::make_unique<TapiLink>(); }

}  // namespace nvx
