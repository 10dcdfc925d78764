#include "hosts/iso8583_gh/kept_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "batchfile/batch_door.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/regular_file.h"

namespace nvx::gh {

namespace {

inline constexpr const char* kReversalSuffix = "REV";
inline constexpr const char* kOfflineSuffix = "OFF";
inline constexpr const char* kClaimSuffix = ".CLM";
// A copy handed to the module: its status value begins with this mark.
inline constexpr const char* kLeftMark = "<L>";
constexpr size_t kMainValues = static_cast<size_t>(kBatchMainValues);
constexpr size_t kExtensionValues = static_cast<size_t>(kBatchExtensionValues);
constexpr size_t kStatusValue = kMainValues + 3;
constexpr size_t kReceiptValue = kMainValues + 4;
// The key a batch record keeps in its receipt value, where a copy keeps its
// link.
constexpr size_t kKeyWidth = 7;
// Claims are locks on single bytes of the claim file, one byte for a name.
constexpr off_t kClaimBase = off_t{1} << 20;
constexpr uint64_t kClaimSpan = uint64_t{1} << 40;

struct ClaimState {
    int fd = -1;
    std::string path;
    std::set<std::string> held;
    void reset() {
        if (fd >= 0) ::close(fd);
        *this = ClaimState();
    }
};

ClaimState& Claims() {
    static ClaimState state;
    return state;
}

void ResetClaims() { Claims().reset(); }
NVX_REGISTER_RESET(ResetClaims);

uint64_t Fnv64(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool LockByte(int fd, const std::string& name, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kClaimBase + static_cast<off_t>(Fnv64(name) % kClaimSpan);
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

int ClaimFd() {
    ClaimState& st = Claims();
    const std::string path = ReversalFilePath() + kClaimSuffix;
    if (st.fd >= 0 && st.path == path) return st.fd;
    // Another working directory: the claims of the last one end with it.
    st.reset();
    st.path = path;
    st.fd = platform::OpenRegularFile(path, O_RDWR | O_CREAT);
    if (st.fd < 0) WriteLog("Claim file not opened: " + path + " " + std::strerror(errno));
    return st.fd;
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The lines of a text without their line ends (LF or CR LF).
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        if (end > at && text[end - 1] == '\r') --end;
        out.push_back(text.substr(at, end - at));
        at = next;
    }
    return out;
}

std::string ReceiptMarker() { return "<" + MessageText(MsgReceiptMarker) + ">"; }

// The link a copy keeps in the key of its receipt value.
std::string LinkOf(const BatchValues& values) {
    const std::string& receipt = values[kReceiptValue];
    const std::string marker = ReceiptMarker();
    if (receipt.compare(0, marker.size(), marker) != 0) return std::string();
    return TrimRightText(receipt.substr(marker.size(), kKeyWidth));
}

void SetLink(BatchValues& values, const std::string& link) {
    std::string key = link;
    key.resize(kKeyWidth, ' ');
    std::string& receipt = values[kReceiptValue];
    const std::string marker = ReceiptMarker();
    const std::string rest = receipt.compare(0, marker.size(), marker) == 0 &&
                                     receipt.size() >= marker.size() + kKeyWidth
                                 ? receipt.substr(marker.size() + kKeyWidth)
                                 : std::string();
    receipt = marker + key + rest;
}

std::vector<std::string> LinesOf(const BatchValues& values) {
    const BatchValues main(values.begin(), values.begin() + static_cast<long>(kMainValues));
    const BatchValues extension(values.begin() + static_cast<long>(kMainValues), values.end());
    return {JoinBatchValues(main), JoinBatchValues(extension)};
}

// The copies of the reversal file's text, in order; lines that make no
// whole copy are passed over.
std::vector<RequestCopy> ParseCopies(const std::string& text) {
    std::vector<RequestCopy> out;
    const std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        BatchValues main, extension;
        if (!ParseBatchLine(lines[i], main) || main.size() != kMainValues ||
            !ParseBatchLine(lines[i + 1], extension) || extension.size() != kExtensionValues)
            continue;
        RequestCopy c;
        c.lines = {lines[i], lines[i + 1]};
        c.values = main;
        c.values.insert(c.values.end(), extension.begin(), extension.end());
        c.link = LinkOf(c.values);
        c.left = c.values[kStatusValue].compare(0, std::strlen(kLeftMark), kLeftMark) == 0;
        out.push_back(std::move(c));
        ++i;
    }
    return out;
}

// The text without the first occurrence of each record (its lines in a
// row), each record replaced by its counterpart in becomes when that is not
// empty; records not found are passed over. changed says whether any was.
std::string ChangeRecords(const std::string& text,
                          const std::vector<std::vector<std::string>>& records,
                          const std::vector<std::vector<std::string>>& becomes, bool& changed) {
    struct Line {
        std::string bare;  // without its line end
        std::string whole;
        bool gone = false;
        std::string before;  // text put in its place
    };
    std::vector<Line> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t lf = text.find('\n', at);
        const size_t next = lf == std::string::npos ? text.size() : lf + 1;
        size_t end = lf == std::string::npos ? text.size() : lf;
        if (end > at && text[end - 1] == '\r') --end;
        lines.push_back({text.substr(at, end - at), text.substr(at, next - at), false, {}});
        at = next;
    }
    changed = false;
    for (size_t r = 0; r < records.size(); ++r) {
        const std::vector<std::string>& record = records[r];
        if (record.empty()) continue;
        for (size_t i = 0; i + record.size() <= lines.size(); ++i) {
            bool match = true;
            for (size_t k = 0; k < record.size() && match; ++k)
                match = !lines[i + k].gone && lines[i + k].bare == record[k];
            if (!match) continue;
            for (size_t k = 0; k < record.size(); ++k) lines[i + k].gone = true;
            if (r < becomes.size())
                for (const std::string& l : becomes[r]) lines[i].before += l + "\r\n";
            changed = true;
            break;
        }
    }
    std::string out;
    for (const Line& l : lines) {
        out += l.before;
        if (!l.gone) out += l.whole;
    }
    return out;
}

// Changes records of the file at path through the batch door, under its
// lock, keeping everything else as it stands.
batchfile::Result ChangeFileRecords(const std::string& path,
                                    const std::vector<std::vector<std::string>>& records,
                                    const std::vector<std::vector<std::string>>& becomes) {
    return batchfile::Rewrite(
        path, [&](const std::optional<std::string>& now, std::string& next, std::string& why) {
            if (!FileMayBeUsed(path, why)) return batchfile::Verdict::Refuse;
            if (!now) return batchfile::Verdict::Keep;
            bool changed = false;
            next = ChangeRecords(*now, records, becomes, changed);
            return changed ? batchfile::Verdict::Write : batchfile::Verdict::Keep;
        });
}

// The reversal file's copies, read under its lock (held by the caller);
// nothing, with why, when it cannot be read.
std::optional<std::vector<RequestCopy>> ReadCopies(const std::string& path, std::string& why) {
    if (!FileMayBeUsed(path, why)) return std::nullopt;
    errno = 0;
    const std::optional<std::string> text = batchfile::ReadBatch(path);
    if (!text) {
        if (errno == ENOENT) return std::vector<RequestCopy>();
        why = NameOf(path) + " " + std::strerror(errno);
        return std::nullopt;
    }
    return ParseCopies(*text);
}

// The links of the messages the journal holds open that a module's copy
// undoes; nothing when the journal cannot be read.
std::optional<std::set<std::string>> OpenLinks() {
    std::vector<journal::Entry> open;
    std::string why;
    if (!journal::ReadOpenRecords(open, why)) {
        WriteLog("Reversal copies kept, the journal not read: " + why);
        return std::nullopt;
    }
    std::set<std::string> links;
    for (const journal::Entry& e : open)
        if (e.road == journal::Road::ModuleFile) links.insert(CopyLink(e.letter, e.trace));
    return links;
}

}  // namespace

