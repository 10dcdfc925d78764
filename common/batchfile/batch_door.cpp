#include "batchfile/batch_door.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/regular_file.h"

namespace nvx::batchfile {

namespace {

constexpr const char* kBatchLockSuffix = ".LCK";
constexpr const char* kLockedWord = "BATCH LOCKED: ";
constexpr size_t kWritePiece = 1 << 20;

std::atomic<int64_t> gLockWaitMs{kDefaultLockWaitMs};

// The file's last path component, as a refusal names it.
std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SystemReason(int error) { return std::strerror(error); }

std::string Failure(const std::string& path, int error) {
    return NameOf(path) + " " + SystemReason(error);
}

Result Make(Result::Kind kind, std::string why = std::string()) {
    Result r;
    r.kind = kind;
    r.why = std::move(why);
    return r;
}

bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd, data + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

// ---- Batch locks held by this thread ------------------------------------------------

struct HeldBatchLock {
    int fd = -1;
    int depth = 0;
};

std::map<std::string, HeldBatchLock>& ThreadBatchLocks() {
    thread_local std::map<std::string, HeldBatchLock> held;
    return held;
}

// ---- Letters held by this process ---------------------------------------------------

std::mutex gLettersMutex;
std::map<std::string, int>& ProcessLetters() {
    static std::map<std::string, int> held;
    return held;
}

bool EndsWithNoCase(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char a = text[text.size() - n + i];
        const char b = tail[i];
        if ((a >= 'a' && a <= 'z' ? a - 32 : a) != (b >= 'a' && b <= 'z' ? b - 32 : b))
            return false;
    }
    return true;
}

// The letter held for one change through the door, unless this process
// holds it already.
class LetterForChange {
  public:
    explicit LetterForChange(const std::string& batchPath) {
        const std::string stem = LetterStemOf(batchPath);
        if (stem.empty() || ProcessHoldsLetter(stem)) return;
        int error = 0;
        std::string file;
        if (HoldLetterShared(lock_, stem, error, file)) return;
        refused_ = true;
        why_ = std::string(kLockedWord) + NameOf(file) + " " +
               (error != 0 ? SystemReason(error) : std::string("a settlement holds the letter"));
    }
    bool Refused() const { return refused_; }
    const std::string& Why() const { return why_; }

  private:
    LetterLock lock_;
    bool refused_ = false;
    std::string why_;
};

// Both locks of a change, in their order.
struct ChangeLocks {
    explicit ChangeLocks(const std::string& batchPath) : letter(batchPath) {
        if (!letter.Refused()) batch.emplace(batchPath);
    }
    bool Held() const { return !letter.Refused() && batch && batch->Held(); }
    std::string Why() const {
        if (letter.Refused()) return letter.Why();
        return batch ? batch->Why() : std::string();
    }
    LetterForChange letter;
    std::optional<BatchLock> batch;
};

// The lines of a text as views, each without its line end, and where each
// line begins and ends (its line end included).
struct LineSpan {
    size_t begin = 0;  // the first character of the line
    size_t end = 0;    // behind its line end (or the text's end)
    std::string_view text;
};

std::vector<LineSpan> SplitSpans(const std::string& text) {
    std::vector<LineSpan> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t lf = text.find('\n', at);
        const size_t end = lf == std::string::npos ? text.size() : lf + 1;
        size_t stop = lf == std::string::npos ? text.size() : lf;
        if (stop > at && text[stop - 1] == '\r') --stop;
        out.push_back({at, end, std::string_view(text).substr(at, stop - at)});
        at = end;
    }
    return out;
}

}  // namespace

// ---- Lock wait ----------------------------------------------------------------------

int64_t LockWaitMs() { return gLockWaitMs.load(); }

void SetLockWaitMs(int64_t ms) { gLockWaitMs.store(ms > 0 ? ms : kDefaultLockWaitMs); }

// ---- BatchLock ----------------------------------------------------------------------

BatchLock::BatchLock(const std::string& batchPath) : key_(batchPath + kBatchLockSuffix) {
    auto& held = ThreadBatchLocks();
    if (auto it = held.find(key_); it != held.end()) {
        ++it->second.depth;
        held_ = true;
        return;
    }
    const int fd = platform::OpenRegularFile(key_, O_RDWR | O_CREAT);
    if (fd < 0) {
        why_ = std::string(kLockedWord) + NameOf(key_) + " " + SystemReason(errno);
        return;
    }
    // The holder does file work only: a wait past the limit means it is
    // stopped or hung, and the writer refuses rather than hold every till.
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::milliseconds(LockWaitMs());
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd);
            why_ = std::string(kLockedWord) + NameOf(key_) + " " + SystemReason(error);
            return;
        }
        if (Clock::now() >= limit) {
            ::close(fd);
            why_ = std::string(kLockedWord) + NameOf(key_) +
                   " held by another program for more than " + std::to_string(LockWaitMs() / 1000) +
                   " s";
            return;
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    held[key_] = HeldBatchLock{fd, 1};
    held_ = true;
}

