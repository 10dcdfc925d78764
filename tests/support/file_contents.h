// Whole-file writes and reads for test set-up and checks, byte for byte.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace test
