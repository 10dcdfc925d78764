/*
 * Turns a map of numbered fields into one line of text and back. Split cuts at each bar before it
 * unescapes a value, so it depends on Join having escaped the values first.
 */
#include "hosts/shared/carried_fields.h"

#include "core/bar_escaped.h"

namespace nvx::carried {

std::string Join(const Fields& fields) {
    std::string out;
    for (const auto& [n, value] : fields) {
        if (!out.empty()) out += '|';
        out += std::to_string(n) + '=' + EscapeBarValue(value);
    }
    return out;
}

namespace {

bool SplitInto(const std::string& text, Fields& fields) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('|', at);
        if (end == std::string::npos) end = text.size();
        const size_t eq = text.find('=', at);
        // The number takes one to three digits and ends at the first equals sign, so "4=a=b" hands
        // on "a=b" as the value of field 4.
        if (eq == std::string::npos || eq >= end || eq == at || eq - at > 3) return false;
        int32_t n = 0;
        for (size_t i = at; i < eq; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            n = n * 10 + (text[i] - '0');
        }
        if (n > 128) return false;
        std::string value;
        if (!UnescapeBarValue(std::string_view(text).substr(eq + 1, end - eq - 1), value))
            return false;
        // A number that comes twice keeps its later value.
        fields[n] = value;
        at = end + 1;
    }
    return true;
}

}  // namespace

bool Split(const std::string& text, Fields& fields) {
    fields.clear();
    // A bad piece late in the text also drops the fields already read.
    if (!SplitInto(text, fields)) fields.clear();
    return !fields.empty();
}

}  // namespace nvx::carried