BatchLock::~BatchLock() {
    if (!held_) return;
    auto& held = ThreadBatchLocks();
    auto it = held.find(key_);
    if (it == held.end()) return;
    if (--it->second.depth > 0) return;
    ::close(it->second.fd);
    held.erase(it);
}

// ---- LetterLock ---------------------------------------------------------------------

bool LetterLock::Take(const std::string& path, int operation) {
    Release();
    openError_ = 0;
    const int fd = platform::OpenRegularFile(path, O_WRONLY | O_CREAT);
    if (fd < 0) {
        openError_ = errno;
        return false;
    }
    if (::flock(fd, operation | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    std::lock_guard<std::mutex> guard(gLettersMutex);
    ++ProcessLetters()[path_];
    return true;
}

bool LetterLock::Acquire(const std::string& path) { return Take(path, LOCK_EX); }
bool LetterLock::AcquireShared(const std::string& path) { return Take(path, LOCK_SH); }

void LetterLock::Release() {
    if (fd_ < 0) return;
    {
        std::lock_guard<std::mutex> guard(gLettersMutex);
        auto& letters = ProcessLetters();
        if (auto it = letters.find(path_); it != letters.end() && --it->second <= 0)
            letters.erase(it);
    }
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

bool HoldLetterShared(LetterLock& lock, const std::string& stemPath, int& openError,
                      std::string& failedFile) {
    openError = 0;
    failedFile.clear();
    LetterLock waiting;
    const std::string letter = stemPath + kLetterLockSuffix;
    const std::string wait = stemPath + kLetterWaitSuffix;
    if (lock.AcquireShared(letter) && waiting.AcquireShared(wait)) return true;
    const bool letterFailed = !lock.Held();
    openError = letterFailed ? lock.OpenError() : waiting.OpenError();
    failedFile = letterFailed ? letter : wait;
    lock.Release();
    return false;
}

bool ProcessHoldsLetter(const std::string& stemPath) {
    std::lock_guard<std::mutex> guard(gLettersMutex);
    const auto& letters = ProcessLetters();
    return letters.count(stemPath + kLetterLockSuffix) != 0;
}

std::string LetterStemOf(const std::string& batchPath) {
    if (EndsWithNoCase(batchPath, ".000") || EndsWithNoCase(batchPath, ".999"))
        return batchPath.substr(0, batchPath.size() - 4);
    return std::string();
}

// ---- Pieces -------------------------------------------------------------------------

void SyncDirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos
                                ? std::string(".")
                                : (slash == 0 ? std::string("/") : path.substr(0, slash));
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::optional<std::string> ReadBatch(const std::string& path) {
    const int fd = platform::OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (r == 0) break;
        out.append(buffer, static_cast<size_t>(r));
    }
    ::close(fd);
    return out;
}

bool WriteBeside(const std::string& path,
                 const std::function<bool(const std::function<bool(std::string_view)>& put)>& fill,
                 std::string& why) {
    // A name of its own for every writer: two programs that rewrite one
    // batch at once never write into each other's file, and nothing put
    // under a guessed name is written through.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        why = Failure(temp, errno);
        return false;
    }
    ::fchmod(fd, static_cast<mode_t>(platform::kOwnerOnlyFileMode));
    std::string pending;
    bool ok = true;
    int error = 0;
    const auto put = [&](std::string_view piece) {
        if (!ok) return false;
        pending.append(piece);
        if (pending.size() >= kWritePiece) {
            ok = WriteAll(fd, pending.data(), pending.size());
            if (!ok) error = errno;
            pending.clear();
        }
        return ok;
    };
    if (!fill(put)) {
        if (ok) error = ECANCELED;
        ok = false;
    }
    if (ok && !pending.empty()) {
        ok = WriteAll(fd, pending.data(), pending.size());
        if (!ok) error = errno;
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        why = Failure(path, error);
        return false;
    }
    SyncDirectoryOf(path);
    return true;
}

bool WriteBeside(const std::string& path, std::string_view content, std::string& why) {
    return WriteBeside(
        path, [&](const std::function<bool(std::string_view)>& put) { return put(content); }, why);
}

bool MoveOver(const std::string& from, const std::string& to, std::string& why) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        why = Failure(to, errno);
        return false;
    }
    SyncDirectoryOf(to);
    return true;
}

// ---- Changes ------------------------------------------------------------------------

