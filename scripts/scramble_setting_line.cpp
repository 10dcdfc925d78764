// Rewrites line 1 of a settings file in the scrambled form that the graphical
// program writes (CHexCrypt of kind 2). A line 1 that is scrambled already is
// left as it is, so the tool can run again over the same file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "crypt/hex_crypt.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scramble_setting_line SETTINGS-FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "scramble_setting_line: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    size_t end = text.find('\n');
    std::string line = text.substr(0, end);
    std::string lineEnd;
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
        lineEnd = "\r";
    }
    // A plain line begins with a double quote or holds a comma.
    if (line.empty() || (line[0] != '"' && line.find(',') == std::string::npos)) return 0;
    nvx::CHexCrypt crypt(2);
    std::string rest = end == std::string::npos ? std::string() : text.substr(end);
    std::string out = crypt.Encode(true, line) + lineEnd + rest;
    std::string tmp = std::string(argv[1]) + ".new";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o << out;
        if (!o) {
            std::fprintf(stderr, "scramble_setting_line: cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "scramble_setting_line: cannot replace %s\n", argv[1]);
        return 1;
    }
    return 0;
}
