#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/regular_file_stream.h"

namespace platform {

namespace {

RefusalReporter& Reporter() {
    static RefusalReporter reporter = nullptr;
    return reporter;
}

// Set while the reporter runs: a refusal that its own log file meets goes
// to standard error instead of back into the reporter.
thread_local bool tReporting = false;

int Refuse(const std::string& path, Refusal refusal, Refusal* why) {
    if (why) *why = refusal;
    ReportRefusal(path, refusal);
    errno = refusal == Refusal::SymbolicLink ? ELOOP : EPERM;
    return -1;
}

}  // namespace

const char* RefusalText(Refusal why) {
    switch (why) {
        case Refusal::SymbolicLink:
            return "a symbolic link";
        case Refusal::NotRegularFile:
            return "not a regular file";
        case Refusal::None:
            break;
    }
    return "a regular file";
}

namespace {

// A directory is let through to fail as it always did (it can be neither
// read nor written as a file) and leads to no other file; everything else
// that is not a regular file is refused.
bool Openable(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

}  // namespace

Refusal RefusalOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return Refusal::None;
    if (S_ISLNK(st.st_mode)) return Refusal::SymbolicLink;
    return Openable(st.st_mode) ? Refusal::None : Refusal::NotRegularFile;
}

int OpenRegularFile(const std::string& path, int flags, Refusal* why) {
    if (why) *why = Refusal::None;
    // A pipe or device under the name is not even opened: opening some
    // devices does something by itself.
    if (const Refusal before = RefusalOf(path); before != Refusal::None)
        return Refuse(path, before, why);
    // What changed between the look and the open is caught by the open
    // itself: O_NOFOLLOW fails on a link, O_NONBLOCK keeps a pipe from
    // waiting for its other end, and the descriptor is checked below.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          static_cast<mode_t>(kOwnerOnlyFileMode));
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP || err == ENXIO) {
            if (const Refusal after = RefusalOf(path); after != Refusal::None)
                return Refuse(path, after, why);
        }
        errno = err;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    if (!Openable(st.st_mode)) {
        ::close(fd);
        return Refuse(path, Refusal::NotRegularFile, why);
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

std::FILE* OpenRegularStream(const std::string& path, const std::string& how, Refusal* why) {
    if (why) *why = Refusal::None;
    int flags = 0;
    if (how == "rb")
        flags = O_RDONLY;
    else if (how == "wb")
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (how == "ab")
        flags = O_WRONLY | O_CREAT | O_APPEND;
    else if (how == "rb+")
        flags = O_RDWR;
    else if (how == "wb+")
        flags = O_RDWR | O_CREAT | O_TRUNC;
    else if (how == "ab+")
        flags = O_RDWR | O_CREAT | O_APPEND;
    else {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = OpenRegularFile(path, flags, why);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, how.c_str());
    if (!f) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

void KeepOwnerOnly(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return;
    if ((st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
}

namespace detail {

bool RegularFileBuffer::OpenBuffer(const std::string& path, std::ios_base::openmode mode) {
    CloseBuffer();
    using std::ios_base;
    const bool in = (mode & ios_base::in) != 0;
    const bool out = (mode & (ios_base::out | ios_base::app)) != 0;
    int flags = in && out ? O_RDWR : out ? O_WRONLY : O_RDONLY;
    if (mode & ios_base::app)
        flags |= O_CREAT | O_APPEND;
    else if (mode & ios_base::trunc)
        flags |= O_CREAT | O_TRUNC;
    else if (out && !in)
        flags |= O_CREAT | O_TRUNC;  // an output stream alone starts the file empty
    const int fd = OpenRegularFile(path, flags);
    if (fd < 0) return false;
    auto buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, mode, BUFSIZ);
    if (!buffer->is_open()) {
        ::close(fd);
        return false;
    }
    buffer_ = std::move(buffer);
    return true;
}

bool RegularFileBuffer::CloseBuffer() {
    if (!buffer_) return false;
    const bool closed = buffer_->close() != nullptr;
    buffer_.reset();
    return closed;
}

}  // namespace detail

RefusalReporter SetRefusalReporter(RefusalReporter reporter) {
    const RefusalReporter before = Reporter();
    Reporter() = reporter;
    return before;
}

void ReportRefusal(const std::string& path, Refusal why) {
    RefusalReporter reporter = Reporter();
    if (reporter && !tReporting) {
        tReporting = true;
        reporter(path, why);
        tReporting = false;
    } else {
        std::fprintf(stderr, "File refused, %s: %s\n", RefusalText(why), path.c_str());
    }
}

}  // namespace platform
