// Which files of an engine's working directory hold a secret: every file
// the engine wrote there (batches, their archives, logs, the comms trace,
// work files), the shipped data and demonstration files left out. Used by
// the acceptance tests that prove no card number or verification value is
// kept in clear anywhere.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_contents.h"

namespace test {

struct KeptSecret {
    std::string file;
    std::string secret;
};

inline std::vector<KeptSecret> FilesKeeping(const std::string& dir, const std::vector<std::string>& secrets,
                                            const std::vector<std::string>& extraFiles = {}) {
    std::vector<KeptSecret> out;
    std::vector<std::string> files = extraFiles;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        if (std::filesystem::exists(std::filesystem::path(NVX_DATA_DIR) / name) ||
            std::filesystem::exists(std::filesystem::path(NVX_DEMO_DIR) / name))
            continue;
        files.push_back(e.path().string());
    }
    for (const std::string& f : files) {
        if (!std::filesystem::exists(f)) continue;
        const std::string text = ReadFile(f);
        for (const std::string& s : secrets)
            if (text.find(s) != std::string::npos) out.push_back({f, s});
    }
    return out;
}

inline std::string Describe(const std::vector<KeptSecret>& kept) {
    std::string out;
    for (const KeptSecret& k : kept) out += k.file + " keeps " + k.secret + "\n";
    return out;
}

}  // namespace test
