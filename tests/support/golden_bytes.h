// Golden bytes written by hand: a file of lines, each a piece of the message
// with a comment saying which row of the record table it comes from.
//   "TEXT"        the characters between the quotes (no quote inside)
//   <FS> <US> ... a control character by its name (NUL to US, SP for a blank)
//   <FS*7>        that character seven times
//   <'0'*11>      a printable character (here "0") eleven times
//   # ...         a comment, to the end of the line
//   <REPEAT*100> ... <END>
//                 the pieces between them one hundred times (records that a
//                 stream carries alike for each of many equal sales)
// Pieces follow one another without anything between them. The file knows
// nothing of the engine.
#pragma once
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/golden_folders.h"

namespace test {

inline std::string ReadGoldenBytes(const std::string& named) {
    const std::string path = GoldenHostPath(named);
    static const char* const kNames[33] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK",
                                           "BEL", "BS",  "HT",  "LF",  "VT",  "FF",  "CR",
                                           "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4",
                                           "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC",
                                           "FS",  "GS",  "RS",  "US",  "SP"};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("no golden file " + path);
    std::string out, line;
    int number = 0;
    // The open repeated blocks: where each begins in out, and how often it
    // stands.
    std::vector<std::pair<size_t, size_t>> repeats;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '#') {
                break;
            } else if (c == '"') {
                const size_t close = line.find('"', i + 1);
                if (close == std::string::npos) throw std::runtime_error(where + ": open quote");
                out += line.substr(i + 1, close - i - 1);
                i = close + 1;
            } else if (c == '<') {
                const size_t close = line.find('>', i);
                if (close == std::string::npos) throw std::runtime_error(where + ": open <");
                std::string name = line.substr(i + 1, close - i - 1);
                if (name == "END") {
                    if (repeats.empty())
                        throw std::runtime_error(where + ": <END> without <REPEAT>");
                    const auto [from, times] = repeats.back();
                    repeats.pop_back();
                    const std::string block = out.substr(from);
                    for (size_t k = 1; k < times; ++k) out += block;
                    i = close + 1;
                    continue;
                }
                size_t count = 1;
                const size_t star = name.find('*');
                if (star != std::string::npos) {
                    count = static_cast<size_t>(std::stoul(name.substr(star + 1)));
                    name = name.substr(0, star);
                }
                if (name == "REPEAT") {
                    repeats.emplace_back(out.size(), count);
                    i = close + 1;
                    continue;
                }
                int code = -1;
                if (name.size() == 3 && name[0] == '\'' && name[2] == '\'') code = name[1];
                for (int k = 0; k < 33; ++k)
                    if (name == kNames[k]) code = k == 32 ? ' ' : k;
                if (code < 0) throw std::runtime_error(where + ": unknown name " + name);
                out += std::string(count, static_cast<char>(code));
                i = close + 1;
            } else {
                throw std::runtime_error(where + ": stray character");
            }
        }
    }
    if (!repeats.empty()) throw std::runtime_error(path + ": <REPEAT> without <END>");
    return out;
}

// The golden file of a processor code's message (NVX_GOLDEN_DIR/<the code's
// module>/<name>).
inline std::string GoldenBytes(const std::string& code, const std::string& name) {
    return ReadGoldenBytes(std::string(NVX_GOLDEN_DIR) + "/" + code + "/" + name);
}

}  // namespace test
