#include "core/entry_runtime.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "core/card_masking.h"
#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "nvxdll32.h"
#include "platform/clock.h"

namespace nvx::entry_rt {

namespace {

struct NotifyState {
    uint32_t mode = 0;
    void* target = nullptr;
    void reset() {
        mode = 0;
        target = nullptr;
    }
};

NotifyState& Notify() {
    static NotifyState state;
    return state;
}

void ResetEntryRuntime() { Notify().reset(); }
NVX_REGISTER_RESET(ResetEntryRuntime);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Replaces the characters of [from, to) that are not separators with '*'.
void Blank(Text& t, size_t from, size_t to) {
    for (size_t i = from; i < to && i < t.size(); ++i) t[i] = '*';
}

// A digit run of 12 to 19 directly followed by '=' or '^' is the account of a
// magnetic track: everything after the separator up to the end sentinel, a
// quote, a comma or the end of the text is track data.
void MaskTracks(Text& t) {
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
        // The account itself keeps its first 6 and last 4 digits.
        Blank(t, start + 6, i - 4);
        size_t end = i + 1;
        bool trackOne = t[i] == '^';
        if (trackOne) {
            // Skip the cardholder name up to its closing '^'.
            size_t nameEnd = t.find('^', end);
            if (nameEnd == Text::npos) {
                i = end;
                continue;
            }
            end = nameEnd + 1;
        }
        size_t stop = end;
        while (stop < t.size() && t[stop] != '?' && t[stop] != '"' && t[stop] != ',') ++stop;
        Blank(t, end, stop);
        i = stop;
    }
}

// Values of the card verification tags in tagged request data.
void MaskVerificationTags(Text& t) {
    static const char* const kTags[] = {"<CVV>", "<CVv>", "<CV2>", "<CVC>"};
    for (const char* tag : kTags) {
        Text marker = tag;
        size_t p = t.find(marker);
        while (p != Text::npos) {
            size_t v = p + marker.size();
            size_t e = v;
            while (e < t.size() && t[e] != '<' && t[e] != '"' && t[e] != ',') ++e;
            Blank(t, v, e);
            p = t.find(marker, e);
        }
    }
}

Text TimeOfDay() {
    std::tm tm = platform::LocalTime();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace

Text MaskLogText(const Text& text) {
    Text t = text;
    MaskTracks(t);
    MaskVerificationTags(t);
    return MaskCardNumbers(t);
}

void WriteLogLine(const Text& text) {
    int32_t sw = ProcFetchNum(DebugMode);
    if (sw <= 0) return;
    Text line = TimeOfDay() + " " + MaskLogText(text);
    if (sw == 1 || sw >= 3) std::fprintf(stderr, "%s\n", line.c_str());
    if (sw > 1) {
        Text name = TrimRightText(ProcFetch(DataPath)) + "DB";
        if (FILE* f = std::fopen(name.c_str(), "ab")) {
            line += "\r\n";
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    }
}

void SetRequestNotify(uint32_t mode, void* target) {
    Notify().mode = mode;
    Notify().target = target;
}

void SendStatus(const Text& text) {
    const NotifyState& n = Notify();
    if (n.mode == 0) {
        if (n.target) reinterpret_cast<NvxStatusCallback>(n.target)(text.c_str());
        return;
    }
    // Modes 1 and 2 reach a graphical caller through its notification
    // handler, which the engine log's status path delivers; without it they
    // notify nobody.
}

Text MessageTextOf(int32_t) { return Text(); }

Text TodayDateText() { return TodayDate(); }

void ForgetNumberedFiles() {
    // The numbered-file table keeps no entries of its own yet.
}

void ProgramPathInfo(Text& name, Text& dir, Text& stamp) {
    name = "NORVALEX";
    char buf[4096];
    dir = ::getcwd(buf, sizeof buf) ? Text(buf) : Text();
    stamp.clear();
}

bool ReadNumberedLine(int32_t, Text& line) {
    line.clear();
    return false;
}

}  // namespace nvx::entry_rt
