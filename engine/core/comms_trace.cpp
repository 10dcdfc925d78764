#include "core/comms_trace.h"

#include <cstdio>

#include "core/card_masking.h"
#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr const char* kControlNames =
    "NULSOHSTXETXEOTENQACKBELBS HT LF VT FF CR SO SI DLEDC1DC2DC3DC4NAKSYNETBCANEM SUBESCFS GS "
    "RS US ";

struct CommsTraceState {
    std::string buffer;
    int lastControl = -1;
    int repeatCount = 1;
    bool logLine = false;
    std::FILE* file = nullptr;  // the trace file while open
    bool filePrepared = false;  // the name was built and rolled
    std::string fileName;
    bool linePending = false;
    void reset() {
        if (file) std::fclose(file);
        *this = CommsTraceState{};
    }
};

CommsTraceState& State() {
    static CommsTraceState state;
    return state;
}

void ResetCommsTrace() { State().reset(); }
NVX_REGISTER_RESET(ResetCommsTrace);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void PrepareFileName(bool keepPrevious) {
    CommsTraceState& st = State();
    st.fileName = TrimRightText(ProcFetch(DataPath)) + "DB";
    RollDebugFile(st.fileName, keepPrevious ? 1 : 0);
    st.filePrepared = true;
}

struct Writer {
    int32_t sw;
    int32_t& column;
    bool firstIsLogLine;

    void Out(const std::string& piece) {
        CommsTraceState& st = State();
        if (sw == 1 || sw >= 3) {
            // Standard output, and standard error for the debug output.
            std::fwrite(piece.data(), 1, piece.size(), stdout);
            std::fwrite(piece.data(), 1, piece.size(), stderr);
            column = static_cast<int32_t>((column + static_cast<int32_t>(piece.size())) % 80);
        }
        // The library has no console to print on at a row and column.
        if (sw > 1) {
            if (!st.file) {
                if (!st.filePrepared) PrepareFileName(!firstIsLogLine);
                st.file = std::fopen(NativeFileName(st.fileName).c_str(), "ab");
            }
            if (st.file) std::fwrite(piece.data(), 1, piece.size(), st.file);
        }
        st.linePending = true;
    }

    void Flush(bool lineEnd) {
        CommsTraceState& st = State();
        if (st.repeatCount > 1) Out("[" + std::to_string(st.repeatCount) + "]");
        st.repeatCount = 1;
        st.lastControl = -1;
        if (lineEnd && sw != 0 && st.linePending) {
            if ((sw == 1 || sw >= 3) && column != 0) {
                std::fputs("\r\n", stdout);
                std::fputs("\r\n", stderr);
                std::fflush(stdout);
                column = 0;
            }
            if (sw > 1 && st.file) {
                std::fputs("\r\n", st.file);
                std::fflush(st.file);
            }
            st.linePending = false;
        }
    }
};

void CloseTraceFile() {
    CommsTraceState& st = State();
    if (st.file) {
        std::fclose(st.file);
        st.file = nullptr;
    }
}

}  // namespace

