// A message table made for one test: the texts are written to a scratch
// message file pair and read through the engine's own loader.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "log_file.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace test {

inline void LoadTestMessages(const TempDir& dir,
                             const std::vector<std::pair<int32_t, std::string>>& texts) {
    std::string content;
    for (const auto& [n, t] : texts) content += std::to_string(n) + ",\"" + t + "\"\r\n";
    platform::WriteFileAtomic(dir.file("TMSG.MSG"), content);
    platform::WriteFileAtomic(dir.file("TMSG.MSH"), "");
    nvx::ProcStore(dir.path() + "/", nvx::ProgramDir);
    nvx::ProcStore("TMSG.", nvx::FilePrefix);
    nvx::MessageText(0);
}

// The engine log's lines, each without its time of day.
inline std::vector<std::string> LogLines(const TempDir& dir) {
    std::vector<std::string> out;
    std::string all = ReadLog(dir);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line.size() > 9 ? line.substr(9) : line);
        at = end + 1;
    }
    return out;
}

}  // namespace test
