#include "core/request_entry.h"
#include "core/request_lines.h"

#include <sys/sysinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "core/engine_reset.h"
#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/file_services.h"
#include "core/numbered_files.h"
#include "core/main_program.h"
#include "core/program_entries.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "platform/last_error.h"

namespace nvx {

namespace {

constexpr uint32_t kInvalidParameter = 87;
constexpr int32_t kNotAllocated = -28;
constexpr unsigned long kCallbackProcess = 104;
constexpr unsigned long kCallbackLog = 106;
constexpr const char* kLockFile = "norvalex.lrc";

struct EntryState {
    std::atomic<bool> busy{false};
    const EngineRequest* running = nullptr;
    bool initialised = false;
    bool fatalSeen = false;
    std::string serialDeviceName;
    bool serialDeviceNameSet = false;

    // Answers allocated for records without a buffer, until released.
    std::mutex blocksLock;
    std::set<void*> blocks;

    void reset() {
        busy = false;
        running = nullptr;
        initialised = false;
        fatalSeen = false;
        serialDeviceName.clear();
        serialDeviceNameSet = false;
        std::lock_guard<std::mutex> g(blocksLock);
        for (void* b : blocks) std::free(b);
        blocks.clear();
    }
};

EntryState& State() {
    static EntryState state;
    return state;
}

void ResetRequestEntry() { State().reset(); }
NVX_REGISTER_RESET(ResetRequestEntry);

bool IsSeparator(char c) { return c == ',' || c == '"'; }

// Card sales and pre-authorizations are never written to the log as
// received: their lines carry the card data whole. Nor are debit and benefit
// transactions, whose lines may carry the customer's PIN block as well.
bool IsCardSaleCode(const std::string& code) {
    return code == "C1" || code == "C4" || code == "C6" || LeftText(code, 1) == "D" ||
           LeftText(code, 1) == "E";
}

void CutTimestamp(std::string& text) {
    // A request without a stamp carries none: the search for the stored
    // transaction a void refers to never holds it to another request's.
    ProcStore(std::string(), RequestTimestamp);
    size_t p = text.find("<TS>");
    if (p == std::string::npos) return;
    ProcStore(text.substr(p + 4, 19), RequestTimestamp);
    std::string before = p >= 2 ? text.substr(0, p - 2) : std::string();
    std::string after = p + 24 < text.size() ? text.substr(p + 24) : std::string();
    text = before + after;
}

void Finish(int32_t result, bool keepInitError) {
    if (!keepInitError) platform::SetLastErrorValue(static_cast<uint32_t>(result));
    State().running = nullptr;
    State().busy = false;
}

// Runs the main program; false when a fatal error ended it.
bool RunGuarded() {
    try {
        RunMainProgram(1, 0);
        return true;
    } catch (...) {
        return false;
    }
}

int32_t Initialise(const std::string& code, const std::string& text) {
    EntryState& st = State();
    // The start-up text is taken whole, however long it is: only the command
    // code is looked for in the first 255 characters.
    SetEngineDataPath(code == "I1" ? RequestToken(text, 1, std::string::npos) : std::string());
    ClearFileNumberTable();
    if (auto lock = platform::FindFileNoCase(kLockFile)) {
        std::error_code ec;
        std::filesystem::remove(*lock, ec);
    }
    NotifyStatus("Initializing DLL...");
    bool ran = false;
    if (!st.fatalSeen) {
        ProcStoreNum(0, ProgramPhase);
        ran = RunGuarded();
    }
    if (ran && SettingsWereRead() && !ProcFetch(MerchantId).empty()) {
        NotifyStatus("DLL successfully initialized");
        st.initialised = true;
        // What a program on the directory left standing at a host is
        // finished before anything else is done.
        if (StartEndRoutine finish = RegisteredStartEnd()) {
            try {
                finish();
            } catch (...) {
                WriteLog("Fatal error while the journal was finished");
                st.fatalSeen = true;
            }
        }
        return 0;
    }
    // A start that failed (a settings file missing, a data file unreadable)
    // leaves the engine uninitialised but not broken: once the files are put
    // right, the next request starts it.
    WriteLog("Initialization failed");
    platform::SetLastErrorValue(kInitFailedError);
    st.initialised = false;
    return 1;
}

int32_t ProcessCommand(EngineRequest& record, const std::string& text, const std::string& code,
                       int32_t resultSoFar, bool initFailed) {
    EntryState& st = State();
    int32_t result = resultSoFar;
    const SerialPortEntries& port = RegisteredSerialPortEntries();
    if (code == "W2") {
        std::string name = UpperText(RequestToken(text, 1));
        if (ValidSerialPortName(name)) {
            st.serialDeviceName = "\\\\.\\" + name;
            st.serialDeviceNameSet = true;
            // The serial layer opens this device from now on.
            if (port.setDeviceName) port.setDeviceName(name);
            CopyAnswer(kAnswerOk, record);
            result = 0;
        } else {
            CopyAnswer(kAnswerBadPort, record);
            result = 1;
        }
        st.running = nullptr;
        st.busy = false;
        return result;
    }
    if (code == "W3") {
        // Only a port that was open and is now closed is answered "YOK"; a
        // caller must not take a close that did nothing for one that worked.
        const bool open = port.portOpen && port.closePort && port.portOpen();
        if (open) port.closePort();
        st.serialDeviceNameSet = false;
        if (port.clearDeviceName) port.clearDeviceName();
        if (open && !port.portOpen()) {
            CopyAnswer(kAnswerOk, record);
            result = 0;
        } else {
            const char* reason = !port.closePort ? kAnswerNoPortLayer : open ? kAnswerPortNotClosed : kAnswerNoPortOpen;
            WriteLog(reason + 1);
            CopyAnswer(reason, record);
            result = 1;
        }
        st.running = nullptr;
        st.busy = false;
        return result;
    }

    // The answer of this request is its own: nothing a request before it
    // left in the answer slots may be taken for it.
    ProcStore(std::string(), AnswerFlag);
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), ResponseText);
    ProcStore(std::string(), ReceiptText);
    // Line records that came after the request's first line are kept apart:
    // the request's own fields are those of its first line only.
    std::string first = text;
    TakeRequestLineRecords(first);
    ProcStore(first, RequestText);
    SplitRequestFields(0, kSplitStore);
    ProcStoreNum(2, RequestSource);
    ProcStoreNum(68, RunMode);
    ProcStoreNum(66, ConsoleLetter);
    ProcStoreNum(0, EntryPresetZero);
    ProcStoreNum(0, ReportRunFlag);
    ProcStoreNum(0, ConsoleMode);
    // The hourly check runs as an hourly request, and only it: the setting it
    // stands in for is given back when it ends, or every later request would
    // run as an hourly one and, in training, wait through the simulated
    // dial's pauses.
    const bool hourlyCheck = code == "M0";
    const std::string hourlySetting = ProcFetch(HourlyRequestFlag);
    ProcStoreNum(-1, hourlyCheck ? HourlyRequestFlag : RequestInterfaceMode);
    ProcStoreNum(1, ProgramPhase);
    ProcStore(std::string(), PGMS);

