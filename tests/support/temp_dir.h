// A scratch directory that a test works in; the previous working directory
// comes back and the directory goes away when the test ends.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test {

class TempDir {
public:
    // Memory: on a memory file system where the machine has one (/dev/shm),
    // for tests that rewrite large files many times and whose point is
    // what a killed process leaves behind, which the page cache keeps as a
    // disk would; their syncs then cost nothing while the disk is busy.
    enum class Medium { Disk, Memory };

    explicit TempDir(Medium medium = Medium::Disk) {
        std::filesystem::path base = std::filesystem::temp_directory_path();
        if (medium == Medium::Memory && ::access("/dev/shm", W_OK | X_OK) == 0) base = "/dev/shm";
        std::string tmpl = (base / "nvxtest.XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::filesystem::path old_;
};

}  // namespace test
