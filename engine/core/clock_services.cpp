/*
 * Turns the platform clock into tick counts, waits and date and time texts, and supplies the
 * engine's key input. One shared state holds the cancel flag, an atomic that other threads may
 * set, and the place in the key file's line that playback must remember between calls.
 * PollCancelKey shows the flag as ESC without clearing it, so it reads as ESC until
 * SetCancelRequested(false) or a reset. ReadKeyText either plays a key back from the file or
 * passes on that poll, recording it if a key file is set.
 */
#include "core/clock_services.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/numbered_files.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/text_services.h"
#include "platform/clock.h"

namespace nvx {

namespace {

constexpr int32_t kKeyReadFailLine = 647;
constexpr int64_t kWaitSliceMs = 10;

struct ClockState {
    std::atomic<bool> cancel{false};
    bool keyAtLineStart = true;
    // Works member by member because a std::atomic cannot be copy-assigned. The object stays in
    // place, so the pointer CancelFlag gave out remains valid.
    void reset() {
        cancel = false;
        keyAtLineStart = true;
    }
};

ClockState& State() {
    static ClockState state;
    return state;
}

void ResetClockServices() { State().reset(); }
NVX_REGISTER_RESET(ResetClockServices);

std::string TwoDigits(int v) {
    // Every time of day and date part is 0..99; each log line has three.
    if (v >= 0 && v <= 99)
        return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// One key from the key file. Comments (# to the end of the line) and line
// feeds give nothing, 128 announces an extended key, "|" stands for ESC.
void PlayBackKey(std::string& k) {
    int32_t file = ProcFetchNum(KeyFileNumber);
    ClockState& st = State();
    if (EndOfFile(file)) {
        k = std::string(1, static_cast<char>(kEscKey));
        return;
    }
    do {
        k += ReadBytesFromFile(1, file);
        // This is the first character of k: after a 128 it is the NUL kept below, so the next byte
        // is taken as it stands, even "#" or "|". Bytes 128, "H" give NUL + "H".
        int code = CharCodeAt(k, 1);
        if (code == '#' && st.keyAtLineStart) {
            std::string rest;
            if (!ReadLineFromFile(rest, kLineReadLimit, file)) {
                SetFileLayerError(errno);
                RaiseIoError(kModuleNxComOpn, kKeyReadFailLine);
            }
            k.clear();
            st.keyAtLineStart = true;
        } else if (code == '\n') {
            k.clear();
            st.keyAtLineStart = true;
        } else if (code == '\r') {
            // CR stays in k as a key while a following line feed is dropped, so a CRLF plays back
            // as one key.
            st.keyAtLineStart = true;
        } else if (code == 128) {
            k = std::string(1, '\0');
            st.keyAtLineStart = false;
        } else {
            st.keyAtLineStart = false;
        }
        // A comment or line feed at the end of the file leaves k empty; ESC ends the loop there.
        if (code == '|' || (k.empty() && EndOfFile(file)))
            k = std::string(1, static_cast<char>(kEscKey));
    } while (k.empty() || k == std::string(1, '\0'));
}

}  // namespace

int32_t TimerTicks() { return static_cast<int32_t>(platform::Ticks()); }

int32_t WaitTicks(int32_t n) {
    int64_t start = platform::Ticks();
    for (;;) {
        int64_t now = platform::Ticks();
        if (n <= 0 || now >= start + n) return static_cast<int32_t>(now);
        PeekEngineMessages();
        int64_t leftMs = platform::TicksToMs(start + n - now);
        // The time left can round down to 0 ms; sleeping at least 1 ms keeps the loop from
        // spinning.
        platform::GetClock().SleepMs(leftMs < kWaitSliceMs ? (leftMs > 0 ? leftMs : 1)
                                                           : kWaitSliceMs);
    }
}

void SleepTicks(int32_t n) {
    // Widened before multiplying: above 39045157 ticks the product would overflow 32 bits.
    if (n > 0) platform::GetClock().SleepMs(static_cast<int64_t>(n) * 55);
}

int32_t ElapsedTicks(std::string& v) {
    // The first call stamps v, later calls measure from it: v "1000" at tick 1182 gives 182, about
    // 10 seconds.
    if (v.empty()) v = TrimLeftText(RealToText(TimerTicks()));
    return std::abs(TimerTicks() - TextToNum(v));
}

void PeekEngineMessages() {}

int32_t PollCancelKey() {
    PeekEngineMessages();
    return State().cancel.load() ? kEscKey : 0;
}

void ReadKeyText(std::string& k, int32_t& m) {
    k.clear();
    int32_t code = PollCancelKey();
    if (ProcFetchNum(KeyFileInput) != 0 && m == 0) {
        PlayBackKey(k);
        return;
    }
    if (code != 0) {
        k = std::string(1, static_cast<char>(code));
        // ESC is recorded as "|", which PlayBackKey turns back into ESC.
        if (int32_t file = ProcFetchNum(KeyFileNumber); file != 0)
            PrintToFile(file, code == kEscKey ? std::string("|") : k, 1);
    }
}

bool CancelRequested() { return State().cancel.load(); }
void SetCancelRequested(bool on) { State().cancel.store(on); }
const std::atomic<bool>* CancelFlag() { return &State().cancel; }

std::string DateText() {
    std::tm tm = platform::LocalTime();
    return TwoDigits(tm.tm_mon + 1) + "-" + TwoDigits(tm.tm_mday) + "-" +
           std::to_string(tm.tm_year + 1900);
}

std::string TimeText() {
    std::tm tm = platform::LocalTime();
    return TwoDigits(tm.tm_hour) + ":" + TwoDigits(tm.tm_min) + ":" + TwoDigits(tm.tm_sec);
}

int32_t SetLocalDateTime(const std::string& d, const std::string& t) {
    if ((d.size() != 10 && d.size() != 8) || t.size() != 8) return -1;
    // Setting the system clock is the machine owner's business, not a payment
    // engine's: the request is recorded and refused, as a system without the
    // privilege would refuse it.
    int32_t month = TextToInt(MidText(d, 1, 2)), day = TextToInt(MidText(d, 4, 2));
    int32_t year = TextToInt(RightText(d, 4));
    int32_t hour = TextToInt(MidText(t, 1, 2)), minute = TextToInt(MidText(t, 4, 2));
    WriteLog("SetDateTime refused:" + NumToText(month) + NumToText(day) + NumToText(year) +
             NumToText(hour) + NumToText(minute));
    return 0;
}

// The half not given comes from the clock in the expected length, so only the caller's text can
// cause -1.
int32_t SetDateText(const std::string& d) { return SetLocalDateTime(d, TimeText()); }
int32_t SetTimeText(const std::string& t) { return SetLocalDateTime(DateText(), t); }

}  // namespace nvx
