// The one door through which every change to a batch file passes.
//
// Several programs share a working directory (tills, the window, a file
// station), and each of them appends to, rewrites, rolls over and settles the
// same batch files. Every such change comes through here, in one order:
//
//   1. the letter's lock ("<stem>.SLK"), when the file is a letter's open
//      batch ("<stem>.000") or its twin ("<stem>.999"): held shared for the
//      change unless this process holds the letter already. While a
//      settlement holds the letter or waits for it (its mark, "<stem>.SLW",
//      stands) the change is refused at once; while file work of another
//      program (a rollover, a repair, a close-out) holds it alone the change
//      waits for it, within the wait below;
//   2. the batch's lock ("<batch>.LCK"), waited for within the same bounded
//      wait, then refused ("BATCH LOCKED: <file> <reason>");
//   3. the batch read as it is now, and the caller's change applied to that
//      text (a record named by its lines as they were found, never a copy
//      made earlier);
//   4. the new text written under a unique name beside the batch (O_EXCL),
//      flushed, renamed over the batch, and the directory flushed.
//
// An append writes whole lines with one write on the batch itself, flushed;
// a failed append is cut back, so no half record ever stands in a batch.
//
// Holds are known by the file's identity (device and inode), never by the
// text of its path: one file reached under two spellings (a linked or a
// relative working directory) is one lock, which its holder never waits for.
// A wait blocks until a holder lets go (it closes the lock file, or its
// process ends) or its bound passes; it never polls with sleeps.
//
// README.md beside this file states the whole contract.
//
// Shared by the engine and the window program; free of any toolkit.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nvx::batchfile {

// What became of a change.
struct Result {
    enum Kind {
        Done,       // written and flushed
        Unchanged,  // the change found nothing to do; nothing was written
        Locked,     // the letter or the batch's lock could not be had
        Moved,      // a record the change names is no longer as it was found
        Failed,     // the file system refused (why says what and why)
    };
    Kind kind = Failed;
    std::string why;  // empty for Done and Unchanged
    // An append found the batch's last line cut short (a crash) and ended
    // it first, so that the fragment stays a line of its own.
    bool closedCutLine = false;
    bool ok() const { return kind == Done || kind == Unchanged; }
};

// ---- Locks -------------------------------------------------------------------------

// How long a writer waits for a batch's (or a counter's) lock, and for a
// letter that another program's file work holds, before it refuses. A
// holder does only file work, never a host round trip, so a holder that
// keeps it longer is stopped or hung. One change waits this long at most for
// its letter and its batch together.
inline constexpr int64_t kDefaultLockWaitMs = 10000;
int64_t LockWaitMs();
// Tests shorten the wait; 0 or less restores the default.
void SetLockWaitMs(int64_t ms);

using WaitClock = std::chrono::steady_clock;
// The end of a wait that begins now and lasts LockWaitMs().
WaitClock::time_point LockWaitEnd();

// The batch's lock: an exclusive flock on "<batch>.LCK", which no rename of
// the batch disturbs. Waits until `until` (LockWaitEnd() when not given),
// blocked until the holder lets go. A thread that holds the lock of the file
// already (under any spelling of its name) takes it again (nested holders
// share it, and the last one to end lets go, on whatever thread it ends);
// other threads and processes wait.
class BatchLock {
  public:
    explicit BatchLock(const std::string& batchPath);
    BatchLock(const std::string& batchPath, WaitClock::time_point until);
    ~BatchLock();
    BatchLock(const BatchLock&) = delete;
    BatchLock& operator=(const BatchLock&) = delete;
    bool Held() const { return held_; }
    // Why the lock is not held: "BATCH LOCKED: <file> <reason>".
    const std::string& Why() const { return why_; }

  private:
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::thread::id thread_;
    bool held_ = false;
    std::string why_;
};

// Whether this thread holds the lock of any batch (or counter) now.
bool ThreadHoldsBatchLock();

// A letter's lock, a flock on "<stem>.SLK": shared by whatever changes the
// letter's open batch (a transaction in flight, a record's change, the
// window's edits), alone for a settlement, a start's repair, a rollover and
// a close-out. Acquire and AcquireShared never wait: they fail at once when
// another holder is in the way. The process remembers which letters it
// holds (by the lock file's identity), so that the door does not take a
// letter this process holds already.
class LetterLock {
  public:
    LetterLock() = default;
    ~LetterLock() { Release(); }
    LetterLock(const LetterLock&) = delete;
    LetterLock& operator=(const LetterLock&) = delete;
    bool Acquire(const std::string& path);
    bool AcquireShared(const std::string& path);
    void Release();
    bool Held() const { return fd_ >= 0; }
    // Why the last Acquire or AcquireShared failed when the lock file could
    // not be opened at all (the system's error number); 0 when another
    // holder was in the way.
    int OpenError() const { return openError_; }

