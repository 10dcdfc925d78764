#include "setup/iso8583_local.h"

#include <deque>
#include <vector>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "platform/files.h"

namespace nvx::iso_local {

namespace {

int32_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// State kept for the life of the library: the character tables and the
// recent log lines.
struct LocalState {
    bool tablesTried = false;
    Text outwardTable;
    Text inwardTable;
    std::vector<Text> log;
    void reset() { *this = LocalState(); }
};

LocalState& State() {
    static LocalState s;
    return s;
}

void ResetLocalState() { State().reset(); }
NVX_REGISTER_RESET(ResetLocalState);

constexpr size_t kKeptLogLines = 500;

}  // namespace

Text HexToText(const Text& t, int32_t n) {
    if (n <= 0) return Text();
    if (n % 2 != 0) ++n;
    const Text trimmed = TrimRightText(TrimLeftText(t));
    const Text padded = RightText(Text(static_cast<size_t>(n), '0') + trimmed, n);
    Text out;
    out.reserve(static_cast<size_t>(n) / 2);
    for (size_t i = 0; i + 1 < padded.size(); i += 2) {
        const int32_t hi = HexDigitValue(padded[i]);
        const int32_t lo = HexDigitValue(padded[i + 1]);
        int32_t b = 0;
        if (hi >= 0) b = lo >= 0 ? hi * 16 + lo : hi;
        out += static_cast<char>(b);
    }
    return out;
}

Text TextToHex(const Text& t) {
    static const char kDigits[] = "0123456789ABCDEF";
    Text out;
    out.reserve(t.size() * 2);
    for (unsigned char c : t) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

int32_t AmountSign(const Text& a) {
    Text t = TrimRightText(TrimLeftText(a));
    const Text dec = LeftText(ProcFetch(DecimalChar), 1);
    if (!dec.empty()) {
        const int32_t p = FindText(t, dec);
        if (p > 0) t = LeftText(t, p - 1) + LeftText(MidTextFrom(t, p + 1) + "00", 2);
    }
    const int32_t v = TextToNum(t);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

Text AbsNumText(const Text& a) {
    if (AmountSign(a) >= 0) return a;
    return std::to_string(-static_cast<int64_t>(TextToNum(a)));
}

Text ZeroPadText(const Text& t, int32_t n) {
    if (n <= 0) return Text();
    return RightText(Text(static_cast<size_t>(n), '0') + RightText(t, n), n);
}

Text FormatSignedNum(int32_t v, int32_t n) {
    const int64_t a = v < 0 ? -static_cast<int64_t>(v) : v;
    Text out = ZeroPadText(std::to_string(a), n);
    if (v < 0 && !out.empty()) out[0] = '-';
    return out;
}

Text FormatSignedAmount(const Text& t, int32_t n) {
    Text s = TrimRightText(TrimLeftText(t));
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    Text out = ZeroPadText(s, n);
    if (negative && !out.empty()) out[0] = '-';
    return out;
}

Text TranslateCharset(const Text& t, int32_t flag) {
    LocalState& s = State();
    if (!s.tablesTried) {
        s.tablesTried = true;
        // The table file is the character-table file of the data path; its
        // name comes with the message table.
        const Text name = ProcFetch(DataPath) + "CHARSET.TBL";
        if (auto bytes = platform::ReadWholeFile(platform::ResolveNoCase(name))) {
            s.outwardTable = bytes->substr(0, std::min<size_t>(256, bytes->size()));
            if (bytes->size() > 256) s.inwardTable = bytes->substr(256, std::min<size_t>(256, bytes->size() - 256));
        }
    }
    const Text& table = flag != 0 ? s.outwardTable : s.inwardTable;
    Text out = t;
    for (char& c : out) {
        const size_t i = static_cast<unsigned char>(c);
        c = i < table.size() ? table[i] : '\0';
    }
    return out;
}

void WriteLog(const Text& line) {
    std::vector<Text>& log = State().log;
    if (log.size() >= kKeptLogLines) log.erase(log.begin());
    log.push_back(line);
}

void TraceToLog(const Text& label, const Text& data) { WriteLog(label + data); }

const std::vector<Text>& RecentLogLines() { return State().log; }

Text ResolveProgramFile(const Text& name) {
    Text path = name;
    if (name.find('/') == Text::npos) {
        Text dir = ProcFetch(ProgramDir);
        if (!dir.empty() && dir.back() != '/') dir += '/';
        path = dir + name;
    }
    return platform::ResolveNoCase(path);
}

}  // namespace nvx::iso_local
