/*
 * Supplies the setup readers with message texts, logging, path lookup, date conversion and the
 * splitting and joining of quoted settings lines. One process-wide state holds the message table,
 * the start-up text and two hooks; Message fills the table on demand, while CallProcessor and
 * UnscrambleLine work through their hook and fall back when it is not installed. A settings line
 * goes through UnscrambleLine inside SplitQuotedLine, and its values can then go to
 * StoreLineValues or JoinQuotedLine. TodayText and DigitsMMDDYY depend on the same DateFormat
 * code, so a date text must be converted under the code it was written with.
 */
#include "setup/setup_deps.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/core.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace nvx::setup {
namespace {

struct DepsState {
    std::map<int, std::string> messages;
    bool messagesLoaded = false;
    std::string startText;
    ProcessorFn processor = nullptr;
    UnscrambleFn unscramble = nullptr;
    // Assigning a fresh object drops both hooks along with the texts, so they have to be installed
    // again after a reset.
    void reset() { *this = DepsState{}; }
};
DepsState g;
void ResetDeps() { g.reset(); }
NVX_REGISTER_RESET(ResetDeps);

// False means only that the file could not be read. A line without a comma is skipped, and a
// number that occurs twice keeps its last text.
bool ReadMessageFile(const std::string& path) {
    auto lines = platform::ReadLines(platform::ResolveNoCase(path));
    if (!lines) return false;
    for (const auto& raw : *lines) {
        std::string line = raw;
        TrimLineEnd(line);
        int32_t comma = FindText(line, ",");
        if (comma == 0) continue;
        int32_t n = TextToNum(LeftText(line, comma - 1));
        if (n < 0) n = -n;
        // The text sits between the character after the comma and the last one.
        std::string text = MidText(line, comma + 2, TextLength(line) - comma - 2);
        // For 12,"Hello" the comma is at 3 and the length is 10, so the text is the 5 characters
        // from position 5.
        g.messages[n] = text;
        // Message 0 carries the answer letters, from which the start-up takes its yes and no
        // letters.
        if (n == 0) ProcStore(text, AnswerLetters);
    }
    return true;
}

}  // namespace

// The old table is emptied first, so a failed load leaves no stale texts. MSH is tried only when
// MSG cannot be read.
bool LoadMessages() {
    g.messages.clear();
    std::string base = ProcFetch(DataPath);
    bool found = ReadMessageFile(base + "MSG");
    if (!found) found = ReadMessageFile(base + "MSH");
    g.messagesLoaded = found;
    return found;
}

bool MessagesLoaded() { return g.messagesLoaded; }

std::string Message(int n) {
    // While no message file has been found, each call tries the load again.
    if (!g.messagesLoaded) LoadMessages();
    auto it = g.messages.find(n);
    if (it == g.messages.end()) return "msg#" + std::to_string(n);
    return it->second;
}

void Log(const std::string& text) {
    std::string dir = ProcFetch(ProgramDir);
    std::ofstream out(dir + "norvalex.log", std::ios::app | std::ios::binary);
    // Card numbers are masked before the text reaches the disk. When the log cannot be opened, the
    // line is dropped silently.
    if (out) out << MaskCardNumbers(text) << '\n';
}

void SetStartText(const std::string& text) { g.startText = text; }
const std::string& StartText() { return g.startText; }

std::string ResolvePath(const std::string& name, const std::string& base) {
    if (name.empty()) return base;
    std::string full = name[0] == '/' ? name : base + name;
    return platform::ResolveNoCase(full);
}

