#include "batchfile/batch_door.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/regular_file.h"

namespace nvx::batchfile {

// Hands a LetterLock the descriptor a wait took its lock on, and takes a
// letter alone (TakeLetterAlone).
class LetterWaiter {
  public:
    static void Adopt(LetterLock& lock, int fd) { lock.Adopt(fd); }
    static LetterRefusal Take(LetterLock& lock, LetterLock* mark, const std::string& stemPath,
                              const LetterWait& how, int& error, std::string& failedFile);
};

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

// The refusal of a wait that ran out: "held by another program for more than
// 10 s" (tenths of a second for a wait shorter than a second).
std::string HeldTooLong() {
    const int64_t ms = LockWaitMs();
    const std::string wait =
        ms % 1000 == 0 ? std::to_string(ms / 1000)
                       : std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100);
    return "held by another program for more than " + wait + " s";
}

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

// ---- Identities -------------------------------------------------------------------

// A file as the system knows it: one file under two spellings of its path
// (a linked or a relative working directory) is one identity.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

bool IdOfDescriptor(int fd, FileId& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// The identity of the regular file under path, the name itself looked at
// (a link under it is no lock file).
bool IdOfName(const std::string& path, FileId& id) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// ---- Waiting for a lock's holders ------------------------------------------------------

// A waiter looks again at least this often: a settlement's mark taken since
// the wait began refuses a waiting transaction within it, and a holder that
// let go of its lock without closing its file is seen.
constexpr int64_t kLookAgainMs = 100;

// The thread's own inotify instance, made once and kept: closing one waits
// for the system to let go of its watches (milliseconds), which a waiter
// must not spend holding the lock it just took. A process made by fork makes
// its own.
class ThreadWatches {
  public:
    ~ThreadWatches() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() {
        if (owner_ != ::getpid()) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            owner_ = ::getpid();
        }
        return fd_;
    }

  private:
    int fd_ = -1;
    pid_t owner_ = 0;
};

ThreadWatches& Watches() {
    thread_local ThreadWatches watches;
    return watches;
}

// Wakes a waiter when a program closes the lock file: a holder lets go of its
// flock when it closes the file, or when its process ends (a kill included).
// The system tells of the close a moment before it lets go of the lock, so a
// waiter that finds the lock still held right after a close looks again
// within microseconds, then at growing intervals up to kLookAgainMs.
// Without a watch (the system gives none) the waiter looks again every
// kLookAgainMs.
class CloseWatch {
  public:
    explicit CloseWatch(const std::string& path) {
        const int fd = Watches().fd();
        if (fd < 0) return;
        Drain();
        wd_ = ::inotify_add_watch(fd, path.c_str(),
                                  IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_ATTRIB | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_DONT_FOLLOW);
        if (wd_ >= 0) fd_ = fd;
        lookUs_ = kLookAgainMs * 1000;
    }
    ~CloseWatch() {
        if (fd_ >= 0) ::inotify_rm_watch(fd_, wd_);
    }
    CloseWatch(const CloseWatch&) = delete;
    CloseWatch& operator=(const CloseWatch&) = delete;
    int fd() const { return fd_; }
    // How long the next wait may block, in microseconds, at most `leftUs`.
    int64_t SliceUs(int64_t leftUs) const { return std::min(leftUs, lookUs_); }
    // Takes in what woke the wait (events of this watch only: the instance
    // is the thread's); a close seen brings the next look close.
    void Drain() {
        bool closed = false;
        const int from = Watches().fd();
        alignas(inotify_event) char events[4096];
        ssize_t n;
        while (from >= 0 && (n = ::read(from, events, sizeof events)) > 0)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (wd_ >= 0 && e->wd == wd_ && !(e->mask & IN_IGNORED)) closed = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        lookUs_ = closed ? kFirstLookUs : std::min(lookUs_ * 2, kLookAgainMs * 1000);
    }

  private:
    static constexpr int64_t kFirstLookUs = 25;
    int fd_ = -1;
    int wd_ = -1;
    int64_t lookUs_ = kLookAgainMs * 1000;
};