    // After a fatal error nothing runs any more: a request must not reach a
    // host while its caller is told that it was invalid. Without a start
    // nothing runs either: the tables every program needs are not there.
    const bool runs = !st.fatalSeen && !initFailed;
    if (runs && !RunGuarded()) {
        // A fatal run-time error ends the request here and marks the engine:
        // nothing after it can trust the state the error left.
        st.fatalSeen = true;
        WriteLog("Fatal error: the engine answers NINVALID from now on");
        result = -1;
    }
    if (hourlyCheck) ProcStore(hourlySetting, HourlyRequestFlag);
    EndServedRequest();

    std::string answer =
        !runs || st.fatalSeen ? std::string(kAnswerInvalid) : ProcFetch(AnswerFlag) + ProcFetch(AnswerText);
    CopyAnswer(answer, record);
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), ResponseText);
    ProcStore(std::string(), ReceiptText);
    SetCancelRequested(false);
    ClearRequestLineRecords();
    // The caller's buffer is read only within its capacity: with capacity 0
    // nothing was written into it and it need not be terminated.
    if (record.answerBuffer)
        WriteLog(
            std::string(record.answerBuffer, strnlen(record.answerBuffer, record.answerCapacity)));
    Finish(result, initFailed && result != -1);
    return result;
}

int32_t Process(EngineRequest& record) {
    EntryState& st = State();
    platform::SetLastErrorValue(0);
    record.resultWord1 = 0;
    record.resultWord2 = 0;
    record.resultBlock = nullptr;
    SetCancelRequested(false);

    std::string text = record.request ? record.request : "";
    if (!IsCardSaleCode(MidText(text, 2, 2)) && !IsCardSaleCode(UpperText(RequestToken(text, 0))))
        WriteLog(text);
    // The time stamp is cut out first: the code and the fields are read from
    // what remains.
    CutTimestamp(text);
    std::string code = UpperText(RequestToken(text, 0));

    uint32_t mode = record.notifyMode;
    if (mode <= 2) SetRequestNotification(mode, record.notifyTarget);
    else SetRequestNotification(0, nullptr);

    if (code != "I1" && st.initialised) return ProcessCommand(record, text, code, 0, false);

    int32_t result = 0;
    bool initFailed = false;
    if (st.initialised) {
        CopyAnswer(kAnswerAlreadyInitialised, record);
    } else {
        result = Initialise(code, text);
        initFailed = result != 0;
    }
    if (code == "I1") {
        // A failed initialisation leaves its own error for the caller to read.
        Finish(result, initFailed);
        return result;
    }
    return ProcessCommand(record, text, code, result, initFailed);
}

}  // namespace

