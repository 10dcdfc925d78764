// Stored records in the two forms the batch files hold: account fields
// scrambled ("eE" and hexadecimal digits, keyed by the record's sequence
// number, its last extension value) as every batch write stores them now,
// or in clear as earlier versions wrote them. The helpers turn one form into
// the other with the same routine the engine and the graphical program use,
// so that tests can state expectations in clear and compare them with the
// files exactly.
#pragma once
#include <string>
#include <vector>

#include "core/slot_store.h"
#include "core/slots.h"
#include "crypt/stored_field.h"
#include "txn/batch_line.h"

namespace test {

// The values of a whole record (28 values) with its scrambled fields turned
// back; other value lists come back as they are.
inline nvx::BatchValues ClearValues(nvx::BatchValues v) {
    if (v.size() < static_cast<size_t>(nvx::kBatchRecordValues)) return v;
    const std::string& sequence = v[nvx::kBatchRecordValues - 1];
    for (int n = nvx::storedfield::kFirstField; n <= nvx::storedfield::kLastField; ++n)
        v[static_cast<size_t>(n) + 1] = nvx::storedfield::Unscramble(v[static_cast<size_t>(n) + 1], sequence, n);
    return v;
}

// The main values of a record with the fields a batch write scrambles
// scrambled, keyed by the sequence number.
inline nvx::BatchValues StoredValues(nvx::BatchValues v, const std::string& sequence) {
    if (v.empty()) return v;
    for (int n = nvx::storedfield::kFirstField; n <= nvx::storedfield::kLastField; ++n) {
        const size_t at = static_cast<size_t>(n) + 1;
        if (at < v.size() && nvx::storedfield::ScramblesField(v[0], n, v[at]))
            v[at] = nvx::storedfield::Scramble(v[at], sequence, n);
    }
    return v;
}

namespace detail {

// Each line of the text with its own line end.
inline std::vector<std::pair<std::string, std::string>> SplitKeepingEnds(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::string ending = end == std::string::npos ? "" : "\n";
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            ending = "\r" + ending;
        }
        lines.emplace_back(line, ending);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Every record of two lines (22 main values, then 6 extension values) in
// the text with its main values changed by change(values, sequence).
template <typename Change>
std::string ChangeRecords(const std::string& text, Change change) {
    const auto lines = SplitKeepingEnds(text);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        nvx::BatchValues main, extension;
        if (i + 1 < lines.size() && nvx::ParseBatchLine(lines[i].first, main) &&
            main.size() == static_cast<size_t>(nvx::kBatchMainValues) &&
            nvx::ParseBatchLine(lines[i + 1].first, extension) &&
            extension.size() == static_cast<size_t>(nvx::kBatchExtensionValues)) {
            out += nvx::JoinBatchValues(change(main, extension.back())) + lines[i].second;
            out += lines[i + 1].first + lines[i + 1].second;
            ++i;
            continue;
        }
        out += lines[i].first + lines[i].second;
    }
    return out;
}

}  // namespace detail

// A batch text with every record in the older clear form.
inline std::string ClearFormBatch(const std::string& text) {
    return detail::ChangeRecords(text, [](const nvx::BatchValues& main, const std::string& sequence) {
        nvx::BatchValues whole = main;
        whole.resize(nvx::kBatchRecordValues - 1);
        whole.push_back(sequence);
        whole = ClearValues(whole);
        whole.resize(main.size());
        return whole;
    });
}

// A batch text with every record in the form batch writes store now.
inline std::string StoredFormBatch(const std::string& text) {
    return detail::ChangeRecords(text, [](const nvx::BatchValues& main, const std::string& sequence) {
        return StoredValues(main, sequence);
    });
}

// The records of the open batch the engine names whose request code is
// code, in clear, each with its extension (the status of the answer is
// value 25); none when the batch is not there.
inline std::vector<nvx::BatchValues> OpenBatchLines(const std::string& code) {
    std::vector<nvx::BatchValues> out;
    const std::string name = nvx::ProcFetch(nvx::BatchFileName);
    if (name.empty()) return out;
    nvx::BatchFileReader reader(name);
    nvx::BatchValues v;
    while (reader.Next(v, true))
        if (v.size() > 25 && v[0] == code) out.push_back(ClearValues(v));
    return out;
}

// Its sales ("C1").
inline std::vector<nvx::BatchValues> OpenBatchSales() { return OpenBatchLines("C1"); }

}  // namespace test
