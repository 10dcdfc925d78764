/*
 * Keeps one append-only output open between calls and lists request files one name per call. Both
 * jobs share a single state object: the output's file number and name, and the letter case for the
 * next file search. Writing needs an earlier successful open, while the file walk relies on the
 * caller handing back the name it got last.
 */
#include "core/printer_output.h"

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kMsgDeviceError = 9;
constexpr int32_t kMsgAlternateRequestExt = 512;
constexpr int32_t kMsgRequestExt = 532;
// Request interface modes of slot 212.
constexpr int32_t kModeNoRequestFiles = 9;
constexpr int32_t kModeAlternateRequestFiles = 4;
constexpr const char* kProductPrefix = "NORVA";

struct PrinterOutputState {
    int32_t fileNo = 0;  // 0: no printer output open
    std::string name;
    // Flips with every new search; every second one asks in lower case.
    bool lowerCase = false;
    void reset() {
        // Closed before the assignment below, which forgets the file number.
        CloseFileNo(fileNo);
        *this = PrinterOutputState{};
    }
};

PrinterOutputState& State() {
    static PrinterOutputState state;
    return state;
}

void ResetPrinterOutput() { State().reset(); }
NVX_REGISTER_RESET(ResetPrinterOutput);

bool Write(int32_t n, const std::string& t, int32_t w) {
    // The error is cleared first, so that the test below sees the result of this print and not one
    // left by an earlier file operation.
    SetFileLayerError(0);
    PrintToFile(n, t, w);
    return FileLayerError() == 0;
}

std::string RequestExtension(bool alternate) {
    return "." + MessageText(alternate ? kMsgAlternateRequestExt : kMsgRequestExt);
}

}  // namespace

void PrinterOutput(int32_t a, const std::string& t, int32_t& q) {
    PrinterOutputState& st = State();
    if (a == kPrinterOpen) {
        // One printer output at a time: a new one replaces the old.
        CloseFileNo(st.fileNo);
        int32_t n = 0;
        int32_t r = 0;
        OpenFileRetry(t, OpenAppend, n, r);
        if (r == 0) {
            st.fileNo = n;
            st.name = t;
            // For an open -1 means success; for a write the same value means failure.
            q = -1;
        } else {
            st.fileNo = 0;
            st.name.clear();
            q = 0;
        }
        return;
    }
    if (a == kPrinterClose) {
        CloseFileNo(st.fileNo);
        st.name.clear();
        return;
    }
    if (st.fileNo == 0) {
        q = -1;
        return;
    }
    bool ok = Write(st.fileNo, t, 1);
    // On entry q asks for a line end, which is a second, empty write; it is skipped when the text
    // itself failed. Only then is q reused for the result.
    if (ok && q != 0) ok = Write(st.fileNo, std::string(), 0);
    q = 0;
    if (!ok) {
        // A printer that takes nothing must not look as if it printed.
        std::string text = RightText(st.name, 20) + " " + MessageText(kMsgDeviceError);
        WriteLog(text);
        ShowStatus(text, 0, 0, 0);
        q = -1;
    }
}

void FindProductFiles(const std::string& d, std::string& v) {
    int32_t mode = ProcFetchNum(RequestInterfaceMode);
    if (mode == kModeNoRequestFiles) {
        v.clear();
        return;
    }
    bool alternate = mode == kModeAlternateRequestFiles;
    std::string ext = RequestExtension(alternate);
    // The listing gives names as the disk has them, in either case.
    if (!ext.empty() && FindText(UpperText(v), UpperText(ext)) > 0) {
        // v still holds a name of this kind, so the listing already under way is continued instead
        // of being started again.
        v = DirText(std::string());
    } else {
        v.clear();
    }
    // An empty v here means a first call, a foreign name or a listing that has run out; all three
    // start a new search within this same call.
    if (!v.empty()) return;
    PrinterOutputState& st = State();
    // The usual pattern is NORVA*.ext; the alternate one puts the first two characters of the file
    // prefix and the usual extension text before the star, and its own extension after it.
    std::string pattern =
        alternate ? LeftText(ProcFetch(FilePrefix), 2) + MessageText(kMsgRequestExt) + "*" + ext
                  : std::string(kProductPrefix) + "*" + ext;
    bool lower = st.lowerCase;
    st.lowerCase = !st.lowerCase;
    // Only the pattern changes case. The directory is added afterwards as given, since lowering it
    // could name another directory on a case-sensitive file system.
    if (lower) pattern = LowerText(pattern);
    v = DirText(d + pattern);
}

}  // namespace nvx
