#include "core/engine_log.h"

#include "core/comms_trace.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/text_services.h"
#include "nvxdll32.h"
#include "platform/regular_file.h"

namespace nvx {

namespace {

constexpr int32_t kMsgRecordLine = 122;
constexpr int32_t kPromptWidth = 60;
constexpr int32_t kRecordLogFields = 17;
constexpr int32_t kFieldLogChars = 16;

struct EngineLogState {
    bool headingWritten = false;
    uint32_t notifyMode = 0;
    void* notifyTarget = nullptr;
    NvxNotifyHandler handler = nullptr;
    std::string recordLine;
    void reset() { *this = EngineLogState{}; }
};

EngineLogState& State() {
    static EngineLogState state;
    return state;
}

// Registered once by the modules that provide them; they outlive a reset.
RequestLogHooks& Hooks() {
    static RequestLogHooks hooks;
    return hooks;
}

void ResetEngineLog() { State().reset(); }
NVX_REGISTER_RESET(ResetEngineLog);

// Every name the platform's open refused (a link, a pipe) is named in the
// log, whichever module asked for the file.
void LogRefusedFile(const std::string& path, platform::Refusal why) {
    WriteLog(std::string("File refused, ") + platform::RefusalText(why) + ": " + path);
}

const bool kRefusalsLogged [[maybe_unused]] = (platform::SetRefusalReporter(&LogRefusedFile), true);

// Where the record's verification value stands: inside request field 0 as a
// tagged value (result -1: no field of its own), or as the field that the
// form's tag list (slot 73) names. -2 when the record has none.
int32_t VerificationField(const std::string& tag) {
    if (FindText(ProcFetch(RequestField0), "<" + tag + ">") > 0) return -1;
    int32_t p = FindText(ProcFetch(FieldTagCells), tag);
    return p > 0 ? (p - 1) / 4 : -2;
}

// A tagged verification value inside a field is hidden too; its value runs
// to the next "<" or the end of the field.
std::string MaskTaggedValue(const std::string& field, const std::string& tag) {
    std::string marker = "<" + tag + ">";
    size_t at = field.find(marker);
    if (at == std::string::npos) return field;
    size_t from = at + marker.size();
    size_t to = field.find('<', from);
    if (to == std::string::npos) to = field.size();
    if (to == from) return field;
    return field.substr(0, from) + "****" + field.substr(to);
}

}  // namespace

void WriteLog(const std::string& text) {
    EngineLogState& st = State();
    if (!st.headingWritten && !ProcFetch(LogTitle).empty()) {
        TraceToLog(ProcFetch(CurrentDate) + ProcFetch(LogTitle), EngineDataPath());
        st.headingWritten = true;
    }
    TraceToLog(text, std::string());
}

bool LogLineWanted() {
    if (SlotTraceOn() || ProcFetchNum(DebugMode) != 0) return true;
    EngineLogState& st = State();
    if (!st.headingWritten && !ProcFetchInPlace(LogTitle).empty()) st.headingWritten = true;
    return false;
}

void TraceToLog(const std::string& label, const std::string& data) {
    std::string d = data;
    int32_t row = 0, column = 0;
    TraceComText(label, d, TraceLogLine, row, column, ProcFetchNum(ConsoleMode), 0);
}

int32_t SendStatusText(const std::string& text) {
    NotifyStatus(text);
    return -1;
}

void NotifyStatus(const std::string& text) {
    EngineLogState& st = State();
    if (!st.notifyTarget) return;
    std::string safe = MaskSensitive(text);
    switch (st.notifyMode) {
        case 0:
            reinterpret_cast<NvxStatusCallback>(st.notifyTarget)(safe.c_str());
            break;
        case 1:
        case 2:
            if (st.handler)
                st.handler(st.notifyTarget, st.notifyMode, NVX_STATUS_EVENT, safe.c_str());
            break;
        default:
            break;
    }
}

void ShowStatus(const std::string& text, int32_t beep, int32_t wait, int32_t device) {
    SendStatusText(text);
    // The library has no console: with it switched on the text would also be
    // shown there, with a beep or a wait for a key, which nobody could see.
    (void)beep;
    (void)wait;
    (void)device;
}

void ShowStatusMessage(int32_t n, int32_t beep, int32_t wait, int32_t device) {
    ShowStatus(MessageText(n), beep, wait, device);
}

void ShowPromptLine(const std::string& text) {
    if (text.empty()) {
        ShowStatus(std::string(), 0, 0, 0);
        return;
    }
    std::string line = LeftText(text, kPromptWidth);
    line.resize(static_cast<size_t>(kPromptWidth), ' ');
    ShowStatus(" " + line, 0, 0, 0);
}

void LogRequestMasked(int32_t r) {
    EngineLogState& st = State();
    st.recordLine.clear();
    if (r < 0) return;
    const RequestLogHooks& hooks = Hooks();
    if (hooks.classify) hooks.classify();
    // With the log off the line would go nowhere: it is not built. The
    // classification above stays, since the caller goes on with its result.
    if (ProcFetchNum(DebugMode) == 0) return;
    std::string line = MessageText(kMsgRecordLine) + NumToText(r) + ": " +
                       (hooks.menuText ? hooks.menuText() : std::string()) +
                       NumToText(ProcFetchNum(TxnType));
    std::string tag = ProcFetch(ProcessorCode) == "W" ? "CVv" : "CVV";
    int32_t cvvField = VerificationField(tag);
    for (int32_t f = 0; f < kRecordLogFields; ++f) {
        std::string value = ProcFetch(RequestField0 + f);
        if (value.empty()) continue;
        if (f == cvvField) {
            line += ": ****";
        } else {
            line += ": " + LeftText(MaskTaggedValue(value, tag), kFieldLogChars);
        }
    }
    st.recordLine = MaskSensitive(line);
    WriteLog(line);
}

void SetRequestNotification(uint32_t mode, void* target) {
    State().notifyMode = mode;
    State().notifyTarget = target;
}

void SetRequestLogHooks(const RequestLogHooks& hooks) { Hooks() = hooks; }

const RequestLogHooks& GetRequestLogHooks() { return Hooks(); }

std::string LastRequestLogLine() { return State().recordLine; }

}  // namespace nvx

extern "C" NVX_EXPORT void NvxRegisterNotifyHandler(NvxNotifyHandler handler) {
    nvx::State().handler = handler;
}
