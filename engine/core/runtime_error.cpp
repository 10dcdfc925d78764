/*
 * Leads a failed file statement to one of two ends: a pending code that the caller takes, or a
 * logged and shown message followed by DLLException. The module name travels inside the shared
 * error text, and RaiseAppError parses it back out and weighs it together with the recorded
 * file-layer error. That error therefore has to be set before the raise. All of this lives in one
 * shared state object, which the registered reset clears.
 */
#include "core/runtime_error.h"

#include <cerrno>

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/text_services.h"

namespace nvx {

namespace {

struct RuntimeErrorState {
    int32_t code = 0;
    int32_t fileLayerError = 0;
    std::string sharedText;
    void reset() {
        code = 0;
        fileLayerError = 0;
        sharedText.clear();
    }
};

RuntimeErrorState& State() {
    static RuntimeErrorState state;
    return state;
}

void ResetRuntimeError() { State().reset(); }
NVX_REGISTER_RESET(ResetRuntimeError);

constexpr const char* kIoErrorPrefix = "I/O error occured. Program File=";

// Writes the fatal text where someone can see it (the library shows no
// window) and ends the request.
[[noreturn]] void Fatal(const std::string& message) {
    WriteLog(message);
    SendStatusText(message);
    throw DLLException{};
}

}  // namespace

void FormatIoErrorText(const std::string& module, int32_t line) {
    State().sharedText =
        std::string(kIoErrorPrefix) + module + " Line=" + std::to_string(line) + "\n";
}

void RaiseIoError(const std::string& module, int32_t line) {
    FormatIoErrorText(module, line);
    RaiseAppError(kAppErrorFile);
}

const std::string& SharedErrorText() { return State().sharedText; }
void SetSharedErrorText(const std::string& text) { State().sharedText = text; }

void SetFileLayerError(int32_t e) { State().fileLayerError = e; }
int32_t FileLayerError() { return State().fileLayerError; }

// RaiseAppError tests for 2, 13 and 22 only, so a raw EPERM or ENOTDIR has to pass through here
// before it is recorded to be recognized there.
int32_t NormalizeFileError(int32_t e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return 2;
        case EACCES:
        case EPERM:
        case ELOOP:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EBUSY:
            return 13;
        case EINVAL:
        case ENAMETOOLONG:
            return 22;
        default:
            return e;
    }
}

void SetRuntimeErrorCode(int32_t code) { State().code = code; }

int32_t TakeErrorCode() {
    int32_t c = State().code;
    State().code = 0;
    return c;
}

int32_t PendingErrorCode() { return State().code; }

void RaiseAppError(int32_t kind) {
    RuntimeErrorState& st = State();
    std::string caption = st.sharedText;
    std::string message;
    int32_t e = st.fileLayerError;
    if (kind == kAppErrorFatal) {
        caption = "Application error:";
        message = ProcFetch(FileErrorText);
    } else {
        // Other kinds are treated as failed file statements of no known module.
        int32_t lineAt = FindText(caption, " Line=");
        // For module NXCOMOPN the name fills positions 33 to 40 and " Line=" is found at 41, so 41
        // - 33 = 8 characters are taken. An empty module name puts " Line=" at 33 and leaves
        // module empty.
        std::string module = kind == kAppErrorFile && lineAt > 33
                                 ? MidText(caption, 33, lineAt - 33)
                                 : std::string();
        // Only this module can return to its caller, which must then look at the pending code; its
        // other error numbers fall through to the fatal end.
        if (module == kModuleNxComOpn) {
            if (e == 2) {
                st.code = kErrNotFound;
                return;
            }
            if (e == 13 || e == 22) {
                st.code = kErrRefused;
                return;
            }
        }
        if (module == kModuleNxComSnd) Fatal("Error opening debug file.");
    }
    // Reached by the fatal kind too when FileErrorText is empty, with "Application error:" as the
    // caption.
    if (message.empty())
        message = "An unhandled error (" + std::to_string(e) + ") occured: " + caption;
    Fatal(message);
}

}  // namespace nvx
