// A working directory whose first merchant is served by processor "Y" over a
// loopback TCP link to the host peer peers::FsHostProc47 (tests/peers/hosts/
// fs_host_proc47.h). Only the settings file is changed, value by value, before
// the engine is started with "I1" (and the form file gains the mail-order
// screen's sale forms): the merchant's processor codes become
// "Y", its host header the one the peer expects, its industry a mail-order
// letter (class 2, which sends the CVV2 group), and the host link the peer's
// port. Needs no engine header.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test::fsy {

// The host header the first merchant sends in front of every request.
inline const std::string kHostHeader = "YHDR0001";

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces value k (0-based) of line n (1-based) of a settings file whose
// lines are double-quoted values separated by commas. A line with fewer
// values, or a missing line, is left as it is; returns whether it changed.
inline bool SetSettingsValue(const std::string& path, int n, size_t k, const std::string& value) {
    const std::string content = ReadWhole(path);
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
    if (n < 1 || static_cast<size_t>(n) > lines.size()) return false;
    std::string& line = lines[static_cast<size_t>(n) - 1];
    // Value i runs between its opening quote and the next quote.
    size_t open = line.find('"');
    for (size_t i = 0; i < k && open != std::string::npos; ++i) {
        const size_t close = line.find('"', open + 1);
        if (close == std::string::npos) return false;
        open = line.find('"', close + 1);
    }
    if (open == std::string::npos) return false;
    const size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return false;
    line = line.substr(0, open + 1) + value + line.substr(close);
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
    return true;
}

// The form file keeps one group of sale forms per industry screen; the
// mail-order screen ("M") gets a copy of the retail credit group (the first
// group, whose key is "C" and the install's processor code).
inline bool AddMailOrderForms(const std::string& recFile) {
    const std::string content = ReadWhole(recFile);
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
    size_t endOfFirst = 0;
    while (endOfFirst < lines.size() && lines[endOfFirst] != "\"END\"") ++endOfFirst;
    if (lines.empty() || endOfFirst == lines.size()) return false;
    // The group's heading: "CREDIT","C^" -> "CREDIT","C^M".
    std::string heading = lines[0];
    const size_t lastQuote = heading.rfind('"');
    if (lastQuote == std::string::npos || lastQuote == 0) return false;
    heading.insert(lastQuote, "M");
    std::vector<std::string> copy(lines.begin() + 1,
                                  lines.begin() + static_cast<long>(endOfFirst) + 1);
    copy.insert(copy.begin(), heading);
    lines.insert(lines.begin() + static_cast<long>(endOfFirst) + 1, copy.begin(), copy.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    std::ofstream(recFile, std::ios::binary | std::ios::trunc) << out;
    return true;
}

// Line 2: the store; line 3: the first merchant's processor line; line 10:
// the host link.
inline constexpr int kStoreLine = 2;
inline constexpr int kFirstMerchantLine = 3;
inline constexpr int kLinkLine = 10;

// Points the settings file (NORVALEX.SET of a copy of the shipped data and
// demonstration directories) at processor "Y" on 127.0.0.1:port. industry
// is the store's industry letter ("M" mail order; "R" retail sends no CVV2
// group). xLayout chooses the host's fixed X layout for the merchant.
inline bool UseProcessorY(const std::string& setFile, int port, const std::string& industry = "M",
                          bool xLayout = false) {
    const std::string recFile =
        (std::filesystem::path(setFile).parent_path() / "NORVALEX.REC").string();
    bool ok = industry != "M" || AddMailOrderForms(recFile);
    ok = ok && SetSettingsValue(setFile, kStoreLine, 10, industry);
    ok = ok && SetSettingsValue(setFile, kFirstMerchantLine, 3, xLayout ? "X" : "");
    ok = ok && SetSettingsValue(setFile, kFirstMerchantLine, 15, "Y");
    ok = ok && SetSettingsValue(setFile, kFirstMerchantLine, 16, "Y");
    ok = ok && SetSettingsValue(setFile, kFirstMerchantLine, 17, "VISA~" + kHostHeader);
    ok = ok && SetSettingsValue(setFile, kLinkLine, 0, "TCP1~127.0.0.1:" + std::to_string(port));
    // A host that stays silent costs ten seconds of the engine's time.
    ok = ok && SetSettingsValue(setFile, kLinkLine, 3, "10");
    return ok;
}

}  // namespace test::fsy
