// Whole-file writes and reads for test set-up and checks, byte for byte.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test {

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

// The empty text when the file cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Lines of a text, without their line ends (LF or CR LF).
inline std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

// The quoted values of one line of a batch or record file.
inline std::vector<std::string> QuotedValues(const std::string& line) {
    std::vector<std::string> v;
    size_t at = 0;
    while ((at = line.find('"', at)) != std::string::npos) {
        const size_t end = line.find('"', at + 1);
        if (end == std::string::npos) break;
        v.push_back(line.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return v;
}

}  // namespace test
