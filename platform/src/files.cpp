#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/regular_file.h"
#include "platform/small_file.h"

namespace platform {

namespace {

constexpr int kUniqueNameAttempts = 1000;
constexpr const char* kBesideSuffix = ".nvxtmp";

bool Exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

std::optional<std::string> MatchInDir(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

int CreateUniqueBeside(const std::string& path, std::string& name) {
    static std::atomic<unsigned long> made{0};
    const std::string pid = std::to_string(static_cast<long>(::getpid()));
    // The process number and a count of this process's own make the name
    // unique among the programs of one machine; a name that is taken all
    // the same (a directory shared with another machine, a left file) is
    // passed over for the next.
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
        name = path + "." + pid + "-" + std::to_string(made.fetch_add(1) + 1) + kBesideSuffix;
        const int fd = OpenRegularFile(name, O_WRONLY | O_CREAT | O_EXCL);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool SyncDirectoryOf(const std::string& path) {
    const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool synced = ::fsync(dir) == 0;
    ::close(dir);
    return synced;
}

std::optional<std::string> FindFileNoCase(const std::string& path) {
    if (path.empty()) return std::nullopt;
    if (Exists(path)) return path;
    std::string built;
    size_t pos = 0;
    if (path[0] == '/') {
        built = "/";
        pos = 1;
    }
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!part.empty()) {
            std::string dir = built;
            std::string candidate = dir + part;
            if (!Exists(candidate)) {
                auto m = MatchInDir(dir, part);
                if (!m) return std::nullopt;
                candidate = dir + *m;
            }
            built = candidate;
            if (slash != std::string::npos) built += '/';
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return Exists(built) ? std::optional<std::string>(built) : std::nullopt;
}

std::string ResolveNoCase(const std::string& path) {
    auto f = FindFileNoCase(path);
    return f ? *f : path;
}

std::vector<std::string_view> SplitLineViews(const std::string& text) {
    std::vector<std::string_view> lines;
    size_t end = text.find('\x1a');
    if (end == std::string::npos) end = text.size();
    // Each line is found whole: a batch of many records is split in one
    // pass, without growing every line a character at a time.
    size_t at = 0;
    while (at < end) {
        size_t nl = text.find('\n', at);
        const bool last = nl == std::string::npos || nl >= end;
        if (last) nl = end;
        size_t stop = nl;
        if (stop > at && text[stop - 1] == '\r') --stop;
        if (!last || stop > at) lines.emplace_back(text.data() + at, stop - at);
        at = nl + 1;
    }
    return lines;
}

std::vector<std::string> SplitLines(const std::string& text) {
    const std::vector<std::string_view> views = SplitLineViews(text);
    return std::vector<std::string>(views.begin(), views.end());
}

std::optional<std::string> ReadWholeFile(const std::string& path, int* error) {
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        if (error != nullptr) *error = errno;
        return std::nullopt;
    }
    // The file is read straight into the text that is handed back, sized to
    // the file at once: a batch of many megabytes is neither read in growing
    // steps nor copied through a buffer of its own. A file that grows while
    // it is read is read to its end all the same.
    struct stat st {};
    size_t room = 0;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) room = static_cast<size_t>(st.st_size);
    std::string out(room, '\0');
    size_t used = 0;
    bool bad = false;
    for (;;) {
        if (used == out.size()) {
            // Full as the file's size said: one more read finds its end, or
            // the part written since.
            char more[32768];
            const ssize_t n = ::read(fd, more, sizeof more);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                bad = n < 0;
                break;
            }
            out.append(more, static_cast<size_t>(n));
            used = out.size();
            continue;
        }
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            bad = n < 0;
            break;
        }
        used += static_cast<size_t>(n);
    }
    const int readError = errno;
    ::close(fd);
    if (bad) {
        if (error != nullptr) *error = readError;
        return std::nullopt;
    }
    out.resize(used);
    return out;
}

std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
    auto text = ReadWholeFile(path);
    if (!text) return std::nullopt;
    return SplitLines(*text);
}

std::string JoinLines(const std::vector<std::string>& lines, LineEnd end) {
    std::string out;
    const char* le = end == LineEnd::CRLF ? "\r\n" : "\n";
    for (const auto& l : lines) {
        out += l;
        out += le;
    }
    return out;
}

bool WriteFileAtomic(const std::string& path, const std::string& content) {
    return WriteFileAtomicFrom(path, [&](const std::function<bool(std::string_view)>& put) { return put(content); });
}

bool WriteFileAtomicFrom(const std::string& path,
                         const std::function<bool(const std::function<bool(std::string_view)>&)>& fill) {
    // The mode of the file replaced; a link under the name is replaced, not
    // followed, and lends its target's mode to nothing.
    struct stat old {};
    const mode_t mode = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                            ? (old.st_mode & 07777)
                            : kOwnerOnlyFileMode;
    // The file beside has a name of this write's own, made new: two
    // programs (or threads) replacing one file at once each write and
    // rename their own, so neither takes over or removes the other's half
    // written file, and whatever someone put under a name is never written
    // through.
    std::string tmp;
    const int fd = CreateUniqueBeside(path, tmp);
    if (fd < 0) return false;
    // The process's umask may have taken bits away from the old mode.
    ::fchmod(fd, mode);
    const auto put = [fd](std::string_view piece) {
        size_t done = 0;
        while (done < piece.size()) {
            ssize_t w = ::write(fd, piece.data() + done, piece.size() - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += static_cast<size_t>(w);
        }
        return true;
    };
    if (!fill(put)) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename itself is on disk only once the directory is: until then a
    // crash could bring back the old file after the caller was told the new
    // one is written. Once renamed, the new file is the one every program
    // reads: a flush that fails now cannot take that back, and answering
    // "not written" would have a caller undo a change that stands.
    SyncDirectoryOf(path);
    return true;
}

bool RewriteSmallFile(const std::string& path, const std::string& content) {
    if (!content.empty() && content.size() <= kSectorBytes) {
        // Without O_NONBLOCK a pipe of the name would hold the request up;
        // on a regular file it changes nothing.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            struct stat st {};
            bool done = false;
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                static_cast<size_t>(st.st_size) == content.size()) {
                ssize_t w;
                do {
                    w = ::pwrite(fd, content.data(), content.size(), 0);
                } while (w < 0 && errno == EINTR);
                // The size is unchanged, so the data alone makes the file.
                done = w == static_cast<ssize_t>(content.size()) && ::fdatasync(fd) == 0;
            }
            const bool closed = ::close(fd) == 0;
            if (done && closed) return true;
        }
    }
    // A cut or failed write in place is mended here too: the whole content
    // replaces the file.
    return WriteFileAtomic(path, content);
}

bool ReplaceFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace platform