  private:
    friend class LetterWaiter;
    bool Take(const std::string& path, int operation);
    // Takes over a descriptor that holds the lock already.
    void Adopt(int fd);
    int fd_ = -1;
    int openError_ = 0;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    pid_t owner_ = 0;
};

// The suffixes of a letter's lock and of its settlement mark: the lock a
// settlement holds alone while it waits for the transactions in flight and
// for as long as it holds the letter (which keeps new transactions out), and
// that file work holds while it waits for transactions in flight.
inline constexpr const char* kLetterLockSuffix = ".SLK";
inline constexpr const char* kLetterWaitSuffix = ".SLW";

// Takes the letter's lock of stemPath shared. Refused at once while a
// settlement holds the letter or waits for it, while this process holds the
// letter's lock elsewhere, or while this thread holds a batch's lock (no
// lock is waited for under a batch's lock); while another program's file
// work holds the letter alone it waits, until `until` (LockWaitEnd() when
// not given). False leaves lock released; openError then says why a lock
// file could not be opened (0: a holder is in the way), and failedFile
// which one.
bool HoldLetterShared(LetterLock& lock, const std::string& stemPath, int& openError,
                      std::string& failedFile);
// waiting, when given, is told once when the wait begins.
bool HoldLetterShared(LetterLock& lock, const std::string& stemPath, int& openError,
                      std::string& failedFile, WaitClock::time_point until,
                      const std::function<void()>& waiting = nullptr);

// How a letter is waited for when it is taken alone: on the caller's clock.
struct LetterWait {
    // The longest wait, in the milliseconds of now().
    int64_t limitMs = kDefaultLockWaitMs;
    // The caller's monotonic milliseconds; empty: the steady clock.
    std::function<int64_t()> now;
    // Blocks until fd turns readable (a holder let go) or ms pass; fd -1
    // asks for a pause of ms. Empty: poll() on real time.
    std::function<void(int fd, int64_t ms)> block;
    // Told once, when the letter is busy and the wait begins.
    std::function<void()> waiting;
};

// Why a letter could not be taken alone.
enum class LetterRefusal {
    None,        // taken
    Settlement,  // another settlement holds the letter or waits for it
    Busy,        // transactions or file work still held it when the wait ended
    NotOpened,   // a lock file could not be opened (error says why)
};

// Takes the letter of stemPath alone. A settlement passes mark: its mark
// ("<stem>.SLW") is taken alone first, without a wait, and stays held in
// mark with the letter, so that every transaction is refused at once while
// the settlement holds the letter. File work passes none: it takes the mark
// only while it waits. Either waits (as `how` says) for the transactions in
// flight and for other file work, never for another settlement. failedFile
// names the lock file of a refusal.
LetterRefusal TakeLetterAlone(LetterLock& lock, LetterLock* mark, const std::string& stemPath,
                              const LetterWait& how, int& error, std::string& failedFile);

// Whether this process holds the letter of stemPath (shared or alone),
// however the path is spelled.
bool ProcessHoldsLetter(const std::string& stemPath);
// The letter stem of a batch path: the path without ".000" or ".999" (any
// case); empty for a file that is no letter's open batch or twin.
std::string LetterStemOf(const std::string& batchPath);

// ---- Changes ------------------------------------------------------------------------

// Appends text (complete lines) to the batch: letter and batch locks as
// above, one write, flushed. A batch whose last line was cut short first
// receives a line end, so the fragment stays a line of its own. On failure
// the batch is cut back to its length before, and why names the file and the
// system's reason.
Result Append(const std::string& batchPath, std::string_view text);

// A whole-file change: given the batch as it is now (nothing when there is
// none), the caller writes the new text into next and says Write, or leaves
// the batch (Keep), or refuses the change (Refuse, with why).
enum class Verdict { Write, Keep, Refuse };
using Change = std::function<Verdict(const std::optional<std::string>& now, std::string& next,
                                     std::string& why)>;
Result Rewrite(const std::string& batchPath, const Change& change);

// One record changed by what it was: the lines it had when it was found
// (without their line ends) are replaced by becomes (empty: the record is
// removed). The lines must stand whole and in a row (where they stand more
// than once, the first is changed); a record that another program changed,
// moved or settled meanwhile is not there, and the whole change is refused
// (Moved) without writing anything.
struct RecordChange {
    std::vector<std::string> was;
    std::vector<std::string> becomes;
};
Result ApplyRecordChanges(const std::string& batchPath, const std::vector<RecordChange>& changes);
// The text of a batch with the changes applied; Moved, with why, when a
// record is not found. For callers that already hold the locks and
// write several files in one order.
Result ApplyRecordChangesTo(const std::string& text, const std::vector<RecordChange>& changes,
                            std::string& out);

