#include "core/tagged_fields.h"

#include <cstring>
#include <string_view>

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

const std::string& GetFieldInPlace(int32_t n) {
    static const std::string kNone;
    if (n < 0 || n >= kRequestFieldCount) {
        FieldOf(RequestField0, n, "Request");
        return kNone;
    }
    return ProcFetchInPlace(RequestField0 + n);
}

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
    // Field 0 and the form's tag list are searched where they stand: a batch
    // pass asks each record for its tags. The list itself is only written
    // once the value is found.
    const std::string_view tags = list;
    const size_t count = tags.size() / 3;
    std::string value;
    int32_t result = -1;

    const std::string& source = GetFieldInPlace(0);
    char marker[] = {'<', ' ', ' ', ' ', '>'};
    for (size_t k = 0; k < count && result == -1; ++k) {
        std::memcpy(marker + 1, tags.data() + k * 3, 3);
        const size_t at = source.find(marker, 0, sizeof marker);
        if (at == std::string::npos) continue;
        const size_t from = at + sizeof marker;
        const size_t next = source.find('<', from);
        value = source.substr(from, next == std::string::npos ? std::string::npos : next - from);
        result = -(static_cast<int32_t>(at) + 2);
    }
    if (result == -1) {
        const std::string& cells = ProcFetchInPlace(FieldTagCells);
        for (size_t k = 0; k < count; ++k) {
            const size_t p = cells.find(tags.substr(k * 3, 3));
            if (p != std::string::npos) {
                result = static_cast<int32_t>(p + 1) / 4;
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