// ---- Claims -------------------------------------------------------------------------

bool Claim(const std::string& name) {
    ClaimState& st = Claims();
    const int fd = ClaimFd();
    if (fd < 0) return false;
    if (st.held.count(name) != 0) return true;
    if (!LockByte(fd, name, F_WRLCK)) return false;
    st.held.insert(name);
    return true;
}

void Release(const std::string& name) {
    ClaimState& st = Claims();
    if (st.held.erase(name) == 0 || st.fd < 0) return;
    LockByte(st.fd, name, F_UNLCK);
}

bool HoldsClaim(const std::string& name) { return Claims().held.count(name) != 0; }

void ReleaseClaims() {
    ClaimState& st = Claims();
    for (const std::string& name : std::set<std::string>(st.held)) Release(name);
}

// ---- The files ------------------------------------------------------------------------

std::string ReversalFilePath() { return BatchDataPath(ProcFetch(FilePrefix) + kReversalSuffix); }
std::string OfflineFilePath() { return BatchDataPath(ProcFetch(FilePrefix) + kOfflineSuffix); }

bool FileMayBeUsed(const std::string& path, std::string& why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        why = NameOf(path) + " " + std::strerror(errno);
        return false;
    }
    const char* refusal = nullptr;
    if (!S_ISREG(st.st_mode))
        refusal = S_ISLNK(st.st_mode) ? "is a symbolic link" : "is not a plain file";
    else if (st.st_uid != ::geteuid())
        refusal = "belongs to another user";
    else if ((st.st_mode & 022) != 0)
        refusal = "may be written by other users";
    else if (st.st_nlink != 1)
        refusal = "has more than one link";
    if (refusal == nullptr) return true;
    why = NameOf(path) + " " + refusal;
    WriteLog("File refused: " + path + " " + refusal);
    return false;
}

