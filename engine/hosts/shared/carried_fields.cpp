#include "hosts/shared/carried_fields.h"

namespace nvx::carried {

std::string Join(const Fields& fields) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const auto& [n, value] : fields) {
        if (!out.empty()) out += '|';
        out += std::to_string(n) + '=';
        for (const char ch : value) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c >= 0x7F || c == '|' || c == '%') {
                out += '%';
                out += kHexDigits[c >> 4];
                out += kHexDigits[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

namespace {

int32_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool SplitInto(const std::string& text, Fields& fields) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('|', at);
        if (end == std::string::npos) end = text.size();
        const size_t eq = text.find('=', at);
        if (eq == std::string::npos || eq >= end || eq == at || eq - at > 3) return false;
        int32_t n = 0;
        for (size_t i = at; i < eq; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            n = n * 10 + (text[i] - '0');
        }
        if (n > 128) return false;
        std::string value;
        for (size_t i = eq + 1; i < end; ++i) {
            if (text[i] != '%') {
                value += text[i];
                continue;
            }
            if (i + 2 >= end) return false;
            const int32_t hi = HexDigitValue(text[i + 1]), lo = HexDigitValue(text[i + 2]);
            if (hi < 0 || lo < 0) return false;
            value += static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        fields[n] = value;
        at = end + 1;
    }
    return true;
}

}  // namespace

bool Split(const std::string& text, Fields& fields) {
    fields.clear();
    if (!SplitInto(text, fields)) fields.clear();
    return !fields.empty();
}

}  // namespace nvx::carried
