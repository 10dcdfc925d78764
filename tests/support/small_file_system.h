// A test's working directory on a small file system of its own, which the
// test fills up and frees at the moments it chooses, so that the engine
// meets a disk that is really full. The body runs in a child process that
// has a mount namespace of its own, where a small memory file system
// (tmpfs) covers the directory with a copy of its files; nothing of it is
// seen outside the child. What the body fails (EXPECT and ASSERT alike) is
// reported in the test, and the files the body leaves are copied back into
// the directory when it ends, so the test can still look at them.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace test {

class SmallFileSystem {
  public:
    explicit SmallFileSystem(std::string dir) : dir_(std::move(dir)) {}

    // Takes every free block: what is written next fails, and an append
    // writes only what fits in the last block of its file.
    void Fill() {
        const std::string filler = dir_ + "/" + kFiller;
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << filler;
        const std::string block(64 * 1024, 'F');
        for (size_t size = block.size(); size > 0; size /= 2) {
            for (;;) {
                const ssize_t w = ::write(fd, block.data(), size);
                if (w < 0 && errno == EINTR) continue;
                if (w < static_cast<ssize_t>(size)) break;
            }
        }
        ::close(fd);
        const int probe =
            ::open((dir_ + "/nvxprobe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(probe, 0);
        EXPECT_EQ(::write(probe, "x", 1), -1) << "the file system still takes a byte";
        ::close(probe);
        ::unlink((dir_ + "/nvxprobe").c_str());
    }

    // Gives the blocks back.
    void Free() { ::unlink((dir_ + "/" + kFiller).c_str()); }

    // The directory made read-only (a read-only view of it mounted over it,
    // which files the engine holds open do not hinder), and writable again.
    void ReadOnly() {
        ASSERT_EQ(::mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, dir_.c_str(), nullptr,
                          MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
                  0)
            << std::strerror(errno);
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
    }
    void Writable() {
        ASSERT_EQ(::umount2(dir_.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
    }

    const std::string& dir() const { return dir_; }

    // The bytes that the last block of a file still has room for: what an
    // append to it writes before a full disk stops it.
    static size_t RoomInLastBlock(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || st.st_blksize <= 0) return 0;
        const size_t block = static_cast<size_t>(st.st_blksize);
        return (block - static_cast<size_t>(st.st_size) % block) % block;
    }

    // Runs body in a child process whose directory dir is covered by a file
    // system of `bytes` bytes holding a copy of its files.
    static void Run(const std::string& dir, size_t bytes,
                    const std::function<void(SmallFileSystem&)>& body) {
        int report[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        const testing::TestResult* result =
            testing::UnitTest::GetInstance()->current_test_info()->result();
        const int before = result->total_part_count();
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            std::string failures;
            const std::string why = Cover(dir, bytes);
            if (!why.empty()) {
                failures =
                    Record(__FILE__, __LINE__, "no small file system over " + dir + ": " + why);
            } else {
                SmallFileSystem fs(dir);
                body(fs);
                fs.Free();
                if (!CopyBack(dir))
                    failures += Record(__FILE__, __LINE__, "the files were not copied back");
                for (int i = before; i < result->total_part_count(); ++i) {
                    const testing::TestPartResult& part = result->GetTestPartResult(i);
                    if (part.failed())
                        failures += Record(part.file_name() ? part.file_name() : "",
                                           part.line_number(), part.message());
                }
            }
            for (size_t done = 0; done < failures.size();) {
                const ssize_t w =
                    ::write(report[1], failures.data() + done, failures.size() - done);
                if (w <= 0) break;
                done += static_cast<size_t>(w);
            }
            ::_exit(0);
        }
        ::close(report[1]);
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t r = ::read(report[0], buffer, sizeof buffer);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            text.append(buffer, static_cast<size_t>(r));
        }
        ::close(report[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the child on the small file system ended with status " << status;
        // Each failure is its file, line and message, each ended by a NUL.
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', from)) {
            parts.push_back(text.substr(from, nul - from));
            from = nul + 1;
        }
        for (size_t i = 0; i + 2 < parts.size(); i += 3)
            ADD_FAILURE_AT(parts[i].c_str(), std::atoi(parts[i + 1].c_str())) << parts[i + 2];
    }

  private:
    static constexpr const char* kFiller = "nvxfill";

    static std::string Record(const std::string& file, int line, const std::string& message) {
        return file + '\0' + std::to_string(line) + '\0' + message + '\0';
    }

    // The directory as it is below the small file system, through a
    // descriptor taken before the mount.
    static int& Below() {
        static int fd = -1;
        return fd;
    }
    static std::string BelowPath() { return "/proc/self/fd/" + std::to_string(Below()); }

    static bool WriteMap(const char* path, const std::string& text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return ok;
    }

    // A mount namespace of the process's own (in a user namespace of its own
    // where the process may not make one otherwise), the small file system
    // mounted over dir, the copy of its files, and the process in it; the
    // reason when that failed.
    static std::string Cover(const std::string& dir, size_t bytes) {
        Below() = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Below() < 0) return "the directory cannot be opened";
        if (::unshare(CLONE_NEWNS) != 0) {
            const std::string uid = std::to_string(::getuid());
            const std::string gid = std::to_string(::getgid());
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return std::string("unshare: ") + std::strerror(errno);
            if (!WriteMap("/proc/self/uid_map", "0 " + uid + " 1") ||
                !WriteMap("/proc/self/setgroups", "deny") ||
                !WriteMap("/proc/self/gid_map", "0 " + gid + " 1"))
                return "the user namespace's maps cannot be written";
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private mounts: ") + std::strerror(errno);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("nvxsmall", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return std::string("tmpfs: ") + std::strerror(errno);
        if (::chdir(dir.c_str()) != 0) return "chdir";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(BelowPath(), ec))
            CopiedIn().push_back({e.path().filename().string(), Stamp(e.path())});
        std::filesystem::copy(BelowPath(), dir, std::filesystem::copy_options::recursive, ec);
        if (ec) return "copy: " + ec.message();
        return std::string();
    }

    // A file's size and time of change, which tell whether someone outside
    // wrote it.
    static std::string Stamp(const std::filesystem::path& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::string();
        return std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec);
    }

    struct Copied {
        std::string name;
        std::string stamp;
    };
    // The files the copy took from below, as they were then.
    static std::vector<Copied>& CopiedIn() {
        static std::vector<Copied> names;
        return names;
    }

    // What the body left goes below in place of what was copied in; what
    // others wrote below meanwhile (a peer's log) stays as they wrote it.
    static bool CopyBack(const std::string& dir) {
        const std::filesystem::path below(BelowPath());
        std::vector<std::string> outside;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(below, ec)) {
            const std::string name = e.path().filename().string();
            bool copied = false;
            for (const Copied& c : CopiedIn())
                if (c.name == name) {
                    copied = true;
                    if (c.stamp != Stamp(e.path())) outside.push_back(name);
                }
            if (!copied) outside.push_back(name);
        }
        auto written = [&](const std::string& name) {
            return std::find(outside.begin(), outside.end(), name) != outside.end();
        };
        for (const Copied& c : CopiedIn())
            if (!written(c.name)) std::filesystem::remove_all(below / c.name, ec);
        if (ec) return false;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename().string();
            if (written(name)) continue;
            std::filesystem::copy(e.path(), below / name, std::filesystem::copy_options::recursive,
                                  ec);
            if (ec) return false;
        }
        return !ec;
    }

    std::string dir_;
};

}  // namespace test
