// Reads a golden message of tests/golden/hosts: one piece a line, a quoted
// text or a control character by name or value, the rest of the line a
// comment naming the record-table row the piece comes from.
#pragma once
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "support/golden_folders.h"

namespace test {

inline std::string GoldenMessage(const std::string& path) {
    static const std::map<std::string, char> kNames = {
        {"STX", '\x02'}, {"ETX", '\x03'}, {"ETB", '\x17'}, {"FS", '\x1c'}, {"GS", '\x1d'}};
    std::ifstream in(GoldenHostPath(path));
    std::string out, line;
    while (std::getline(in, line)) {
        size_t i = 0;
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size() || line[i] == '#') continue;
        for (;;) {
            if (i < line.size() && line[i] == '"') {
                const size_t close = line.find('"', i + 1);
                if (close == std::string::npos) return std::string();  // a broken file matches nothing
                out += line.substr(i + 1, close - i - 1);
                i = close + 1;
            } else if (i < line.size() && line[i] == '<') {
                const size_t close = line.find('>', i + 1);
                if (close == std::string::npos) return std::string();
                const std::string name = line.substr(i + 1, close - i - 1);
                if (name.compare(0, 2, "0x") == 0) {
                    out.push_back(static_cast<char>(std::strtol(name.c_str() + 2, nullptr, 16)));
                } else {
                    const auto it = kNames.find(name);
                    if (it == kNames.end()) return std::string();
                    out.push_back(it->second);
                }
                i = close + 1;
            } else {
                break;
            }
        }
    }
    return out;
}

}  // namespace test
