#include "core/tagged_fields.h"

#include "core/engine_log.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace nvx {

namespace {

std::string FieldOf(int first, int32_t n, const char* what) {
    if (n < 0 || n >= kRequestFieldCount) {
        // A field number from a table or a request that lies outside the
        // field slots reads as empty, and never as a neighbouring slot.
        WriteLog(std::string(what) + " field out of range:" + NumToText(n));
        return std::string();
    }
    return ProcFetch(first + n);
}

}  // namespace

std::string GetField(int32_t n) { return FieldOf(RequestField0, n, "Request"); }

std::string GetDetailField(int32_t n) { return FieldOf(DetailField0, n, "Detail"); }

std::string GetFieldClean(int32_t n) { return StripEmbeddedCodes(GetField(n)); }

std::string StripEmbeddedCodes(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '~') {
            // "~x~": one character between two tildes is a code.
            if (i + 2 < text.size() && text[i + 2] == '~') {
                i += 3;
                continue;
            }
        } else if (c == '<') {
            size_t close = text.find('>', i + 1);
            if (close != std::string::npos) {
                i = close + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

int32_t FindTagValue(std::string& list) {
    const std::string tags = list;
    const size_t count = tags.size() / 3;
    std::string value;
    int32_t result = -1;

    std::string source = GetField(0);
    for (size_t k = 0; k < count && result == -1; ++k) {
        std::string marker = "<" + tags.substr(k * 3, 3) + ">";
        int32_t p = FindText(source, marker);
        if (p > 0) {
            int32_t from = p + 5;
            int32_t next = FindTextFrom(from, source, "<");
            value = next > 0 ? MidText(source, from, next - from) : MidTextFrom(source, from);
            result = -(p + 1);
        }
    }
    if (result == -1) {
        std::string cells = ProcFetch(FieldTagCells);
        for (size_t k = 0; k < count; ++k) {
            int32_t p = FindText(cells, tags.substr(k * 3, 3));
            if (p > 0) {
                result = p / 4;
                value = GetField(result);
                break;
            }
        }
    }
    list = TrimLeftText(value);
    return result;
}

std::string TagValueOrDefault(const std::string& list, const std::string& def) {
    std::string v = list;
    FindTagValue(v);
    if (v.empty()) v = def;
    return StripEmbeddedCodes(v);
}

}  // namespace nvx
