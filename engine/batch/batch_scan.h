// Reading a batch file held in memory record by record without copying its
// values: where each record's bytes stand (so that a rewrite copies what it
// does not change byte for byte), its values as views into the text, and
// its damaged lines, which are reported and passed over.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "txn/batch_line.h"

namespace nvx {

// At most this many values are kept of a line; more are only counted.
constexpr size_t kViewed = static_cast<size_t>(kBatchRecordValues);

struct LineViews {
    std::array<std::string_view, kViewed> at{};
    size_t count = 0;
    void Add(const char* p, size_t n) {
        if (count < kViewed) at.data()[count] = std::string_view(p, n);
        ++count;
    }
};

// The values of one line as they stand in the file (quotes taken off,
// doubled quotes left doubled); escaped tells that a value holds one. False
// when the line is not whole: a quote left open, or text after a closing
// quote. Reads as ParseBatchLine does, without making a text of each value.
bool ViewValues(std::string_view line, LineViews& out, bool& escaped);

// One record of a batch file as the scan finds it: where its bytes stand and
// its values; a damaged line is a record of its own that is only copied.
struct ScannedRecord {
    size_t begin = 0;
    size_t end = 0;
    bool damaged = false;
    LineViews views;
    bool escaped = false;
    std::string_view mainLine;
    std::string_view extensionLine;

    // The record's values with doubled quotes made single.
    const BatchValues& Values();
    // Value i as a text.
    std::string Value(size_t i);
    void Clear();

  private:
    bool parsed_ = false;
    BatchValues values_;
};

// Walks the lines of a batch file held in memory: a main part with its
// extension line, or one line of both (an inbound file: any whole line).
class BatchScanner {
  public:
    BatchScanner(const std::string& content, const std::string& name, bool inbound)
        : text_(content), name_(name), inbound_(inbound) {}

    // The first line (the open date) of a batch file: where it ends.
    void SkipFirstLine(size_t& end);
    // The next record or damaged line; false at the end of the text.
    bool Next(ScannedRecord& r);

  private:
    bool NextLine(size_t from, std::string_view& line, bool& whole, size_t& end) const;
    bool Damaged(ScannedRecord& r, std::string_view line, const char* why);

    const std::string& text_;
    std::string name_;
    bool inbound_;
    size_t pos_ = 0;
    int32_t lineNo_ = 0;
    LineViews extension_;
};

}  // namespace nvx