// Marks one record where it stands: the byte at offset (the first of the
// record's line) becomes mark, written in place and flushed, never by a
// file written beside: a program reading the file through a descriptor it
// holds open (a transmit run) sees the mark. look is given the record's line
// as it stands now (without its line end; a line that does not fit the
// file, or is longer than kLongestMarkedLine, is none) and says Write (mark
// it), Keep (marked already: Unchanged) or Refuse (another record stands
// there: Moved, with why). The letter and the batch's lock are held from the
// look to the flush. The look is told which file it is (its device and
// inode: a file renamed keeps them, a new file under the name has others).
inline constexpr size_t kLongestMarkedLine = 64 * 1024;
struct MarkedFile {
    uint64_t device = 0;
    uint64_t inode = 0;
};
using LineLook = std::function<Verdict(const std::optional<std::string>& line,
                                       const MarkedFile& file, std::string& why)>;
Result MarkRecordAt(const std::string& batchPath, int64_t offset, char mark, const LineLook& look);

// ---- Pieces for callers that hold the locks already ---------------------------------

// Writes content under a unique name beside path (created with O_EXCL,
// owner-only), flushes it and renames it over path, then flushes the
// directory. fill writes the content piece by piece (a large batch is
// written in large pieces, never a write per line); it returns false to give
// up. False leaves path as it was; why says what failed.
bool WriteBeside(const std::string& path,
                 const std::function<bool(const std::function<bool(std::string_view)>& put)>& fill,
                 std::string& why);
bool WriteBeside(const std::string& path, std::string_view content, std::string& why);
// Renames from over to and flushes the directory; false (why) leaves both.
bool MoveOver(const std::string& from, const std::string& to, std::string& why);
// Flushes the directory that holds path, so that a rename in it is on disk.
void SyncDirectoryOf(const std::string& path);
// Reads the whole file through a no-follow open; nothing when it cannot be
// read (errno says why; ENOENT when there is none).
std::optional<std::string> ReadBatch(const std::string& path);

// Cuts a regular file back to length (what a step that is taken back had
// added to it), through its own no-follow descriptor, flushed; false (why)
// when it cannot be opened, cut or flushed.
bool CutBack(const std::string& path, int64_t length, std::string& why);
// Removes the file under path when it is a regular file (a link or any
// other kind of file under the name is left, and refused); no file is no
// failure.
bool RemoveRegular(const std::string& path, std::string& why);

// A file that one program writes over several steps (a run's results), made
// under a unique name beside path (O_EXCL, owner-only, never through a
// link), every write checked, then flushed and closed by Finish; the caller
// moves it into place (MoveOver) or drops it. Nothing of it is ever written
// to path itself before then.
class FileBeside {
  public:
    FileBeside() = default;
    ~FileBeside();
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;
    // Makes the file; false (why) when it cannot be made.
    bool Open(const std::string& path, std::string& why);
    bool IsOpen() const { return fd_ >= 0; }
    // Written in large pieces; false once a write failed (Why() says so).
    bool Put(std::string_view text);
    // Writes what is pending and flushes it, the file kept open; false (why)
    // when any write since Open failed or the flush did.
    bool Sync(std::string& why);
    // Writes what is pending, flushes and closes; false (why) when any write
    // since Open failed or the flush did, and the file is then removed. A
    // finished file is the caller's: Name() still names it.
    bool Finish(std::string& why);
    // Closes and removes a file not finished; forgets a finished one.
    void Drop();
    // The file's own name (empty before Open and after Drop).
    const std::string& Name() const { return name_; }
    const std::string& Why() const { return why_; }

  private:
    bool Flush();
    int fd_ = -1;
    std::string name_;
    std::string pending_;
    std::string why_;
};

// ---- A look and an append as one change ----------------------------------------------

// Appends text (complete lines) to the batch unless the batch, or what the
// look reads beside it, holds it already: look is given the batch as it is
// now (nothing when there is none) and answers Write (the text is appended as
// Append does), Keep (it is there: Unchanged, nothing written) or Refuse (it
// cannot tell: Moved, with why). The look and the append are one change: the
// letter and the batch's lock are held from the look to the flush, so no
// other writer of the batch comes between "is it there?" and "put it there".
using Look = std::function<Verdict(const std::optional<std::string>& now, std::string& why)>;
Result AppendUnlessThere(const std::string& batchPath, std::string_view text, const Look& look);

}  // namespace nvx::batchfile
