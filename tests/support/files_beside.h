// The files a module writes beside a final name before it puts them in place
// under it: the name, a unique part of their own and ".tmp". A run that
// ended, its file placed or refused, leaves none of them behind.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test {

// The files standing beside path under such names.
inline std::vector<std::string> FilesBeside(const std::string& path) {
    const std::filesystem::path target(path);
    const std::string stem = target.filename().string() + ".";
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(target.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() > stem.size() + 4 && name.compare(0, stem.size(), stem) == 0 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0)
            found.push_back(name);
    }
    return found;
}

// Expects no file under the name (a settlement refused) and none beside it.
inline void ExpectNothingUnderOrBeside(const std::string& path) {
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(FilesBeside(path).empty()) << path;
}

}  // namespace test