// ---- Copies of requests -----------------------------------------------------------------

BatchValues RequestValuesOf(const RequestCopy& copy) {
    BatchValues values = copy.values;
    std::string& status = values[kStatusValue];
    if (status.compare(0, std::strlen(kLeftMark), kLeftMark) == 0)
        status.erase(0, std::strlen(kLeftMark));
    return values;
}

std::string CopyLink(const std::string& letter, const std::string& trace) { return letter + trace; }

bool KeepRequestCopy(const std::string& record, const std::string& link, RequestCopy& kept,
                     std::string& why) {
    const std::string path = ReversalFilePath();
    if (link.size() > kKeyWidth) {
        why = NameOf(path) + " no key for trace " + link;
        return false;
    }
    const std::vector<RequestCopy> parsed = ParseCopies(record);
    if (parsed.size() != 1) {
        why = NameOf(path) + " no copy of the request";
        return false;
    }
    if (!Claim(link)) {
        why = NameOf(path) + kClaimSuffix + " claim not taken";
        return false;
    }
    if (!FileMayBeUsed(path, why)) {
        Release(link);
        return false;
    }
    const batchfile::Result r = batchfile::Append(path, record);
    if (r.closedCutLine) WriteLog("Cut line closed:" + path);
    if (!r.ok()) {
        why = r.why;
        Release(link);
        return false;
    }
    kept = parsed.front();
    return true;
}

std::optional<RequestCopy> TakeLeftCopy(const std::string& newLink) {
    const std::string path = ReversalFilePath();
    // Nothing was ever kept here: the usual case, no lock taken.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
    const std::optional<std::set<std::string>> open = OpenLinks();
    batchfile::BatchLock lock(path);
    if (!lock.Held()) {
        WriteLog("Reversal file not read: " + lock.Why());
        return std::nullopt;
    }
    std::string why;
    const std::optional<std::vector<RequestCopy>> copies = ReadCopies(path, why);
    if (!copies) {
        WriteLog("Reversal file not read: " + why);
        return std::nullopt;
    }
    std::optional<RequestCopy> taken;
    std::vector<std::vector<std::string>> gone, becomes;
    std::vector<std::string> claimedHere, dropped;
    for (const RequestCopy& c : *copies) {
        const bool heldBefore = HoldsClaim(c.link);
        // Another program's request in flight, or a copy it reverses.
        if (!Claim(c.link)) continue;
        if (!heldBefore) claimedHere.push_back(c.link);
        // The message that reverses it is claimed before the copy names it:
        // no other program takes the copy up under its new name.
        if (c.left && !taken && Claim(newLink)) {
            taken = c;
            continue;
        }
        // The journal still decides what becomes of its message (or cannot
        // be read, and might).
        if (c.left || !open || open->count(c.link) != 0) continue;
        // Its result is stored, or its message never left: nothing to undo.
        WriteLog("Reversal copy dropped, its message decided: " + c.link);
        gone.push_back(c.lines);
        becomes.emplace_back();
        dropped.push_back(c.link);
    }
    if (taken) {
        RequestCopy relinked = *taken;
        SetLink(relinked.values, newLink);
        relinked.lines = LinesOf(relinked.values);
        relinked.link = newLink;
        gone.push_back(taken->lines);
        becomes.push_back(relinked.lines);
        taken = relinked;
    }
    bool written = true;
    if (!gone.empty()) {
        const batchfile::Result r = ChangeFileRecords(path, gone, becomes);
        written = r.ok();
        if (!written) WriteLog("Reversal file not changed: " + r.why);
    }
    for (const std::string& link : claimedHere)
        if (!taken || link != newLink) Release(link);
    if (written)
        for (const std::string& link : dropped)
            if (!taken || link != newLink) Release(link);
    if (taken && !written) {
        Release(newLink);
        return std::nullopt;
    }
    return taken;
}

bool DropRequestCopy(const RequestCopy& copy) {
    const std::string path = ReversalFilePath();
    const batchfile::Result r = ChangeFileRecords(path, {copy.lines}, {});
    if (!r.ok()) {
        WriteLog("Reversal copy not dropped: " + r.why);
        return false;
    }
    Release(copy.link);
    return true;
}

// ---- The offline run --------------------------------------------------------------------