// Blocks on real time until fd turns readable or us microseconds pass; fd -1
// pauses.
void BlockRealTime(int fd, int64_t us) {
    if (us <= 0) return;
    if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        return;
    }
    pollfd p{fd, POLLIN, 0};
    const timespec limit{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    ::ppoll(&p, 1, &limit, nullptr);
}

// Counted in microseconds: a wait of whole milliseconds would give up to one
// short of its limit.
int64_t UsUntil(WaitClock::time_point until) {
    return std::chrono::duration_cast<std::chrono::microseconds>(until - WaitClock::now()).count();
}

bool Busy(int error) { return error == EWOULDBLOCK || error == EAGAIN || error == EINTR; }

enum class Waited { Taken, TimedOut, Failed };

// Takes the flock operation on fd (the lock file path), blocked until its
// holders let go or until passes. error: the system's reason of Failed.
Waited WaitForFlock(int fd, const std::string& path, int operation, WaitClock::time_point until,
                    int& error) {
    std::optional<CloseWatch> watch;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return Waited::Taken;
        if (!Busy(errno)) {
            error = errno;
            return Waited::Failed;
        }
        if (!watch) {
            // Watched before it is tried again: a holder that lets go between
            // the try and the wait wakes the wait.
            watch.emplace(path);
            continue;
        }
        const int64_t left = UsUntil(until);
        if (left <= 0) return Waited::TimedOut;
        BlockRealTime(watch->fd(), watch->SliceUs(left));
        watch->Drain();
    }
}

// ---- Batch locks held by the threads of this process -----------------------------

struct HeldBatchLock {
    int fd = -1;
    int depth = 0;
};

// A hold is the thread's that took it, wherever its holder ends.
struct HoldKey {
    std::thread::id thread;
    FileId id;
    bool operator<(const HoldKey& o) const {
        return thread != o.thread ? thread < o.thread : id < o.id;
    }
};

// What a process holds is its own: a process made by fork starts holding
// nothing of what its parent held (its copies of the parent's descriptors
// are no holds of its own), so each list says whose it is and is found
// empty by a child. Asked under its mutex.
template <typename Holds>
Holds& OwnHolds(Holds& holds, pid_t& owner) {
    const pid_t self = ::getpid();
    if (owner != self) {
        holds.clear();
        owner = self;
    }
    return holds;
}

std::mutex gBatchHoldsMutex;
std::map<HoldKey, HeldBatchLock>& BatchHolds() {
    static std::map<HoldKey, HeldBatchLock> held;
    static pid_t owner = 0;
    return OwnHolds(held, owner);
}

// ---- Letters held by this process ---------------------------------------------------