Result Append(const std::string& batchPath, std::string_view text) {
    ChangeLocks locks(batchPath);
    if (!locks.Held()) return Make(Result::Locked, locks.Why());
    const int fd = platform::OpenRegularFile(batchPath, O_RDWR | O_APPEND | O_CREAT);
    if (fd < 0) return Make(Result::Failed, Failure(batchPath, errno));
    // The length before the write: what a failed write leaves behind it (a
    // disk that filled up takes only the first part of a record) is cut off
    // again. A file whose length cannot be told is not written.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return Make(Result::Failed, Failure(batchPath, error));
    }
    std::string out;
    bool closed = false;
    if (st.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
            out = "\r\n";
            closed = true;
        }
    }
    out.append(text);
    bool ok = WriteAll(fd, out.data(), out.size());
    if (ok && ::fsync(fd) != 0) ok = false;
    Result r = Make(Result::Done);
    r.closedCutLine = closed;
    if (!ok) {
        const int error = errno;
        r = Make(Result::Failed, Failure(batchPath, error));
        if (::ftruncate(fd, st.st_size) != 0 || ::fsync(fd) != 0)
            r.why += "; not cut back: " + SystemReason(errno);
    }
    ::close(fd);
    return r;
}

Result Rewrite(const std::string& batchPath, const Change& change) {
    ChangeLocks locks(batchPath);
    if (!locks.Held()) return Make(Result::Locked, locks.Why());
    std::optional<std::string> now = ReadBatch(batchPath);
    if (!now && errno != ENOENT) return Make(Result::Failed, Failure(batchPath, errno));
    std::string next, why;
    switch (change(now, next, why)) {
        case Verdict::Keep:
            return Make(Result::Unchanged);
        case Verdict::Refuse:
            return Make(Result::Moved, why);
        case Verdict::Write:
            break;
    }
    if (!WriteBeside(batchPath, next, why)) return Make(Result::Failed, why);
    return Make(Result::Done);
}

Result ApplyRecordChangesTo(const std::string& text, const std::vector<RecordChange>& changes,
                            std::string& out) {
    out = text;
    for (const RecordChange& c : changes) {
        if (c.was.empty()) continue;
        const std::vector<LineSpan> lines = SplitSpans(out);
        size_t found = 0, at = 0;
        for (size_t i = 0; i + c.was.size() <= lines.size(); ++i) {
            if (lines[i].text != c.was[0]) continue;
            size_t k = 1;
            while (k < c.was.size() && lines[i + k].text == c.was[k]) ++k;
            if (k < c.was.size()) continue;
            // The last line of the record must be whole: a line a crash cut
            // short is no record.
            const LineSpan& last = lines[i + k - 1];
            if (last.end == 0 || out[last.end - 1] != '\n') continue;
            if (++found == 1) at = i;
        }
        // A record that stands twice (the same lines, its key included) is
        // changed where it first stands, as a reader finds it first.
        if (found == 0)
            return Make(Result::Moved,
                        "record no longer as it was found: " + c.was[0].substr(0, 12));
        const size_t from = lines[at].begin;
        const size_t to = lines[at + c.was.size() - 1].end;
        // New lines end as the line they replace ended (a batch's records
        // end in CR LF).
        const bool crlf = to >= 2 && out[to - 2] == '\r';
        std::string replacement;
        for (const std::string& line : c.becomes) replacement += line + (crlf ? "\r\n" : "\n");
        out.replace(from, to - from, replacement);
    }
    return Make(Result::Done);
}

Result ApplyRecordChanges(const std::string& batchPath, const std::vector<RecordChange>& changes) {
    Result applied = Make(Result::Unchanged);
    const Result r = Rewrite(
        batchPath, [&](const std::optional<std::string>& now, std::string& next, std::string& why) {
            if (changes.empty()) return Verdict::Keep;
            if (!now) {
                why = "record no longer as it was found: " + NameOf(batchPath) + " is gone";
                return Verdict::Refuse;
            }
            applied = ApplyRecordChangesTo(*now, changes, next);
            if (!applied.ok()) {
                why = applied.why;
                return Verdict::Refuse;
            }
            return next == *now ? Verdict::Keep : Verdict::Write;
        });
    return r;
}

// ---- A look and an append as one change ----------------------------------------------

Result AppendUnlessThere(const std::string& batchPath, std::string_view text, const Look& look) {
    ChangeLocks locks(batchPath);
    if (!locks.Held()) return Make(Result::Locked, locks.Why());
    const std::optional<std::string> now = ReadBatch(batchPath);
    if (!now && errno != ENOENT) return Make(Result::Failed, Failure(batchPath, errno));
    std::string why;
    switch (look(now, why)) {
        case Verdict::Keep:
            return Make(Result::Unchanged);
        case Verdict::Refuse:
            return Make(Result::Moved, why);
        case Verdict::Write:
            break;
    }
    // The append takes the same locks again: this thread holds them both.
    return Append(batchPath, text);
}

}  // namespace nvx::batchfile
