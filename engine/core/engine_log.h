// The engine log and the status texts that reach the caller while a request
// runs. Every text is masked (card numbers, the verification value) before
// it leaves the engine.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

void WriteLog(const std::string& text);
// Whether a line written now reaches the log, for the lines a batch pass
// would build for every record: with the log off, what writing one would
// still have done (the log's heading taken as written) is done here, and the
// line need not be built. With the slot trace on the answer is yes, so that
// the trace shows the fetches of every line written.
bool LogLineWanted();
void TraceToLog(const std::string& label, const std::string& data);
// Delivers the text to the caller; returns -1.
int32_t SendStatusText(const std::string& text);
void NotifyStatus(const std::string& text);
void ShowStatus(const std::string& text, int32_t beep, int32_t wait, int32_t device);
void ShowStatusMessage(int32_t n, int32_t beep, int32_t wait, int32_t device);
// A status line of exactly 61 characters: a blank and the text cut or padded.
void ShowPromptLine(const std::string& text);
// Logs the current request record with its verification value masked.
void LogRequestMasked(int32_t r);

// How the current request wants its status texts: mode 0 calls the target as
// an NvxStatusCallback, modes 1 and 2 go to the registered notification
// handler with the target; no target or another mode: nobody.
void SetRequestNotification(uint32_t mode, void* target);

// The parts of the request record line that other modules know: running the
// form classification (mode -3) and the menu text of the record's code.
// Until they are registered the line is built without them.
struct RequestLogHooks {
    void (*classify)() = nullptr;
    std::string (*menuText)() = nullptr;
};
void SetRequestLogHooks(const RequestLogHooks& hooks);
const RequestLogHooks& GetRequestLogHooks();

// The line LogRequestMasked logged last (for the console part and tests).
std::string LastRequestLogLine();

}  // namespace nvx