// Magnetic-track data: an account of 12 to 19 digits followed by "=" (track
// 2) or "^" (track 1, then the cardholder's name and another "^"); what
// follows up to the end sentinel, a quote, a comma or the end of the text is
// hidden, and the account keeps only its first 6 and last 4 digits.
static void MaskTracks(std::string& t) {
    auto blank = [&t](size_t from, size_t to) {
        for (size_t i = from; i < to && i < t.size(); ++i) t[i] = '*';
    };
    size_t i = 0;
    while (i < t.size()) {
        if (!IsDigit(t[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < t.size() && IsDigit(t[i])) ++i;
        size_t run = i - start;
        if (run < 12 || run > 19 || i >= t.size() || (t[i] != '=' && t[i] != '^')) continue;
        blank(start + 6, i - 4);
        size_t from = i + 1;
        if (t[i] == '^') {
            size_t nameEnd = t.find('^', from);
            if (nameEnd == std::string::npos) {
                i = from;
                continue;
            }
            from = nameEnd + 1;
        }
        size_t stop = from;
        while (stop < t.size() && t[stop] != '?' && t[stop] != '"' && t[stop] != ',') ++stop;
        blank(from, stop);
        i = stop;
    }
}

// Tagged verification values in request data ("<CVV>123").
static void MaskVerificationTags(std::string& t) {
    for (const char* tag : {"<CVV>", "<CVv>", "<CV2>", "<CVC>"}) {
        std::string marker = tag;
        for (size_t p = t.find(marker); p != std::string::npos; p = t.find(marker, p + 1)) {
            size_t from = p + marker.size();
            size_t to = from;
            while (to < t.size() && t[to] != '<' && t[to] != '"' && t[to] != ',') ++to;
            if (to > from) t.replace(from, to - from, "****");
        }
    }
}

std::string MaskSensitive(const std::string& text) {
    std::string out = text;
    MaskTracks(out);
    MaskVerificationTags(out);
    out = MaskCardNumbers(out);
    // The verification value is short and could be any digits: it is hidden
    // where it stands alone, not inside a longer number or word.
    std::string cvv = TrimRightText(TrimLeftText(ProcFetch(CVV2Value)));
    if (cvv.empty()) return out;
    auto word = [](char c) {
        return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    size_t at = 0;
    while ((at = out.find(cvv, at)) != std::string::npos) {
        size_t end = at + cvv.size();
        bool alone = (at == 0 || !word(out[at - 1])) && (end >= out.size() || !word(out[end]));
        if (alone) {
            out.replace(at, cvv.size(), "****");
            at += 4;
        } else {
            at = end;
        }
    }
    return out;
}

void TraceComText(const std::string& label, std::string& data, int32_t mode, int32_t& row,
                  int32_t& column, int32_t consoleFlag, int32_t deviceFlag) {
    CommsTraceState& st = State();
    int32_t sw = ProcFetchNum(DebugMode);
    if ((mode == TraceLine || mode == TraceLogLine) && sw == 0) {
        data.clear();
        return;
    }
    st.logLine = true;
    // The console flag only matters for printing on the character-mode
    // console, which the library does not have.
    (void)consoleFlag;
    Writer w{sw, column, mode == TraceLogLine && deviceFlag == 0};
    if (mode >= TraceLine && mode <= TraceLogLine) {
        std::string safeLabel = MaskSensitive(label);
        if (mode == TraceLineAndStatus) SendStatusText(safeLabel);
        if (!safeLabel.empty()) {
            w.Flush(true);
            w.Out(TimeText() + " ");
            w.Out(safeLabel);
        }
        std::string safeData = MaskSensitive(data);
        for (char ch : safeData) {
            int c = static_cast<unsigned char>(ch);
            if (c >= 32 && c <= 127) {
                w.Flush(false);
                w.Out(std::string(1, ch));
            } else if (c == st.lastControl) {
                ++st.repeatCount;
            } else {
                w.Flush(false);
                st.lastControl = c;
                std::string name;
                if (c < 32) {
                    name = TrimRightText(std::string(kControlNames + c * 3, 3));
                } else {
                    static constexpr const char* kHex = "0123456789ABCDEF";
                    name = {kHex[c >> 4], kHex[c & 15]};
                }
                w.Out("{" + name + "}");
            }
        }
        if (!safeLabel.empty()) w.Flush(true);
        st.logLine = false;
        data.clear();
        if (mode == TraceLogLine && safeLabel.empty()) return;
    }
    if ((mode == TraceLogLine || mode == TraceLogEnd) && sw != 0) w.Flush(true);
    if (mode == TraceLogLine || mode == TraceLogEnd) CloseTraceFile();
    (void)row;
}

void TraceLabelLine(const std::string& label) {
    std::string data;
    int32_t row = 0, column = 0;
    TraceComText(label, data, TraceLogLine, row, column, ProcFetchNum(ConsoleMode), 0);
}

std::string CommsTraceFileName() { return State().fileName; }

// The trace keeps the previous run's file beside the current one: "…DBG"
// is current, "…DBO" the one before.
void RollDebugFile(std::string& name, int32_t keepPrevious) {
    std::string previous = name + "O";
    name += "G";
    if (keepPrevious != 0) {
        EraseFile(previous);
        if (TestFileExists(name)) RenameFileIfFree(name, previous);
        TakeErrorCode();
    }
}

}  // namespace nvx
