#include "core/comms_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <string_view>
#include <vector>

#include "core/card_masking.h"
#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/text_services.h"
#include "platform/clock.h"
#include "platform/regular_file.h"

namespace nvx {

namespace {

constexpr const char* kControlNames =
    "NULSOHSTXETXEOTENQACKBELBS HT LF VT FF CR SO SI DLEDC1DC2DC3DC4NAKSYNETBCANEM SUBESCFS GS "
    "RS US ";

// The trace file stays open between lines; each finished line (or the piece
// of a line a call adds) goes out in one write. Looking the file up by its
// name costs as much as the write, so it is done at most once a second: a
// file renamed or removed meanwhile is then opened anew under its name. The
// engine's own rollover closes the file at once.
struct CommsTraceState {
    std::string buffer;
    int lastControl = -1;
    int repeatCount = 1;
    bool logLine = false;
    int fd = -1;           // the trace file while open
    dev_t fileDevice = 0;  // and which file it is
    ino_t fileInode = 0;
    int64_t checkedAt = 0;      // when the name was last looked up (ms)
    bool refused = false;       // the name was no regular file then
    bool filePrepared = false;  // the name was built and rolled
    std::string fileName;
    std::string nativeName;
    std::string pending;         // what the current call gives the file
    std::string consolePending;  // and standard output, held back the same way
    bool linePending = false;
    int64_t timeSecond = -1;  // the second the time text is of
    std::string timeText;
    std::deque<std::string> accounts;  // registered by the modules, newest last
    std::deque<std::string> hidden;    // pieces of frames the modules registered
    void reset() {
        if (fd >= 0) ::close(fd);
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

constexpr int64_t kNameCheckMs = 1000;

void WriteToFile(const std::string& text);

void CloseTraceFile() {
    CommsTraceState& st = State();
    if (st.fd >= 0) {
        // Digits held back for the rest of their run belong to this file.
        if (!st.pending.empty()) WriteToFile(MaskSensitive(st.pending));
        st.pending.clear();
        ::close(st.fd);
        st.fd = -1;
    }
}

void PrepareFileName(bool keepPrevious) {
    CommsTraceState& st = State();
    st.fileName = TrimRightText(ProcFetch(DataPath)) + "DB";
    RollDebugFile(st.fileName, keepPrevious ? 1 : 0);
    st.nativeName.clear();
    st.filePrepared = true;
}

// The open trace file, opened anew when the name no longer leads to it.
bool TraceFileReady() {
    CommsTraceState& st = State();
    if (st.fd >= 0) {
        const int64_t now = platform::GetClock().MonotonicMs();
        if (now - st.checkedAt < kNameCheckMs) return true;
        st.checkedAt = now;
        struct stat named {};
        if (::stat(st.nativeName.c_str(), &named) == 0 && named.st_dev == st.fileDevice &&
            named.st_ino == st.fileInode)
            return true;
        CloseTraceFile();
    }
    const int64_t now = platform::GetClock().MonotonicMs();
    // A refused name is looked at again only once a second, as the open
    // file's name is: its refusal is logged once, not with every line.
    if (st.refused && now - st.checkedAt < kNameCheckMs) return false;
    st.checkedAt = now;
    st.nativeName = NativeFileName(st.fileName);
    platform::Refusal refusal = platform::Refusal::None;
    st.fd = platform::OpenRegularFile(st.nativeName, O_WRONLY | O_APPEND | O_CREAT, &refusal);
    st.refused = refusal != platform::Refusal::None;
    if (st.fd < 0) return false;
    // The trace holds what passed on the line: it is the user's alone, even
    // where an older trace was readable to all.
    platform::KeepOwnerOnly(st.fd);
    struct stat opened {};
    if (::fstat(st.fd, &opened) == 0) {
        st.fileDevice = opened.st_dev;
        st.fileInode = opened.st_ino;
    }
    return true;
}

// The time in front of a line, worked out once a second.
const std::string& LineTime() {
    CommsTraceState& st = State();
    const int64_t now = platform::GetClock().WallSeconds();
    if (now != st.timeSecond) {
        st.timeText = TimeText();
        st.timeSecond = now;
    }
    return st.timeText;
}

bool IsGroupSeparator(char c) { return c == ' ' || c == '-'; }

// Card data is 12 or more digits, in one run or in groups with one blank or
// dash between them, or a tagged verification value; a text with neither
// needs no masking but the verification value's own.
bool MayHoldCardData(const std::string& t) {
    size_t digits = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '<') return true;
        if (IsDigit(c)) {
            if (++digits >= 12) return true;
        } else if (!(IsGroupSeparator(c) && i > 0 && IsDigit(t[i - 1]) && i + 1 < t.size() &&
                     IsDigit(t[i + 1]))) {
            digits = 0;
        }
    }
    return false;
}

void WriteToFile(const std::string& text) {
    CommsTraceState& st = State();
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(st.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

// Where the part of a line still being written that must wait for the rest
// begins: the digits at its end (an account may go on), a number written
// in groups with the blank or dash after its last group included, or a track
// whose end has not come yet, from the digits in front of its separator on,
// so that the account, expiry and discretionary data are masked together.
// A track two with "D" for its separator (as field 35 is packed) ends at
// the first character that is no digit. What waits is bounded: a line that
// never ends goes out masked as it stands.
size_t HeldBackFrom(const std::string& out) {
    constexpr size_t kLongestHeld = 4096;
    size_t k = out.size();
    if (k > 1 && IsGroupSeparator(out[k - 1]) && IsDigit(out[k - 2])) --k;
    for (;;) {
        while (k > 0 && IsDigit(out[k - 1])) --k;
        if (k < out.size() && k > 1 && IsGroupSeparator(out[k - 1]) && IsDigit(out[k - 2]))
            --k;
        else
            break;
    }
    size_t sep = out.find_last_of("=^");
    // A "D" is a separator only behind the digits of an account (a name of
    // track one holds the letter too).
    for (size_t d = out.find_last_of('D');
         d != std::string::npos && (sep == std::string::npos || d > sep);
         d = d > 0 ? out.find_last_of('D', d - 1) : std::string::npos) {
        size_t digits = 0;
        while (digits < d && IsDigit(out[d - 1 - digits])) ++digits;
        if (digits >= 12) {
            sep = d;
            break;
        }
    }
    const auto ends = [&out](size_t from) {
        const bool digitsOnly = out[from] == 'D';
        for (size_t i = from + 1; i < out.size(); ++i)
            if (out[i] == '?' || out[i] == '"' || out[i] == ',' ||
                static_cast<unsigned char>(out[i]) < 32 || (digitsOnly && !IsDigit(out[i])))
                return true;
        return false;
    };
    if (sep != std::string::npos && !ends(sep)) {
        // Track one: the name between two carets, the account before the first.
        if (out[sep] == '^' && (sep == 0 || !IsDigit(out[sep - 1]))) {
            const size_t open = sep > 0 ? out.find_last_of('^', sep - 1) : std::string::npos;
            if (open != std::string::npos && sep - open <= 27) sep = open;
        }
        size_t run = sep;
        while (run > 0 && IsDigit(out[run - 1])) --run;
        if (sep - run >= 12 && run < k) k = run;
    }
    return out.size() - k > kLongestHeld ? out.size() : k;
}

// Gives the file what the current call collected, in one write. The
// characters a host sends come to the trace one call each, so a card number
// that a reply echoes would reach the file a digit at a time, past the
// masking of each piece: a run of digits at the end of a line still being
// written waits for the rest of its run, and what goes out is masked whole.
// What a pending text may give out now: all of it once its line is done,
// else all but the run at its end that waits for the rest; that run stays.
std::string TakeFinished(std::string& pending, bool lineDone) {
    std::string out;
    out.swap(pending);
    if (!lineDone) {
        const size_t k = HeldBackFrom(out);
        pending = out.substr(k);
        out.resize(k);
    }
    return out;
}

void WritePending(bool lineDone) {
    CommsTraceState& st = State();
    if (st.pending.empty()) return;
    const std::string out = TakeFinished(st.pending, lineDone);
    if (!out.empty() && TraceFileReady()) WriteToFile(MaskSensitive(out));
}

// Standard output and the debug output get what the file gets, held back
// and masked the same way: a card number that a device sends a character at
// a time would otherwise be echoed there in clear.
void WriteConsolePending(bool lineDone) {
    CommsTraceState& st = State();
    if (st.consolePending.empty()) return;
    const std::string out = TakeFinished(st.consolePending, lineDone);
    if (out.empty()) return;
    const std::string safe = MaskSensitive(out);
    std::fwrite(safe.data(), 1, safe.size(), stdout);
    std::fwrite(safe.data(), 1, safe.size(), stderr);
}

struct Writer {
    int32_t sw;
    int32_t& column;
    bool firstIsLogLine;

    void Out(std::string_view piece) {
        CommsTraceState& st = State();
        if (sw == 1 || sw >= 3) {
            // Standard output, and standard error for the debug output.
            st.consolePending.append(piece);
            column = static_cast<int32_t>((column + static_cast<int32_t>(piece.size())) % 80);
        }
        // The library has no console to print on at a row and column.
        if (sw > 1) {
            if (!st.filePrepared) PrepareFileName(!firstIsLogLine);
            st.pending.append(piece);
        }
        st.linePending = true;
    }

    void Flush(bool lineEnd) {
        CommsTraceState& st = State();
        if (st.repeatCount > 1) Out("[" + std::to_string(st.repeatCount) + "]");
        st.repeatCount = 1;
        st.lastControl = -1;
        if (lineEnd && sw != 0 && st.linePending) {
            WriteConsolePending(true);
            if ((sw == 1 || sw >= 3) && column != 0) {
                std::fputs("\r\n", stdout);
                std::fputs("\r\n", stderr);
                std::fflush(stdout);
                column = 0;
            }
            if (sw > 1) {
                st.pending += "\r\n";
                WritePending(true);
            }
            st.linePending = false;
        }
    }
};

}  // namespace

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

std::string HideRequestPinBlock(const std::string& text) {
    // A PIN block goes to the host in the request and nowhere else; shorter
    // texts in that field are no PIN block.
    constexpr size_t kShortestPinBlock = 8;
    const int32_t field = ProcFetchNum(FieldCount) + 4;
    if (field < 4 || field >= kRequestFieldCount) return text;
    const std::string block = ProcFetch(RequestField0 + field);
    if (block.size() < kShortestPinBlock) return text;
    std::string out = text;
    for (size_t at = out.find(block); at != std::string::npos; at = out.find(block, at + 4))
        out.replace(at, block.size(), "****");
    return out;
}

// A positional host record carries the account inside a longer run of
// digits (zero-filled in front, the amount behind it), where the test for a
// card number's run of digits cannot see it: the current transaction's
// account, and those the modules registered while building such records,
// are hidden wherever they stand, their first 6 and last 4 digits kept.
static std::string AccountDigits(const std::string& text) {
    std::string account;
    for (char c : text)
        if (IsDigit(c)) account += c;
    return account.size() < 12 || account.size() > 19 ? std::string() : account;
}

// Whether a text has digits in groups, one blank or dash between two.
static bool HasDigitGroups(const std::string& t) {
    for (size_t i = 1; i + 1 < t.size(); ++i)
        if (IsGroupSeparator(t[i]) && IsDigit(t[i - 1]) && IsDigit(t[i + 1])) return true;
    return false;
}

static void MaskAccount(std::string& t, const std::string& account, bool grouped) {
    if (account.empty()) return;
    // A short account keeps only its last four digits: its first six would
    // leave too few hidden.
    const size_t shown = account.size() < 12 ? 0 : 6;
    size_t at = 0;
    while ((at = t.find(account, at)) != std::string::npos) {
        for (size_t i = at + shown; i + 4 < at + account.size(); ++i) t[i] = '*';
        at += account.size();
    }
    if (!grouped) return;
    // The account written in groups, as a clerk types it: its digits in
    // order, one blank or dash between two of them allowed.
    std::vector<size_t> digits;
    for (size_t from = 0; from < t.size(); ++from) {
        if (t[from] != account[0]) continue;
        digits.clear();
        for (size_t j = from; j < t.size() && digits.size() < account.size(); ++j) {
            if (t[j] == account[digits.size()]) {
                digits.push_back(j);
            } else if (!(IsGroupSeparator(t[j]) && IsDigit(t[j - 1]) && j + 1 < t.size() &&
                         IsDigit(t[j + 1]))) {
                break;
            }
        }
        if (digits.size() < account.size()) continue;
        for (size_t k = shown; k + 4 < digits.size(); ++k) t[digits[k]] = '*';
        from = digits.back();
    }
}

static void MaskCurrentAccount(std::string& t) {
    const bool grouped = HasDigitGroups(t);
    MaskAccount(t, AccountDigits(ProcFetch(CardRouting)), grouped);
    for (const std::string& a : State().accounts) MaskAccount(t, a, grouped);
}

static void RememberDigits(const std::string& digits) {
    constexpr size_t kRemembered = 512;
    if (digits.empty()) return;
    auto& list = State().accounts;
    for (const std::string& a : list)
        if (a == digits) return;
    if (list.size() >= kRemembered) list.pop_front();
    list.push_back(digits);
}

void HideInTraces(const std::string& piece) {
    constexpr size_t kShortestPiece = 8;
    constexpr size_t kRemembered = 64;
    if (piece.size() < kShortestPiece) return;
    auto& list = State().hidden;
    for (const std::string& p : list)
        if (p == piece) return;
    if (list.size() >= kRemembered) list.pop_front();
    list.push_back(piece);
}

// The registered pieces become "*" wherever they stand, each at its place.
static void HideRegisteredPieces(std::string& t) {
    for (const std::string& piece : State().hidden)
        for (size_t at = t.find(piece); at != std::string::npos;
             at = t.find(piece, at + piece.size()))
            t.replace(at, piece.size(), std::string(piece.size(), '*'));
}

void RememberAccountForMasking(const std::string& account) {
    RememberDigits(AccountDigits(account));
}

void RememberShortAccountForMasking(const std::string& account) {
    std::string digits;
    for (char c : account)
        if (IsDigit(c)) digits += c;
    if (digits.size() >= 9 && digits.size() <= 19) RememberDigits(digits);
}

std::string MaskSensitive(const std::string& text) {
    std::string out = HideRequestPinBlock(text);
    HideRegisteredPieces(out);
    if (MayHoldCardData(out)) {
        MaskVerificationTags(out);
        out = MaskCardNumbers(out);
    }
    MaskCurrentAccount(out);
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
            w.Out(LineTime());
            w.Out(" ");
            w.Out(safeLabel);
        }
        std::string safeData = MaskSensitive(data);
        const size_t n = safeData.size();
        for (size_t i = 0; i < n;) {
            int c = static_cast<unsigned char>(safeData[i]);
            if (c >= 32 && c <= 127) {
                // A run of printable characters goes out as one piece.
                size_t end = i + 1;
                while (end < n && static_cast<unsigned char>(safeData[end]) >= 32 &&
                       static_cast<unsigned char>(safeData[end]) <= 127)
                    ++end;
                w.Flush(false);
                w.Out(std::string_view(safeData).substr(i, end - i));
                i = end;
                continue;
            }
            ++i;
            if (c == st.lastControl) {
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
        if (mode == TraceLogLine && safeLabel.empty()) {
            WritePending(false);
            WriteConsolePending(false);
            return;
        }
    }
    if ((mode == TraceLogLine || mode == TraceLogEnd) && sw != 0) w.Flush(true);
    // A piece of a line that is not finished yet still reaches the file now.
    WritePending(false);
    WriteConsolePending(false);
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
        // The open trace file may be the one that moves on.
        CloseTraceFile();
        EraseFile(previous);
        if (TestFileExists(name)) RenameFileIfFree(name, previous);
        TakeErrorCode();
    }
}

}  // namespace nvx
