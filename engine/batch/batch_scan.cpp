/*
 * Cuts batch text into records whose values are views into that text, so the text must outlive the
 * scanner and its records. Next takes a line from NextLine, splits it with ViewValues and, for a
 * main part, joins the following extension line. What does not fit comes back as a damaged record
 * that still has its byte range, so a caller can copy it. Where the text has an opening line,
 * SkipFirstLine must run before the first Next.
 */
#include "batch/batch_scan.h"

#include <cstring>

#include "core/card_masking.h"
#include "core/engine_log.h"
#include "core/text_services.h"

namespace nvx {

bool ViewValues(std::string_view line, LineViews& out, bool& escaped) {
    out.count = 0;
    escaped = false;
    size_t n = line.size();
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\r' || line[n - 1] == '\n')) --n;
    const char* p = line.data();
    const char* const e = p + n;
    for (;;) {
        if (p < e && *p == '"') {
            const char* const start = ++p;
            for (;;) {
                const char* q =
                    static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(e - p)));
                if (q == nullptr) return false;
                // A doubled quote does not close the value: "a""b",c gives the views a""b and c,
                // with escaped set.
                if (q + 1 < e && q[1] == '"') {
                    escaped = true;
                    p = q + 2;
                    continue;
                }
                out.Add(start, static_cast<size_t>(q - start));
                p = q + 1;
                break;
            }
            if (p < e && *p != ',') return false;
        } else {
            const char* c =
                static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(e - p)));
            const char* const stop = c == nullptr ? e : c;
            out.Add(p, static_cast<size_t>(stop - p));
            p = stop;
        }
        // A line ending in a comma is not finished here: for "a," p moves to e and the next round
        // adds an empty second value.
        if (p >= e) return true;
        ++p;
    }
}

const BatchValues& ScannedRecord::Values() {
    if (!parsed_) {
        // Set before parsing, so a line that fails to parse is not tried again until Clear.
        parsed_ = true;
        BatchValues extension;
        ParseBatchLine(std::string(mainLine), values_);
        if (!extensionLine.empty() && ParseBatchLine(std::string(extensionLine), extension))
            values_.insert(values_.end(), extension.begin(), extension.end());
    }
    return values_;
}

std::string ScannedRecord::Value(size_t i) {
    if (escaped) return i < Values().size() ? Values()[i] : std::string();
    // count can exceed kViewed, because Add goes on counting after the array is full; both bounds
    // are needed.
    return i < views.count && i < kViewed ? std::string(views.at.data()[i]) : std::string();
}

// The views stay as they were until ViewValues resets their count. After an empty line they still
// show the previous record, so check damaged before reading values.
void ScannedRecord::Clear() {
    damaged = false;
    escaped = false;
    parsed_ = false;
    values_.clear();
    mainLine = extensionLine = std::string_view();
}

void BatchScanner::SkipFirstLine(size_t& end) {
    std::string_view line;
    bool whole = false;
    size_t e = 0;
    if (NextLine(pos_, line, whole, e)) pos_ = e;
    end = pos_;
}

bool BatchScanner::Next(ScannedRecord& r) {
    std::string_view line;
    bool whole = false;
    size_t e = 0;
    r.Clear();
    r.begin = pos_;
    if (!NextLine(pos_, line, whole, e)) return false;
    ++lineNo_;
    pos_ = e;
    r.end = e;
    r.mainLine = line;
    if (line.empty() && whole) {
        // An empty line is copied and otherwise passed over.
        r.damaged = true;
        return true;
    }
    // A last line without a line feed counts as cut, even when its values would split properly.
    if (!whole || !ViewValues(line, r.views, r.escaped)) return Damaged(r, line, "cut");
    if (inbound_ || r.views.count == static_cast<size_t>(kBatchRecordValues)) return true;
    if (r.views.count != static_cast<size_t>(kBatchMainValues)) return Damaged(r, line, "values");
    std::string_view next;
    bool nextWhole = false;
    size_t nextEnd = 0;
    bool escaped = false;
    // The following line is used up only if it fits as an extension. Otherwise pos_ stays in front
    // of it, and the next call reads it as a record of its own.
    if (NextLine(pos_, next, nextWhole, nextEnd) && nextWhole &&
        ViewValues(next, extension_, escaped) &&
        extension_.count == static_cast<size_t>(kBatchExtensionValues)) {
        ++lineNo_;
        pos_ = nextEnd;
        r.end = nextEnd;
        r.extensionLine = next;
        r.escaped = r.escaped || escaped;
        for (size_t i = 0; i < extension_.count; ++i)
            r.views.Add(extension_.at[i].data(), extension_.at[i].size());
        return true;
    }
    return Damaged(r, line, "no extension");
}

// Leaves pos_ alone, which lets Next look ahead. For "A\r\nB" from 0, line is "A" and end is 3.
bool BatchScanner::NextLine(size_t from, std::string_view& line, bool& whole, size_t& end) const {
    if (from >= text_.size()) return false;
    const char* base = text_.data();
    const char* nl = static_cast<const char*>(std::memchr(base + from, '\n', text_.size() - from));
    whole = nl != nullptr;
    const size_t stop = whole ? static_cast<size_t>(nl - base) : text_.size();
    end = whole ? stop + 1 : text_.size();
    line = std::string_view(base + from, stop - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An old editor's end-of-file mark is no line.
    if (!whole && line == "\x1A") return false;
    return true;
}

// Returns true because a damaged line is still a record to hand out; false from Next would end the
// caller's loop.
bool BatchScanner::Damaged(ScannedRecord& r, std::string_view line, const char* why) {
    r.damaged = true;
    WriteLog("Damaged batch line:" + name_ + NumToText(lineNo_) + " " + why + " " +
             MaskCardNumbers(std::string(line.substr(0, 60))));
    return true;
}

}  // namespace nvx
