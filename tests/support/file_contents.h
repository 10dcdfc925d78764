// Whole-file writes and reads for test set-up and checks, byte for byte.
#pragma once
#include <filesystem>
#include <cctype>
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

// The files a whole-file write left beside path under a name of its own
// ("<name>." and six letters or digits): none once every write ended.
inline std::vector<std::string> CopiesLeftBeside(const std::string& path) {
    namespace fs = std::filesystem;
    std::vector<std::string> left;
    const fs::path p(path);
    const std::string stem = p.filename().string() + ".";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(p.has_parent_path() ? p.parent_path() : fs::path("."), ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() != stem.size() + 6 || name.compare(0, stem.size(), stem) != 0) continue;
        bool random = true;
        for (size_t i = stem.size(); i < name.size(); ++i)
            random = random && std::isalnum(static_cast<unsigned char>(name[i]));
        if (random) left.push_back(name);
    }
    return left;
}

}  // namespace test
