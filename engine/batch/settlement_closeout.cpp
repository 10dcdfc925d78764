// The close-out of a settled (or refused) batch letter as steps that survive
// a crash, the letter's settlement lock, and the settlement request records.
//
// Once the host's answer is judged, the close-out is written as a list of
// steps into a marker beside the batch (stem + ".SCM") and flushed before any
// file moves; after each step the marker records how far it got. Every step
// can run again without harm: a rename whose source is gone was done, an
// append looks whether the file already ends with its text, and the daily
// rollover is put back to where it started when it was cut short. A process
// that finds a marker (at start-up, before it settles the letter or appends
// to it) runs the remaining steps, so that no batch is settled twice and no
// record is lost.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "batch/batch.h"
#include "batch/batch_helpers.h"
#include "batch/report_routines.h"
#include "batch/settlement.h"
#include "batch/settlement_internal.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/program_entries.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/regular_file_stream.h"
#include "platform/socket_wait.h"
#include "setup/setup.h"
#include "txn/batch_append.h"

namespace nvx {

namespace {

namespace fs = std::filesystem;

constexpr const char* kMarkerTag = "NVX CLOSE-OUT";
constexpr int32_t MsgRolloverBackup = 536;
constexpr int32_t MsgLastRequestsFile = 490;
constexpr int32_t kMsgFileError = 131;

CloseOutStepHook gStepHook = nullptr;

std::string Hex(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : s) {
        out += digits[ch >> 4];
        out += digits[ch & 15];
    }
    return out;
}

bool Unhex(const std::string& s, std::string& out) {
    out.clear();
    if (s.size() % 2 != 0) return false;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); i += 2) {
        const int hi = value(s[i]), lo = value(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The length of the regular file under path (the name itself looked at, a
// link under it is no file of the close-out's); -1 when there is none.
int64_t Length(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

std::string ReadAll(const std::string& path) {
    platform::InFile in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether the file ends with text: only its end is read, a settled batch is
// not read again for it.
bool EndsWith(const std::string& path, const std::string& text) {
    const int fd = platform::OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    std::string tail(text.size(), '\0');
    const bool ends =
        ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= text.size() &&
        ::pread(fd, tail.data(), tail.size(), st.st_size - static_cast<off_t>(text.size())) ==
            static_cast<ssize_t>(tail.size()) &&
        tail == text;
    ::close(fd);
    return ends;
}

// The text appended through the batch-file door (a file that ends in the
// middle of a line gets its line ended first), unless the file ends with it.
bool AppendOnce(const std::string& path, const std::string& text) {
    if (EndsWith(path, text)) return true;
    const batchfile::Result r = batchfile::Append(path, text);
    if (!r.ok()) WriteLog("Close-out append failed: " + r.why);
    return r.ok();
}

bool RenameIfThere(const std::string& from, const std::string& to) {
    if (!Exists(from)) return true;
    std::string why;
    if (batchfile::MoveOver(from, to, why)) return true;
    WriteLog("Close-out rename failed: " + from + " " + why);
    return false;
}

// The rollover, put back first when an earlier run of it was cut short: its
// backup is there but the batch is not (the batch was moved aside and the
// new one not yet written), or the archive grew past its recorded length.
bool Rollover(const settle::CloseOutOp& op) {
    const std::string& batch = op.a;
    const std::string& archive = op.b;
    const std::string& backup = op.c;
    if (Exists(backup) && Exists(batch)) return true;  // it ran to its end
    if (Exists(backup)) {
        // What the cut rollover added to the archive is taken back, checked,
        // through the archive's own descriptor: a link under the name is
        // neither followed nor cut. An archive that cannot be taken back
        // keeps the close-out where it is (its records would stand twice).
        std::string why;
        if (op.n < 0) {
            if (!batchfile::RemoveRegular(archive, why)) {
                WriteLog("Close-out archive not taken back: " + why);
                return false;
            }
        } else if (Length(archive) > op.n && !batchfile::CutBack(archive, op.n, why)) {
            WriteLog("Close-out archive not taken back: " + why);
            return false;
        }
        if (!RenameIfThere(backup, batch)) return false;
    }
    // A rollover left for later (its letter busy: the debit letter a
    // settlement closes with its own) keeps the close-out's marker, and the
    // step runs again when the close-out is completed.
    const bool rolled = op.kind == settle::OpKind::SettledRollover
                            ? SettledBatchRollover(batch, op.d, &op.e)
                        : op.d.empty() ? DailyFileRollover(-1, batch)
                                       : SettledBatchRollover(batch, op.d);
    if (!rolled) return false;
    return Exists(batch);
}

bool RunOp(const settle::CloseOutOp& op) {
    switch (op.kind) {
        case settle::OpKind::Rename:
            return RenameIfThere(op.a, op.b);
        case settle::OpKind::Append:
            return AppendOnce(op.a, op.b);
        case settle::OpKind::Remove: {
            std::string why;
            if (batchfile::RemoveRegular(op.a, why)) return true;
            WriteLog("Close-out removal failed: " + why);
            return false;
        }
        case settle::OpKind::Merchant: {
            std::string line = op.b;
            int32_t index = static_cast<int32_t>(op.n);
            RunMerchantOp(line, index, 1);
            return true;
        }
        case settle::OpKind::Rollover:
        case settle::OpKind::SettledRollover:
            return Rollover(op);
        case settle::OpKind::SeqFileD: {
            std::string name = "D", text;
            SeqNumberFile(name, text, 1);
            return true;
        }
    }
    return false;
}

// The marker names its files relative to the working directory: a
// directory moved or restored elsewhere completes its close-out on its own
// files. A full path (a marker written before) counts only where it names a
// file of this working directory; any other makes the marker unreadable.
std::string DataDirPrefix() {
    const std::string probe = settle::DataFile("X");
    return LeftText(probe, TextLength(probe) - 1);
}

// Which values of a step name files.
bool NamesFile(settle::OpKind kind, char value) {
    switch (kind) {
        case settle::OpKind::Rename:
            return value == 'a' || value == 'b';
        case settle::OpKind::Append:
        case settle::OpKind::Remove:
            return value == 'a';
        case settle::OpKind::Rollover:
        case settle::OpKind::SettledRollover:
            return value != 'e';
        default:
            return false;
    }
}

std::string Relative(const std::string& path, const std::string& prefix) {
    return !prefix.empty() && path.compare(0, prefix.size(), prefix) == 0
               ? path.substr(prefix.size())
               : path;
}

// Whether a relative name climbs out of its directory ("..").
bool Climbs(const std::string& name) {
    for (size_t at = 0; at <= name.size();) {
        const size_t slash = name.find('/', at);
        const size_t end = slash == std::string::npos ? name.size() : slash;
        if (name.compare(at, end - at, "..") == 0 && end - at == 2) return true;
        at = end + 1;
    }
    return false;
}

// The path of a file a marker names; false for a name outside this
// working directory.
bool InThisDirectory(std::string& named, const std::string& prefix) {
    if (named.empty()) return true;
    if (named[0] != '/') {
        if (Climbs(named)) return false;
        named = settle::DataFile(named);
        return true;
    }
    return !prefix.empty() && named.compare(0, prefix.size(), prefix) == 0 &&
           !Climbs(named.substr(prefix.size()));
}

std::string MarkerText(size_t done, const std::vector<settle::CloseOutOp>& ops) {
    const std::string prefix = DataDirPrefix();
    std::string text = std::string(kMarkerTag) + "\n" + std::to_string(done) + "\n";
    for (const auto& op : ops) {
        auto file = [&](const std::string& v, char which) {
            return Hex(NamesFile(op.kind, which) ? Relative(v, prefix) : v);
        };
        text += std::string(1, static_cast<char>(op.kind)) + "\t" + file(op.a, 'a') + "\t" +
                file(op.b, 'b') + "\t" + file(op.c, 'c') + "\t" + std::to_string(op.n) + "\t" +
                file(op.d, 'd');
        // Only the step that carries a text of its own has a seventh value.
        if (op.kind == settle::OpKind::SettledRollover) text += "\t" + Hex(op.e);
        text += "\n";
    }
    return text;
}

bool ParseMarker(const std::string& text, size_t& done, std::vector<settle::CloseOutOp>& ops) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kMarkerTag) return false;
    if (!std::getline(in, line) || line.empty() || line.size() > 6) return false;
    for (char ch : line)
        if (ch < '0' || ch > '9') return false;
    done = static_cast<size_t>(std::stoul(line));
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> parts;
        size_t at = 0;
        while (true) {
            const size_t tab = line.find('\t', at);
            parts.push_back(
                line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        // A marker written before a step carried the split's file has five
        // parts; the settled batch's rollover with its day's totals, seven.
        if (parts.size() < 5 || parts.size() > 7 || parts[0].size() != 1) return false;
        settle::CloseOutOp op;
        const char k = parts[0][0];
        if (std::string("RADMOQS").find(k) == std::string::npos) return false;
        op.kind = static_cast<settle::OpKind>(k);
        if ((parts.size() == 7) != (op.kind == settle::OpKind::SettledRollover)) return false;
        if (!Unhex(parts[1], op.a) || !Unhex(parts[2], op.b) || !Unhex(parts[3], op.c) ||
            (parts.size() >= 6 && !Unhex(parts[5], op.d)) ||
            (parts.size() == 7 && !Unhex(parts[6], op.e)))
            return false;
        char* end = nullptr;
        op.n = std::strtoll(parts[4].c_str(), &end, 10);
        if (!end || *end != '\0') return false;
        const std::string prefix = DataDirPrefix();
        for (auto [value, which] :
             {std::pair{&op.a, 'a'}, {&op.b, 'b'}, {&op.c, 'c'}, {&op.d, 'd'}})
            if (NamesFile(op.kind, which) && !InThisDirectory(*value, prefix)) return false;
        ops.push_back(op);
    }
    return done <= ops.size();
}

// Runs the steps from done on; the marker follows each one.
bool RunFrom(const std::string& marker, const std::string& batchPath, size_t done,
             const std::vector<settle::CloseOutOp>& ops) {
    // One wait for the batch's lock: a close-out whose batch another program
    // keeps (stopped, or hung) is left, its marker standing, for the next
    // request; its steps do not each wait again.
    BatchFileLock batchLock(batchPath);
    if (!batchLock.Held()) {
        WriteLog("Close-out left for later: " + batchLock.Why());
        return false;
    }
    for (size_t i = done; i < ops.size(); ++i) {
        if (!RunOp(ops[i])) {
            WriteLog("Close-out step " + std::to_string(i + 1) + " failed: " + marker);
            return false;
        }
        if (i + 1 < ops.size() && !settle::WriteDurable(marker, MarkerText(i + 1, ops))) {
            WriteLog("Close-out marker not written: " + marker);
            return false;
        }
        if (gStepHook) gStepHook(static_cast<int32_t>(i + 1));
    }
    std::string why;
    if (batchfile::RemoveRegular(marker, why)) return true;
    WriteLog("Close-out marker not removed: " + why);
    return false;
}

}  // namespace

namespace settle {

// Writes a whole file under a temporary name, flushes it to the disk and
// renames it into place, then flushes the directory.
bool WriteDurable(const std::string& path, const std::string& content) {
    std::string why;
    if (batchfile::WriteBeside(path, content, why)) return true;
    WriteLog("Not written: " + why);
    return false;
}

std::string DataFile(const std::string& name) {
    std::string path = name;
    ResolveDataPath(path, 0, kBaseDataDir);
    return NativeFileName(path);
}

std::string MarkerPath(const std::string& stemPath) { return stemPath + ".SCM"; }

CloseOutOp RolloverOp(const std::string& batchPath, const std::string& staysOpen) {
    CloseOutOp op;
    op.kind = OpKind::Rollover;
    op.a = batchPath;
    op.d = staysOpen;
    const std::string base = LeftText(batchPath, TextLength(batchPath) - 3);
    op.b = LeftText(base, TextLength(base) - 1) + "." + MidText(DateWithSlash(TodayDate()), 2, 3);
    op.c = base + MessageText(MsgRolloverBackup);
    op.n = Length(op.b);
    return op;
}

CloseOutOp SettledRolloverOp(const std::string& batchPath, const std::string& staysOpen,
                             const std::string& dayTotals) {
    CloseOutOp op = RolloverOp(batchPath, staysOpen);
    op.kind = OpKind::SettledRollover;
    op.e = dayTotals;
    return op;
}

bool RunCloseOut(const std::string& stemPath, const std::string& batchPath,
                 const std::vector<CloseOutOp>& ops) {
    const std::string marker = MarkerPath(stemPath);
    if (!WriteDurable(marker, MarkerText(0, ops))) {
        WriteLog("Close-out marker not written: " + marker);
        return false;
    }
    return RunFrom(marker, batchPath, 0, ops);
}

}  // namespace settle

void SetCloseOutStepHook(CloseOutStepHook hook) { gStepHook = hook; }

bool CompletePendingCloseOut(const std::string& stemPath, bool takeLock) {
    // A twin merge cut short is ended first: the letter is then settled or
    // appended to with every record it took.
    CompleteTwinMerge(NativeFileName(stemPath + ".000"));
    const std::string marker = settle::MarkerPath(stemPath);
    if (!Exists(marker)) return true;
    LetterLock lock;
    if (takeLock && !lock.Acquire(stemPath + ".SLK")) return false;
    if (!Exists(marker)) return true;
    size_t done = 0;
    std::vector<settle::CloseOutOp> ops;
    if (!ParseMarker(ReadAll(marker), done, ops)) {
        // A marker that cannot be read keeps the letter from being settled
        // again until somebody looks at it.
        WriteLog("Close-out marker damaged: " + marker);
        return false;
    }
    WriteLog("Completing the close-out of " + stemPath + " from step " + std::to_string(done + 1));
    // It runs on the way of another request (a sale that meets the marker, a
    // start, a settlement): its rollover walks the batch through the slots,
    // and that request goes on with its own slots as they were.
    const std::vector<std::string> served = SlotSnapshot();
    const bool completed = RunFrom(marker, stemPath + ".000", done, ops);
    RestoreSlots(served);
    return completed;
}

void CompletePendingCloseOuts() {
    const std::string letters = ProcFetch(MerchantLetters);
    const std::string base = ProcFetch(BatchBase);
    if (base.empty()) return;
    for (char letter : letters) {
        if (letter == ' ') continue;
        CompletePendingCloseOut(settle::DataFile(base + letter), true);
    }
}

// ---- The letter's lock ------------------------------------------------------------

namespace {

// A settlement that waits for the transactions in flight on its letter holds
// this second lock meanwhile (the stem + ".SLW"): a transaction that finds
// it held is refused as if the settlement held the letter already, so the
// transactions in flight come to an end and no new ones keep the letter from
// it. A shared lock alone would let new ones in while the settlement waits.
constexpr const char* kWaitingSuffix = batchfile::kLetterWaitSuffix;
constexpr const char* kLetterLockSuffix = batchfile::kLetterLockSuffix;
constexpr const char* kWaitingText = "WAITING FOR TRANSACTIONS IN PROGRESS";
constexpr const char* kFileWorkText = "WAITING FOR THE BATCH FILE";
constexpr int64_t kLeastWaitMs = 10000;
// A transaction in flight ends within its request, a repeat of it and a
// reversal, each allowed the host's time-out.
constexpr int64_t kHostTimeoutsWaited = 3;

struct ExchangeHold {
    LetterLock lock;
    void reset() { lock.Release(); }
};

ExchangeHold& Hold() {
    static ExchangeHold hold;
    return hold;
}

// Why the last probe of a transaction could not open the letter's lock.
std::string& LastLockFailure() {
    static std::string failure;
    return failure;
}

void ResetExchangeHold() {
    Hold().reset();
    LastLockFailure().clear();
}
NVX_REGISTER_RESET(ResetExchangeHold);

const bool kReleasedAtRequestEnd [[maybe_unused]] =
    (RegisterRequestEnd(&ReleaseExchangeLetter), true);

std::string StemOf(const std::string& lockPath) {
    return LeftText(lockPath, TextLength(lockPath) - TextLength(kLetterLockSuffix));
}

// The letter's lock at path held shared, unless a settlement holds the
// letter or waits for it. A lock file that cannot be opened at all (a
// read-only directory) is no settlement: what failed is kept for the answer,
// the file named as the caller named it (name).
bool HoldShared(LetterLock& lock, const std::string& path, const std::string& name) {
    LastLockFailure().clear();
    int error = 0;
    std::string failed;
    // File work of another program on the letter (a start's rollover, a
    // close-out) is waited for, and the clerk reads why the till waits.
    const auto waiting = [] { ShowStatus(kFileWorkText, 0, 0, 0); };
    if (batchfile::HoldLetterShared(lock, StemOf(path), error, failed, batchfile::LockWaitEnd(),
                                    waiting))
        return true;
    if (error != 0)
        LastLockFailure() = RightText(failed == path ? name : StemOf(name) + kWaitingSuffix, 20) +
                            " " + MessageText(kMsgFileError) + ": " + std::strerror(error);
    return false;
}

}  // namespace

bool HoldLetterForExchange(const std::string& path) {
    std::string resolved = path;
    ResolveDataPath(resolved, 0, kBaseDataDir);
    resolved = NativeFileName(resolved);
    const std::string stem = StemOf(resolved);
    LetterLock& lock = Hold().lock;
    lock.Release();
    if (!HoldShared(lock, resolved, path)) return false;
    if (Exists(settle::MarkerPath(stem))) {
        // A close-out is completed with the letter held alone; the shared
        // hold is taken again afterwards, unless a settlement came first.
        lock.Release();
        {
            LetterLock alone;
            if (!alone.Acquire(resolved) || !CompletePendingCloseOut(stem, false)) return false;
        }
        if (!HoldShared(lock, resolved, path)) return false;
    }
    // With no marker left this ends a twin merge that a crash cut short.
    if (!CompletePendingCloseOut(stem, false)) {
        lock.Release();
        return false;
    }
    return true;
}

void ReleaseExchangeLetter() { Hold().lock.Release(); }

bool AcquireLetterForSettlement(LetterLock& lock, const std::string& stemPath, LetterLock* mark) {
    // This process runs one request at a time: its own transaction is done
    // when it settles.
    ReleaseExchangeLetter();
    const std::string path = stemPath + kLetterLockSuffix;
    const int64_t hostTimeoutMs = platform::TicksToMs(ProcFetchNum(HostTimeout));
    const int64_t limitMs = std::max(kLeastWaitMs, kHostTimeoutsWaited * hostTimeoutMs);
    platform::Clock& clock = platform::GetClock();
    batchfile::LetterWait how;
    how.limitMs = limitMs;
    how.now = [&clock] { return clock.MonotonicMs(); };
    // The wait blocks until a holder lets go, as the engine's clock waits
    // on a descriptor.
    how.block = [&clock](int fd, int64_t ms) {
        if (fd >= 0)
            platform::WaitReadable(fd, ms);
        else
            clock.SleepMs(ms);
    };
    how.waiting = [&path] {
        WriteLog("Settlement waits for the transactions in progress: " + path);
        ShowStatus(kWaitingText, 0, 0, 0);
    };
    int error = 0;
    std::string failed;
    switch (batchfile::TakeLetterAlone(lock, mark, stemPath, how, error, failed)) {
        case batchfile::LetterRefusal::None:
            return true;
        case batchfile::LetterRefusal::Settlement:
            WriteLog("Letter lock refused, another settlement holds it or waits for it: " + failed);
            return false;
        case batchfile::LetterRefusal::Busy:
            WriteLog("Letter lock refused, transactions still in progress after " +
                     std::to_string(limitMs / 1000) + " s: " + path);
            return false;
        case batchfile::LetterRefusal::NotOpened:
            WriteLog("Letter lock not opened: " + failed + " " + std::strerror(error));
            return false;
    }
    return false;
}

LetterAlone::LetterAlone(const std::string& stemPath) {
    // A shared hold of this process's own last transaction is no reason to
    // wait: it ended with its request.
    ReleaseExchangeLetter();
    held_ = batchfile::ProcessHoldsLetter(stemPath) || AcquireLetterForSettlement(lock_, stemPath);
}

std::string LetterLockFailure() { return LastLockFailure(); }

// ---- Settlement request records -----------------------------------------------------

void WriteSettleRequest(int32_t k) {
    const std::string kept = ProcFetch(RequestField0);
    const int32_t schedule = ProcFetchNum(ScheduleOption);
    if ((k == 0 || schedule < 0) && kept.find('~') == std::string::npos) {
        const std::string setupFile = RightText(ProcFetch(CurrentSetFile), 12);
        ProcStore(kept + "~" + MidText(setupFile, 5, 4) + "~", RequestField0);
    }
    int32_t message = 0;
    if (k != 0)
        message = MsgSettlementRequests;
    else if (schedule == 1 || schedule == -2)
        message = MsgLastRequestsFile;
    if (message != 0) {
        int32_t flag = 0;
        AppendBatchRecord(std::to_string(-message), flag);
    }
    ProcStore(kept, RequestField0);
}

}  // namespace nvx