std::mutex gLettersMutex;
std::map<FileId, int>& ProcessLetters() {
    static std::map<FileId, int> held;
    static pid_t owner = 0;
    return OwnHolds(held, owner);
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

// Why a shared hold of a letter was not had.
enum class SharedRefusal { None, Settlement, Busy, Own, NotOpened };

// The letter of stemPath held shared: at once when only transactions hold
// it, after a wait until `until` when file work of another program holds it
// alone, never while a settlement holds it or waits for it (its mark).
SharedRefusal HoldShared(LetterLock& lock, const std::string& stemPath, int& openError,
                         std::string& failedFile, WaitClock::time_point until,
                         const std::function<void()>& waiting = nullptr) {
    openError = 0;
    failedFile.clear();
    lock.Release();
    const std::string letter = stemPath + kLetterLockSuffix;
    const std::string mark = stemPath + kLetterWaitSuffix;
    // A letter this process holds, or a wait under a batch's lock, is never
    // waited for: the holder would be the waiter itself, or a holder of the
    // letter might wait for that batch.
    const bool mayWait = !ProcessHoldsLetter(stemPath) && !ThreadHoldsBatchLock();
    const int fd = platform::OpenRegularFile(letter, O_WRONLY | O_CREAT);
    if (fd < 0) {
        openError = errno;
        failedFile = letter;
        return SharedRefusal::NotOpened;
    }
    const auto refuse = [&](SharedRefusal why, const std::string& file, int error) {
        ::close(fd);
        openError = error;
        failedFile = file;
        return why;
    };
    std::optional<CloseWatch> watch;
    for (;;) {
        const bool shared = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        if (!shared && !Busy(errno)) return refuse(SharedRefusal::NotOpened, letter, errno);
        {
            // The mark, looked at shared: a settlement holds it alone while it
            // waits for the letter and while it holds it.
            // A refusal names the letter a settlement holds, or the mark of
            // one that waits for it.
            LetterLock settlement;
            if (!settlement.AcquireShared(mark)) {
                if (settlement.OpenError() != 0)
                    return refuse(SharedRefusal::NotOpened, mark, settlement.OpenError());
                return refuse(SharedRefusal::Settlement, shared ? mark : letter, 0);
            }
        }
        if (shared) {
            LetterWaiter::Adopt(lock, fd);
            return SharedRefusal::None;
        }
        // Held alone by file work: a rollover, a repair, a close-out.
        if (!mayWait) return refuse(SharedRefusal::Own, letter, 0);
        if (!watch) {
            watch.emplace(letter);
            if (waiting) waiting();
            continue;
        }
        const int64_t left = UsUntil(until);
        if (left <= 0) return refuse(SharedRefusal::Busy, letter, 0);
        BlockRealTime(watch->fd(), watch->SliceUs(left));
        watch->Drain();
    }
}

// The letter held for one change through the door, unless this process
// holds it already.
class LetterForChange {
  public:
    LetterForChange(const std::string& batchPath, WaitClock::time_point until) {
        const std::string stem = LetterStemOf(batchPath);
        if (stem.empty() || ProcessHoldsLetter(stem)) return;
        int error = 0;
        std::string file;
        const SharedRefusal why = HoldShared(lock_, stem, error, file, until);
        if (why == SharedRefusal::None) return;
        refused_ = true;
        why_ = std::string(kLockedWord) + NameOf(file) + " ";
        if (why == SharedRefusal::NotOpened)
            why_ += SystemReason(error);
        else if (why == SharedRefusal::Busy)
            why_ += HeldTooLong();
        else
            why_ += "a settlement holds the letter";
    }
    bool Refused() const { return refused_; }
    const std::string& Why() const { return why_; }

  private:
    LetterLock lock_;
    bool refused_ = false;
    std::string why_;
};

// Both locks of a change, in their order, within one wait.
struct ChangeLocks {
    explicit ChangeLocks(const std::string& batchPath)
        : until(LockWaitEnd()), letter(batchPath, until) {
        if (!letter.Refused()) batch.emplace(batchPath, until);
    }
    bool Held() const { return !letter.Refused() && batch && batch->Held(); }
    std::string Why() const {
        if (letter.Refused()) return letter.Why();
        return batch ? batch->Why() : std::string();
    }
    WaitClock::time_point until;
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

WaitClock::time_point LockWaitEnd() {
    return WaitClock::now() + std::chrono::milliseconds(LockWaitMs());
}

// ---- BatchLock ----------------------------------------------------------------------

BatchLock::BatchLock(const std::string& batchPath) : BatchLock(batchPath, LockWaitEnd()) {}

BatchLock::BatchLock(const std::string& batchPath, WaitClock::time_point until) {
    const std::string key = batchPath + kBatchLockSuffix;
    const int fd = platform::OpenRegularFile(key, O_RDWR | O_CREAT);
    if (fd < 0) {
        why_ = std::string(kLockedWord) + NameOf(key) + " " + SystemReason(errno);
        return;
    }
    FileId id;
    if (!IdOfDescriptor(fd, id)) {
        why_ = std::string(kLockedWord) + NameOf(key) + " " + SystemReason(errno);
        ::close(fd);
        return;
    }
    dev_ = id.dev;
    ino_ = id.ino;
    thread_ = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> guard(gBatchHoldsMutex);
        auto& held = BatchHolds();
        if (auto it = held.find(HoldKey{thread_, id}); it != held.end()) {
            // This thread holds it, perhaps under another spelling of the name.
            ::close(fd);
            ++it->second.depth;
            held_ = true;
            return;
        }
    }
    // The holder does file work only: a wait past the limit means it is
    // stopped or hung, and the writer refuses rather than hold every till.
    int error = 0;
    switch (WaitForFlock(fd, key, LOCK_EX, until, error)) {
        case Waited::Taken: {
            std::lock_guard<std::mutex> guard(gBatchHoldsMutex);
            BatchHolds()[HoldKey{thread_, id}] = HeldBatchLock{fd, 1};
            held_ = true;
            return;
        }
        case Waited::TimedOut:
            why_ = std::string(kLockedWord) + NameOf(key) + " " + HeldTooLong();
            break;
        case Waited::Failed:
            why_ = std::string(kLockedWord) + NameOf(key) + " " + SystemReason(error);
            break;
    }
    ::close(fd);
}

BatchLock::~BatchLock() {
    if (!held_) return;
    std::lock_guard<std::mutex> guard(gBatchHoldsMutex);
    auto& held = BatchHolds();
    auto it = held.find(HoldKey{thread_, FileId{dev_, ino_}});
    if (it == held.end()) return;
    if (--it->second.depth > 0) return;
    ::close(it->second.fd);
    held.erase(it);
}

bool ThreadHoldsBatchLock() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(gBatchHoldsMutex);
    for (const auto& [key, hold] : BatchHolds())
        if (key.thread == self) return true;
    return false;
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
        if (!Busy(errno)) openError_ = errno;
        ::close(fd);
        return false;
    }
    Adopt(fd);
    return true;
}

