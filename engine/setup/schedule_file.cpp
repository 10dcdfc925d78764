#include <optional>

#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "setup/setup.h"

namespace nvx {
namespace {

struct ScheduleState {
    HourlyScheduleFn hourly = nullptr;
    void reset() { *this = ScheduleState{}; }
};
ScheduleState gSchedule;
void ResetSchedule() { gSchedule.reset(); }
NVX_REGISTER_RESET(ResetSchedule);

std::string SchedulePath(int n) { return ProcFetch(DataPath) + MessageText(n); }

// One pass over the file; returns the entry handed back (empty when none).
std::string Pass(int32_t m, const std::string& k, std::string e) {
    const std::string path = platform::ResolveNoCase(SchedulePath(546));
    std::vector<std::string> lines;
    const std::optional<std::string> before = platform::ReadWholeFile(path);
    if (before) lines = platform::SplitLines(*before);
    std::vector<std::string> out;
    int32_t s = 0;
    const std::string key = UpperText(k);
    size_t next = 0;
    for (;;) {
        bool write = true;
        std::string l;
        bool counted = false;
        while (next < lines.size()) {
            l = lines[next++];
            TrimLineEnd(l);
            if (TextLength(l) > 9) {
                counted = true;
                break;
            }
            // A line too short to hold an entry is kept as it stands, so that
            // a rewrite never loses the lines after it.
            if (m != 4 && !l.empty()) out.push_back(l);
            l.clear();
        }
        if (!counted) {
            if ((m == 1 || m == 5 || m == 6) && s == 0) {
                l = e;
            } else {
                l.clear();
                write = false;
            }
        }
        const std::string lk = UpperText(MidTextFrom(l, 9));
        int32_t r = key == lk ? 1 : (TextLess(key, lk) ? 2 : 0);
        if (l.empty()) r = 0;
        if (r != 0) {
            if (r == 1 && (m == 2 || s == -1)) {
                write = false;
            } else if (m == 1 || m == 5 || m == 6) {
                if (r == 2 && s == 0) out.push_back(e);
                if (r == 1) {
                    l = m == 1 ? LeftText(e, 4) + MidTextFrom(l, 5) : e;
                    if (m == 6 && gSchedule.hourly) gSchedule.hourly(1);
                }
            }
            if (s == 0) s = 1;
        }
        if (r == 2 && (s == 1 || m > 1)) {
            e = l;
            s = -1;
            if (m == 4) l.clear();
        }
        if (m != 4 && write && !l.empty()) out.push_back(l);
        if (l.empty()) break;
    }
    if (m != 4) {
        // A schedule that comes out as it was is left alone: every start
        // enters its settings file again, mostly without a change.
        const std::string after = platform::JoinLines(out, platform::LineEnd::LF);
        if ((!before || *before != after) && !platform::WriteFileAtomic(path, after))
            WriteLog(MessageText(698) + SchedulePath(520) + " -> " + path + " failed");
    }
    return s == -1 ? e : std::string();
}

}  // namespace

void SetHourlyScheduleHook(HourlyScheduleFn fn) { gSchedule.hourly = fn; }

void ScheduleFile(int32_t& m, std::string& k, int32_t& a, int32_t& b, int32_t& c) {
    std::string e;
    if (m == 1 || m == 5 || m == 6) {
        int32_t h = m == 6 ? 0 : ProcFetchNum(SettleHour);
        std::string d = DateDigits(TodayDate());
        std::tm now = platform::LocalTime();
        if (m == 6 || (m == 1 && h > now.tm_hour)) d = AdjustDateByDay(d, -1);
        // Each number keeps its two places whatever the settings hold: a sign
        // and the last digit, or the last two digits.
        e = FormatSignedNum(h, 2) + FormatSignedNum(ProcFetchNum(ScheduleOption), 2) + FormatSignedNum(h, 2) +
            MidText(d, 3, 2) + k;
    }
    int32_t mode = m;
    std::string found = Pass(mode, k, e);
    if (mode == 2 || mode == 5) found = Pass(4, k, std::string());
    if (mode == 1) return;
    if (mode == 6 && found.empty()) found = e;
    m = TextToNum(MidText(found, 1, 2));
    a = TextToNum(MidText(found, 3, 2));
    b = TextToNum(MidText(found, 5, 2));
    c = TextToNum(MidText(found, 7, 2));
    k = MidTextFrom(found, 9);
}

}  // namespace nvx