std::string ResolveDir(const std::string& name, const std::string& base) {
    std::string dir = ResolvePath(name, base);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

bool FileExists(const std::string& path) {
    auto found = platform::FindFileNoCase(path);
    std::error_code ec;
    return found && std::filesystem::is_regular_file(*found, ec);
}

std::string TodayText() {
    std::tm t = platform::LocalTime();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    std::string mdy = buf;
    std::string code = ProcFetch(DateFormat);
    // For 7 March 2024, code 1 turns 03-07-2024 into 07-03-2024 and code 2 gives 2024-03-07.
    if (code == "1") return MidText(mdy, 4, 3) + LeftText(mdy, 2) + MidTextFrom(mdy, 6);
    if (code == "2") return RightText(mdy, 4) + "-" + LeftText(mdy, 5);
    return mdy;
}

std::string DigitsMMDDYY(const std::string& date) {
    std::string d = date == "~" ? ProcFetch(CurrentDate) : date;
    // Too short for a date: six blanks keep the width of the result.
    if (TextLength(d) < 8) return SpaceText(6);
    std::string code = ProcFetch(DateFormat);
    if (code == "2") {
        // A four-digit year shifts the month and the short year by two: 2024-03-07 has o = 2 and
        // gives 030724, as does 24-03-07 with o = 0.
        int32_t o = TextLength(d) == 8 ? 0 : 2;
        return MidText(d, o + 4, 2) + RightText(d, 2) + MidText(d, o + 1, 2);
    }
    if (code == "1") return MidText(d, 4, 2) + MidText(d, 1, 2) + RightText(d, 2);
    return MidText(d, 1, 2) + MidText(d, 4, 2) + RightText(d, 2);
}

std::string DigitsYYMMDD(const std::string& date) {
    std::string d = date;
    // Six characters are taken as MMDDYY already, so 030724 becomes 240307 without a look at the
    // date format.
    std::string mmddyy = TextLength(d) == 6 && d != "~" ? d : DigitsMMDDYY(d);
    return RightText(mmddyy, 2) + LeftText(mmddyy, 4);
}

std::string TimeHHMMSS() {
    std::tm t = platform::LocalTime();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// The day may run past the month's end, or below 1 for a negative n: 022824 plus 2 is 30 February,
// which becomes 030124. Working in UTC keeps daylight saving out of the sum.
std::string AddDaysMMDDYY(const std::string& mmddyy, int n) {
    std::tm t{};
    t.tm_mon = TextToNum(MidText(mmddyy, 1, 2)) - 1;
    t.tm_mday = TextToNum(MidText(mmddyy, 3, 2)) + n;
    int32_t yy = TextToNum(MidText(mmddyy, 5, 2));
    t.tm_year = (yy < 50 ? 2000 + yy : 1900 + yy) - 1900;
    t.tm_hour = 12;
    timegm(&t);  // normalises the day overflow
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
    return buf;
}

void SetProcessorHook(ProcessorFn fn) { g.processor = fn; }
bool CallProcessor(int op) {
    if (!g.processor) return false;
    g.processor(op);
    return true;
}

void SetUnscrambleHook(UnscrambleFn fn) { g.unscramble = fn; }

std::string UnscrambleLine(const std::string& line) {
    // A leading quote or a comma anywhere marks a line as plain, so such a line never reaches the
    // hook.
    if (line.empty() || line[0] == '"' || line.find(',') != std::string::npos) return line;
    if (!g.unscramble) return line;
    return g.unscramble(0, line);
}

std::vector<std::string> SplitQuotedLine(const std::string& raw) {
    constexpr size_t kMaxValues = 28;
    std::string line = UnscrambleLine(raw);
    TrimLineEnd(line);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::vector<std::string> values;
    if (line.empty()) return values;
    size_t i = 0;
    // The bound includes the end of the line so that a trailing comma still yields a last, empty
    // value: A, gives two values.
    while (i <= line.size() && values.size() < kMaxValues) {
        if (i < line.size() && line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                // Without a closing quote the value takes the rest of the line.
                values.push_back(line.substr(i + 1));
                break;
            }
            values.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
            // Skip what stands between the closing quote and the next comma.
            size_t comma = line.find(',', i);
            if (comma == std::string::npos) break;
            i = comma + 1;
        } else {
            size_t comma = line.find(',', i);
            if (comma == std::string::npos) {
                values.push_back(line.substr(i));
                break;
            }
            values.push_back(line.substr(i, comma - i));
            i = comma + 1;
        }
    }
    return values;
}

void StoreLineValues(const std::vector<std::string>& values) {
    ProcStore(values.empty() ? std::string() : values[0], RequestText);
    // Fields beyond the line's values are overwritten with empty texts, so nothing of the previous
    // line remains in them.
    for (int k = 0; k < kRequestFieldCount; ++k) {
        size_t idx = static_cast<size_t>(k) + 1;
        ProcStore(idx < values.size() ? values[idx] : std::string(), RequestField0 + k);
    }
}

std::string JoinQuotedLine(const std::vector<std::string>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += '"' + values[i] + '"';
    }
    return out;
}

}  // namespace nvx::setup