void LetterLock::Adopt(int fd) {
    Release();
    FileId id;
    IdOfDescriptor(fd, id);
    fd_ = fd;
    dev_ = id.dev;
    ino_ = id.ino;
    owner_ = ::getpid();
    std::lock_guard<std::mutex> guard(gLettersMutex);
    ++ProcessLetters()[id];
}

bool LetterLock::Acquire(const std::string& path) { return Take(path, LOCK_EX); }
bool LetterLock::AcquireShared(const std::string& path) { return Take(path, LOCK_SH); }

void LetterLock::Release() {
    if (fd_ < 0) return;
    {
        std::lock_guard<std::mutex> guard(gLettersMutex);
        auto& letters = ProcessLetters();
        if (auto it = letters.find(FileId{dev_, ino_}); it != letters.end() && --it->second <= 0)
            letters.erase(it);
    }
    // A process made by fork shares its parent's descriptor: it closes its
    // copy and leaves the parent's hold as it is.
    if (owner_ == ::getpid()) ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

bool HoldLetterShared(LetterLock& lock, const std::string& stemPath, int& openError,
                      std::string& failedFile) {
    return HoldLetterShared(lock, stemPath, openError, failedFile, LockWaitEnd());
}

bool HoldLetterShared(LetterLock& lock, const std::string& stemPath, int& openError,
                      std::string& failedFile, WaitClock::time_point until,
                      const std::function<void()>& waiting) {
    return HoldShared(lock, stemPath, openError, failedFile, until, waiting) == SharedRefusal::None;
}

// Takes a letter alone for a settlement or for file work (see the header).
LetterRefusal LetterWaiter::Take(LetterLock& lock, LetterLock* mark, const std::string& stemPath,
                                 const LetterWait& how, int& error, std::string& failedFile) {
    error = 0;
    failedFile.clear();
    lock.Release();
    if (mark) mark->Release();
    const std::string letter = stemPath + kLetterLockSuffix;
    const std::string markPath = stemPath + kLetterWaitSuffix;
    LetterLock ownMark;
    LetterLock& held = mark ? *mark : ownMark;
    const auto refusal = [&](const LetterLock& l, const std::string& file) {
        error = l.OpenError();
        failedFile = file;
        return error != 0 ? LetterRefusal::NotOpened : LetterRefusal::Settlement;
    };
    // A settlement's mark first: another settlement that holds the letter
    // or waits for it holds it too, and is never waited for.
    if (mark && !held.Acquire(markPath)) return refusal(held, markPath);
    const int fd = platform::OpenRegularFile(letter, O_WRONLY | O_CREAT);
    if (fd < 0) {
        error = errno;
        failedFile = letter;
        if (mark) mark->Release();
        return LetterRefusal::NotOpened;
    }
    const auto give = [&](LetterRefusal why, int e) {
        ::close(fd);
        if (mark) mark->Release();
        error = e;
        failedFile = letter;
        return why;
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock.Adopt(fd);
        return LetterRefusal::None;
    }
    if (!Busy(errno)) return give(LetterRefusal::NotOpened, errno);
    // Busy: transactions in flight hold it shared, or file work alone.
    // File work takes the mark for its wait, so that no new transaction
    // keeps the letter from it.
    if (!mark && !held.Acquire(markPath)) {
        ::close(fd);
        return refusal(held, markPath);
    }
    // This process's own hold (another spelling of the name) is no
    // holder that ends while this one waits.
    if (ProcessHoldsLetter(stemPath)) return give(LetterRefusal::Busy, 0);
    if (how.waiting) how.waiting();
    CloseWatch watch(letter);
    // What is left of the wait, in microseconds: on the caller's clock when
    // it gives one (whole milliseconds), else on real time to the microsecond.
    const int64_t from = how.now ? how.now() : 0;
    const WaitClock::time_point until = WaitClock::now() + std::chrono::milliseconds(how.limitMs);
    const auto leftUs = [&]() -> int64_t {
        if (how.now) return (how.limitMs - (how.now() - from)) * 1000;
        return UsUntil(until);
    };
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock.Adopt(fd);
            if (!mark) ownMark.Release();
            return LetterRefusal::None;
        }
        if (!Busy(errno)) return give(LetterRefusal::NotOpened, errno);
        const int64_t left = leftUs();
        if (left <= 0) return give(LetterRefusal::Busy, 0);
        const int64_t sliceUs = watch.SliceUs(left);
        if (how.block)
            how.block(watch.fd(), std::max<int64_t>(1, sliceUs / 1000));
        else
            BlockRealTime(watch.fd(), sliceUs);
        watch.Drain();
    }
}