std::string EntrySerialDeviceName() { return State().serialDeviceName; }
bool EntrySerialDeviceNameSet() { return State().serialDeviceNameSet; }

std::string RequestToken(const std::string& line, int32_t k, size_t limit) {
    std::string t = line.substr(0, limit);
    size_t i = 0;
    for (int32_t n = 0;; ++n) {
        while (i < t.size() && IsSeparator(t[i])) ++i;
        size_t start = i;
        while (i < t.size() && !IsSeparator(t[i])) ++i;
        if (start == i) return std::string();
        if (n == k) return t.substr(start, i - start);
    }
}

bool ValidSerialPortName(const std::string& name) {
    if (name.size() > 10 || LeftText(name, 3) != "COM") return false;
    std::string rest = name.substr(3);
    if (!rest.empty() && rest.size() <= 3) {
        for (char c : rest)
            if (c < '0' || c > '9') return false;
    }
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || digits > 3) {
        // More leading digits than a port number has: compare by value
        // without overflow.
        if (digits == 0) return false;
        size_t first = rest.find_first_not_of('0');
        if (first == std::string::npos || first >= digits) return false;
        if (digits - first > 3) return false;
        int v = std::atoi(rest.substr(first, digits - first).c_str());
        return v >= 1 && v <= 255;
    }
    int v = std::atoi(rest.substr(0, digits).c_str());
    return v >= 1 && v <= 255;
}

void CopyAnswer(const std::string& answer, EngineRequest& record) {
    if (record.answerBuffer) {
        if (record.answerCapacity == 0) return;
        std::memset(record.answerBuffer, 0, record.answerCapacity);
        size_t n = std::min<size_t>(answer.size(), record.answerCapacity - 1u);
        std::memcpy(record.answerBuffer, answer.data(), n);
        return;
    }
    // The capacity field is 16 bits wide: an allocated answer is cut so that
    // its length plus one fits.
    size_t n = std::min<size_t>(answer.size(), 0xFFFEu);
    char* block = static_cast<char*>(std::malloc(n + 1));
    if (!block) {
        record.answerBuffer = nullptr;
        record.answerCapacity = 0;
        return;
    }
    std::memcpy(block, answer.data(), n);
    block[n] = '\0';
    {
        EntryState& st = State();
        std::lock_guard<std::mutex> g(st.blocksLock);
        st.blocks.insert(block);
    }
    record.answerBuffer = block;
    record.answerCapacity = static_cast<uint16_t>(n + 1);
}

}  // namespace nvx

using nvx::State;

extern "C" {

int32_t D32NXProcess(EngineRequest* request) {
    if (!request) {
        platform::SetLastErrorValue(nvx::kInvalidParameter);
        return 1;
    }
    nvx::EntryState& st = State();
    if (st.busy.exchange(true)) {
        // Refused while another request runs: the running request is left
        // alone, and this caller learns why it got no answer, unless it
        // handed in the running request's own record or buffer.
        const EngineRequest* running = st.running;
        bool sameRecord = running == request ||
                          (running && request->answerBuffer &&
                           running->answerBuffer == request->answerBuffer);
        if (!sameRecord) nvx::CopyAnswer(nvx::kAnswerBusy, *request);
        return 0;
    }
    st.running = request;
    try {
        return nvx::Process(*request);
    } catch (...) {
        // Whatever escaped the guarded program runs must not cross the
        // library boundary.
        st.fatalSeen = true;
        nvx::CopyAnswer(nvx::kAnswerInvalid, *request);
        st.running = nullptr;
        st.busy = false;
        platform::SetLastErrorValue(static_cast<uint32_t>(-1));
        return -1;
    }
}

int32_t D32Callback(void* argument, unsigned long code) {
    if (code == nvx::kCallbackProcess) return D32NXProcess(static_cast<EngineRequest*>(argument));
    if (code == nvx::kCallbackLog && argument) {
        const char* text = *static_cast<const char* const*>(argument);
        if (text) nvx::WriteLog(text);
    }
    return 0;
}

uint64_t D32GetFreeSpace(void) {
    platform::SetLastErrorValue(0);
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    return static_cast<uint64_t>(info.freeram) * info.mem_unit;
}

// The one cancel flag of the engine: the waits and the key poll of the
// running request read it.
void D32NXCancel(void) { nvx::SetCancelRequested(true); }

int32_t NXSFreeResult(void* block) {
    nvx::EntryState& st = State();
    std::lock_guard<std::mutex> g(st.blocksLock);
    auto it = st.blocks.find(block);
    if (it == st.blocks.end()) return nvx::kNotAllocated;
    st.blocks.erase(it);
    std::free(block);
    return 0;
}

int32_t SharedOpen(const char*, int, int, int) {
    // The shared-open service of the original platform has no counterpart
    // here; callers get its failure result.
    return -1;
}

uint32_t NvxGetLastError(void) { return platform::GetLastErrorValue(); }

}  // extern "C"