bool RemoveSentOfflineRecords(const std::vector<std::vector<std::string>>& sent,
                              int32_t& remaining) {
    const std::string path = OfflineFilePath();
    std::string left;
    const batchfile::Result r = batchfile::Rewrite(
        path, [&](const std::optional<std::string>& now, std::string& next, std::string& why) {
            if (!FileMayBeUsed(path, why)) return batchfile::Verdict::Refuse;
            if (!now) return batchfile::Verdict::Keep;
            bool changed = false;
            next = ChangeRecords(*now, sent, {}, changed);
            left = next;
            if (!changed) left = *now;
            return changed ? batchfile::Verdict::Write : batchfile::Verdict::Keep;
        });
    if (!r.ok()) {
        WriteLog("Offline file not emptied of what was sent: " + r.why);
        return false;
    }
    remaining = 0;
    const std::vector<std::string> lines = Lines(left);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        BatchValues main, extension;
        if (ParseBatchLine(lines[i], main) && main.size() == kMainValues &&
            ParseBatchLine(lines[i + 1], extension) && extension.size() == kExtensionValues) {
            ++remaining;
            ++i;
        }
    }
    return true;
}

// ---- The journal's and the utility's calls ----------------------------------------------

KeptCopy HandOverCopy(const journal::Entry& e, std::string& why) {
    const std::string path = ReversalFilePath();
    const std::string link = CopyLink(e.letter, e.trace);
    batchfile::BatchLock lock(path);
    if (!lock.Held()) {
        why = lock.Why();
        return KeptCopy::Unreachable;
    }
    const std::optional<std::vector<RequestCopy>> copies = ReadCopies(path, why);
    if (!copies) return KeptCopy::Unreachable;
    // Every copy of the message is the module's to reverse now (one, but
    // for a copy being reversed that could not be dropped).
    bool stands = false;
    std::vector<std::vector<std::string>> unmarked, marked;
    for (const RequestCopy& c : *copies) {
        if (c.link != link) continue;
        stands = true;
        if (c.left) continue;
        BatchValues values = c.values;
        values[kStatusValue] = kLeftMark + values[kStatusValue];
        unmarked.push_back(c.lines);
        marked.push_back(LinesOf(values));
    }
    if (!stands) return KeptCopy::Gone;
    if (!unmarked.empty()) {
        const batchfile::Result r = ChangeFileRecords(path, unmarked, marked);
        if (!r.ok()) {
            why = r.why;
            return KeptCopy::Unreachable;
        }
    }
    // Whichever program starts a request next reverses it.
    Release(link);
    return KeptCopy::Stands;
}

bool EmptyIdleFiles(std::string& why) {
    bool ok = true;
    const std::string reversals = ReversalFilePath();
    std::vector<std::string> claimedHere;
    const batchfile::Result emptied = batchfile::Rewrite(
        reversals, [&](const std::optional<std::string>& now, std::string& next, std::string& w) {
            if (!now || now->empty()) return batchfile::Verdict::Keep;
            // Only the copies of requests in flight in other programs stay;
            // a file that is not the engine's own keeps nothing. The file
            // written in its place is the engine's alone.
            next.clear();
            if (FileMayBeUsed(reversals, w)) {
                for (const RequestCopy& c : ParseCopies(*now)) {
                    const bool heldBefore = HoldsClaim(c.link);
                    if (Claim(c.link)) {
                        if (!heldBefore) claimedHere.push_back(c.link);
                        continue;
                    }
                    next += c.lines[0] + "\r\n" + c.lines[1] + "\r\n";
                }
            }
            w.clear();
            return next == *now ? batchfile::Verdict::Keep : batchfile::Verdict::Write;
        });
    for (const std::string& link : claimedHere) Release(link);
    if (!emptied.ok()) {
        why = emptied.why;
        ok = false;
    }
    const std::string offline = OfflineFilePath();
    const bool heldBefore = HoldsClaim(kOfflineRunClaim);
    if (!Claim(kOfflineRunClaim)) {
        // A program sends the file now; what it read it takes out itself.
        WriteLog("Offline file left to the program that sends it: " + offline);
        return ok;
    }
    const batchfile::Result r = batchfile::Rewrite(
        offline, [&](const std::optional<std::string>& now, std::string& next, std::string&) {
            if (!now || now->empty()) return batchfile::Verdict::Keep;
            next.clear();
            return batchfile::Verdict::Write;
        });
    if (!heldBefore) Release(kOfflineRunClaim);
    if (!r.ok()) {
        if (ok) why = r.why;
        ok = false;
    }
    return ok;
}

namespace {

const bool kRegistered [[maybe_unused]] =
    (RegisterKeptReversalStore({&HandOverCopy, &EmptyIdleFiles}), true);

}  // namespace

}  // namespace nvx::gh