LetterRefusal TakeLetterAlone(LetterLock& lock, LetterLock* mark, const std::string& stemPath,
                              const LetterWait& how, int& error, std::string& failedFile) {
    return LetterWaiter::Take(lock, mark, stemPath, how, error, failedFile);
}

bool ProcessHoldsLetter(const std::string& stemPath) {
    FileId id;
    if (!IdOfName(stemPath + kLetterLockSuffix, id)) return false;
    std::lock_guard<std::mutex> guard(gLettersMutex);
    return ProcessLetters().count(id) != 0;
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

namespace {

// A file of its own beside path, the user's alone: a name of its own for
// every writer, so two programs that rewrite one batch at once never write
// into each other's file, and nothing put under a guessed name is written
// through (O_EXCL). -1 and why on failure; temp names it otherwise.
int OpenBeside(const std::string& path, std::string& temp, std::string& why) {
    temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        why = Failure(temp, errno);
        return -1;
    }
    ::fchmod(fd, static_cast<mode_t>(platform::kOwnerOnlyFileMode));
    return fd;
}

}  // namespace

bool WriteBeside(const std::string& path,
                 const std::function<bool(const std::function<bool(std::string_view)>& put)>& fill,
                 std::string& why) {
    std::string temp;
    const int fd = OpenBeside(path, temp, why);
    if (fd < 0) return false;
    std::string pending;
    bool ok = true;
    int error = 0;
    const auto put = [&](std::string_view piece) {
        if (!ok) return false;
        // Small pieces are gathered into large writes; a large piece goes
        // to the file as it is, never copied first.
        if (pending.size() + piece.size() < kWritePiece) {
            pending.append(piece);
            return true;
        }
        if (!pending.empty()) {
            ok = WriteAll(fd, pending.data(), pending.size());
            pending.clear();
        }
        if (ok) ok = WriteAll(fd, piece.data(), piece.size());
        if (!ok) error = errno;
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

bool CutBack(const std::string& path, int64_t length, std::string& why) {
    const int fd = platform::OpenRegularFile(path, O_WRONLY);
    if (fd < 0) {
        why = Failure(path, errno);
        return false;
    }
    bool ok = ::ftruncate(fd, static_cast<off_t>(length)) == 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 && ok) ok = false;
    if (!ok) why = Failure(path, error);
    return ok;
}

bool RemoveRegular(const std::string& path, std::string& why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        why = Failure(path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        const platform::Refusal refusal = S_ISLNK(st.st_mode) ? platform::Refusal::SymbolicLink
                                                              : platform::Refusal::NotRegularFile;
        platform::ReportRefusal(path, refusal);
        why = NameOf(path) + " " + platform::RefusalText(refusal);
        return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        why = Failure(path, errno);
        return false;
    }
    return true;
}

// ---- A file of one program's own beside a path --------------------------------------

FileBeside::~FileBeside() { Drop(); }

bool FileBeside::Open(const std::string& path, std::string& why) {
    Drop();
    std::string temp;
    const int fd = OpenBeside(path, temp, why);
    if (fd < 0) return false;
    fd_ = fd;
    name_ = temp;
    why_.clear();
    pending_.clear();
    return true;
}

bool FileBeside::Flush() {
    if (fd_ < 0) return false;
    if (!why_.empty()) return false;
    if (!WriteAll(fd_, pending_.data(), pending_.size())) {
        why_ = Failure(name_, errno);
        pending_.clear();
        return false;
    }
    pending_.clear();
    return true;
}

bool FileBeside::Put(std::string_view text) {
    if (fd_ < 0 || !why_.empty()) return false;
    pending_.append(text);
    return pending_.size() < kWritePiece || Flush();
}

bool FileBeside::Sync(std::string& why) {
    if (fd_ < 0 || !Flush()) {
        why = why_.empty() ? std::string("no file") : why_;
        return false;
    }
    if (::fsync(fd_) != 0) {
        why_ = Failure(name_, errno);
        why = why_;
        return false;
    }
    return true;
}

bool FileBeside::Finish(std::string& why) {
    if (fd_ < 0) {
        why = why_.empty() ? std::string("no file") : why_;
        return false;
    }
    bool ok = Flush();
    if (ok && ::fsync(fd_) != 0) {
        why_ = Failure(name_, errno);
        ok = false;
    }
    if (::close(fd_) != 0 && ok) {
        why_ = Failure(name_, errno);
        ok = false;
    }
    fd_ = -1;
    if (!ok) {
        why = why_;
        ::unlink(name_.c_str());
        name_.clear();
    }
    return ok;
}

void FileBeside::Drop() {
    // A finished file is the caller's (it moves it into place, or a
    // close-out's marker names it): only an unfinished one is removed.
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(name_.c_str());
    }
    fd_ = -1;
    name_.clear();
    pending_.clear();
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

Result MarkRecordAt(const std::string& batchPath, int64_t offset, char mark, const LineLook& look) {
    ChangeLocks locks(batchPath);
    if (!locks.Held()) return Make(Result::Locked, locks.Why());
    const int fd = platform::OpenRegularFile(batchPath, O_RDWR);
    if (fd < 0) return Make(Result::Failed, Failure(batchPath, errno));
    std::optional<std::string> line;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return Make(Result::Failed, Failure(batchPath, error));
    }
    if (offset >= 0 && offset < st.st_size) {
        // Only the bytes of one line, bounded: a record is never longer.
        std::string text(
            static_cast<size_t>(std::min<int64_t>(st.st_size - offset, kLongestMarkedLine + 2)),
            '\0');
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t r = ::pread(fd, text.data() + got, text.size() - got,
                                      static_cast<off_t>(offset) + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        text.resize(got);
        const size_t lf = text.find('\n');
        if (lf != std::string::npos && lf <= kLongestMarkedLine + 1) {
            size_t stop = lf;
            if (stop > 0 && text[stop - 1] == '\r') --stop;
            line = text.substr(0, stop);
        }
    }
    std::string why;
    const MarkedFile file{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    const Verdict verdict = look(line, file, why);
    Result r = Make(Result::Done);
    if (verdict == Verdict::Keep) {
        r = Make(Result::Unchanged);
    } else if (verdict == Verdict::Refuse || !line) {
        r = Make(Result::Moved, why.empty() ? NameOf(batchPath) + ": no record there" : why);
    } else if (::pwrite(fd, &mark, 1, static_cast<off_t>(offset)) != 1 || ::fsync(fd) != 0) {
        r = Make(Result::Failed, Failure(batchPath, errno));
    }
    ::close(fd);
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
