// Changes to a settings file for test set-up: a whole line replaced, or one
// value of the scrambled first line. Needs no test framework, so window
// tests use it too.
#pragma once
#include <string>
#include <vector>

#include "crypt/hex_crypt.h"
#include "support/file_contents.h"

namespace test {

// Replaces line n (1-based) of a text file whose lines end in CR LF or LF.
inline void ReplaceLine(const std::string& path, int n, const std::string& line) {
    std::string content = ReadFile(path);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < content.size()) {
        size_t end = content.find('\n', at);
        if (end == std::string::npos) end = content.size();
        std::string l = content.substr(at, end - at);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
        at = end + 1;
    }
    if (n >= 1 && static_cast<size_t>(n) <= lines.size()) lines[static_cast<size_t>(n) - 1] = line;
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    WriteFile(path, out);
}

// Value k (0-based) of the plain quoted line n (1-based) of a settings file
// is replaced by value; a line with fewer values is left as it is.
inline void SetLineValue(const std::string& path, int n, int k, const std::string& value) {
    const std::string content = ReadFile(path);
    size_t from = 0;
    for (int i = 1; i < n && from != std::string::npos; ++i) {
        from = content.find('\n', from);
        if (from != std::string::npos) ++from;
    }
    if (from == std::string::npos || from >= content.size()) return;
    std::string line = content.substr(from, content.find_first_of("\r\n", from) - from);
    size_t at = line.find('"');
    if (at == std::string::npos) return;
    ++at;
    for (int i = 0; i < k; ++i) {
        at = line.find("\",\"", at);
        if (at == std::string::npos) return;
        at += 3;
    }
    const size_t end = line.find('"', at);
    if (end == std::string::npos) return;
    ReplaceLine(path, n, line.substr(0, at) + value + line.substr(end));
}

// Line 1 of a settings file is kept scrambled; value k (0-based) of it is
// replaced by value.
inline void SetInstallValue(const std::string& setFile, int k, const std::string& value) {
    std::string content = ReadFile(setFile);
    std::string line = content.substr(0, content.find_first_of("\r\n"));
    nvx::CHexCrypt crypt(2);
    std::string plain = crypt.Decode(true, line);
    // Value 0 begins behind the line's first quote, every later one behind
    // the separator before it.
    size_t at = plain.find('"');
    if (at == std::string::npos) return;
    ++at;
    for (int i = 0; i < k; ++i) {
        at = plain.find("\",\"", at);
        if (at == std::string::npos) return;
        at += 3;
    }
    const size_t end = plain.find('"', at);
    if (end == std::string::npos) return;
    plain = plain.substr(0, at) + value + plain.substr(end);
    ReplaceLine(setFile, 1, crypt.Encode(true, plain));
}

// The merchant's forms file (NORVALEX.REC) changed to settle one letter,
// named in the request, and to complete a pre-authorization ("O1") beside
// the demonstration's forms; false when it holds no force form to put the
// completion behind.
inline bool SettleOneLetterAndComplete(const std::string& formsFile) {
    std::string rec = ReadFile(formsFile);
    const std::string settle = "\"A:ST 050000\"";
    for (size_t at = 0; (at = rec.find(settle, at)) != std::string::npos; at += settle.size())
        rec.replace(at, settle.size(), "\"A:ST 050000,BTP\"");
    const std::string force = "\"F1\",\"A:C5 020000,ACT EXP AMT APV\"\n";
    const size_t credit = rec.find(force);
    if (credit == std::string::npos) return false;
    rec.insert(credit + force.size(), "\"O1\",\"A:CO 020000,ACT EXP AMT\"\n");
    WriteFile(formsFile, rec);
    return true;
}

// The Visa credit card's floor limit in the card ranges file (NORVALEX.BIN)
// set to 0, so that every sale goes to the host; false when the file holds
// no shipped limit to change.
inline bool EverySaleToTheHost(const std::string& rangesFile) {
    std::string bin = ReadFile(rangesFile);
    const std::string shipped = R"("VISA CREDIT","50")";
    const size_t at = bin.find(shipped);
    if (at == std::string::npos) return false;
    bin.replace(at, shipped.size(), R"("VISA CREDIT","0")");
    WriteFile(rangesFile, bin);
    return true;
}

}  // namespace test
