// The host message log: every message sent to a host and every reply, one
// line each, in a file per day and merchant (or a file the caller names),
// and the append of the current request record to a named file.
#include "batch/batch.h"
#include "comms/comms.h"
#include "core/card_masking.h"
#include "core/clock_services.h"
#include "core/comms_trace.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/hex_check.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kLogFileNo = 15;
constexpr int32_t kLogOff = 99;
constexpr int32_t kNamedLog = -1;

struct HostLogState {
    std::string name;
    void reset() { *this = HostLogState(); }
};

HostLogState& State() {
    static HostLogState state;
    return state;
}

void ResetHostLog() { State().reset(); }
NVX_REGISTER_RESET(ResetHostLog);

std::string DailyName() {
    std::string letter = MidText(ProcFetch(MerchantLetters), ProcFetchNum(MerchantIndex) + 1, 1);
    if (letter.empty() || letter == " ") letter = "C";
    return ProcFetch(DataDir) + LeftText(ProcFetch(FilePrefix), 1) + DateWithSlash("~") + letter +
           ".LO" + (ProcFetchNum(OperatingMode) == 0 ? "G" : "H");
}

// The log is a record for people: the engine's rule keeps card numbers,
// verification values and PIN blocks out of it like out of every other log.
std::string LogLine(const std::string& text) {
    std::string line;
    const size_t nul = text.find('\0');
    const bool innerNul = nul != std::string::npos && nul + 1 < text.size();
    if (LinkTraitsOf(ProcFetchNum(ProcessorCode)).LogsNulLedRecords) {
        if (CharCodeAt(text, 1) == 1)
            line = std::string(1, '\x01') + "{NUL}[2]" + MidTextFrom(text, 4);
        else
            line = std::string(1, '\x02') + "{NUL}" + MidTextFrom(text, 3);
    } else if (innerNul) {
        // Hidden before it is written as hex: in hex the card data no
        // longer reads as card data, and would stand in the log in full.
        line = TextToHex(MaskSensitive(text));
    } else {
        line = text;
    }
    if (ProcFetchNum(HostLogSwitch) > 1) line = TimeText() + " " + line;
    // The log hides card data by the same rules as every trace.
    return MaskSensitive(line);
}

// A log that cannot be written must not stop the transaction it records:
// it is logged and reported, and the exchange goes on.
void ReportLogFailure(const std::string& name) {
    const std::string text = "Host message log not written: " + name;
    WriteLog(text);
    ShowStatus(text, 0, 0, 0);
}

}  // namespace

void WriteHostLog(const std::string& text, int32_t mode) {
    HostLogState& st = State();
    int32_t fileNo = kLogFileNo;
    CloseFileNo(fileNo);
    if (mode == 3) {
        ProcStoreNum(kLogOff, HostLogSwitch);
        return;
    }
    if (mode != 0) {
        st.name = text;
        ResolveDataPath(st.name, 0, kBaseDataDir);
        ProcStoreNum(kNamedLog, HostLogSwitch);
        if (mode == 1) {
            int32_t n = kLogFileNo, failed = 0;
            OpenFileRetry(st.name, OpenWrite, n, failed);
            if (failed != 0) ReportLogFailure(st.name);
            fileNo = kLogFileNo;
            CloseFileNo(fileNo);
        }
        return;
    }
    const int32_t logSwitch = ProcFetchNum(HostLogSwitch);
    if (logSwitch == kLogOff || (ProcFetchNum(DebugMode) == 0 && logSwitch == 0)) return;
    const std::string name = st.name.empty() ? DailyName() : st.name;
    int32_t n = kLogFileNo, failed = 0;
    OpenFileRetry(name, OpenAppend, n, failed);
    if (failed != 0) {
        ReportLogFailure(name);
        return;
    }
    PrintToFile(kLogFileNo, LogLine(text), 0);
    fileNo = kLogFileNo;
    CloseFileNo(fileNo);
}

bool AppendRecordToFile(const std::string& name) {
    int32_t n = 0, failed = 0;
    OpenFileRetry(name, OpenAppend, n, failed);
    if (failed != 0 || n == 0) {
        WriteLog("Record not stored: " + name);
        return false;
    }
    WriteRequestRecord(n, 0, 0);
    CloseFileNo(n);
    return true;
}

}  // namespace nvx
