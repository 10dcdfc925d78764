// The journal file: one line per event, appended under the journal's lock.
//
//   S|id|sent|letter|processor|merchant|code|type|body|trace|amount|cashback|
//     amount2|key|card|batch|road|reversal body|by run[|carried]|check
//                                                          the message's record
//   R|id|batch|lines it was|lines it becomes|check
//                                   a void's change of a stored record
//   A|id|batch record|check                              approved, to be stored
//   N|id|check                           approved, not stored, to be reversed
//   U|id|check                             of unknown outcome, shown to clerk
//   T|id|tries|not before|check                  a reversal not acknowledged
//   P|id|repeat body|check        its finishing message left: repeated as this
//   C|id|check                                                   finished
//
// Each value is text with "%", "|" and every byte outside the printable
// ASCII range written as "%" and two hexadecimal digits (a record's lines
// are joined with their line ends); the check is the
// FNV-1a digest of the line before it, eight hexadecimal digits. A line
// without its line end (a crash in its middle) or with a wrong check is
// passed over. The last line of a record's id decides its state; an S line
// for an id that stands already replaces its message (a network
// management exchange gave the message a new trace number). A file grown
// past kCompactAt is emptied once no record is open, or written again with
// its open records only once it is also twice their size: neither happens
// after every sale (a truncation costs about as much as a flush), and a
// journal that keeps records open for days stays small.
#include "comms/host_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <utility>

#include "batchfile/batch_door.h"
#include "core/bar_escaped.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "crypt/stored_field.h"
#include "platform/clock.h"
#include "platform/regular_file.h"
#include "txn/batch_line.h"

namespace nvx::journal {

namespace {

constexpr size_t kCompactAt = 64 * 1024;
// A compact journal grows to this many times its open records' size before
// it is written again: the rewrite, a flush and a rename, comes once in many
// finished records however many stay open.
constexpr size_t kGrowthBeforeCompacting = 2;
constexpr int32_t kMsgFileError = 131;
// The claims are locks on single bytes of the lock file, far behind the
// byte the journal's own lock would be (it is a flock of the whole file,
// which byte locks do not meet).
constexpr off_t kClaimBase = off_t{1} << 30;
constexpr uint64_t kClaimSpan = uint64_t{1} << 40;
constexpr int kCardField = 1;
constexpr int kCarriedField = 2;

struct JournalState {
    int claimFd = -1;
    std::string claimPath;
    std::set<std::string> claims;
    uint32_t counter = 0;
    bool keptByModule = false;
    void reset() {
        if (claimFd >= 0) ::close(claimFd);
        *this = JournalState();
    }
};

JournalState& Journal() {
    static JournalState state;
    return state;
}

void ResetJournal() { Journal().reset(); }
NVX_REGISTER_RESET(ResetJournal);

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The refusal of a journal that cannot be written, as the exchange's own
// answer gives a lock file that cannot be opened: the file, message 131 and
// the system's reason.
std::string Failure(const std::string& path, const std::string& reason) {
    return NameOf(path) + " " + MessageText(kMsgFileError) + ": " + reason;
}
std::string Failure(const std::string& path, int error) {
    return Failure(path, std::string(std::strerror(error)));
}

// Why a file of the journal's may not be used: empty when it is a regular
// file of the engine's user, open to no one else, under one name. Another
// user's file, or one others may write, could hold records the engine never
// wrote (an approval to store, a batch to write to); a second name (a hard
// link) would have the engine empty or rewrite a file outside its keeping.
std::string NotOwnFile(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != ::geteuid()) return "another user's file";
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("open to other users (mode ") + mode + ")";
    }
    if (st.st_nlink != 1) return "linked under another name";
    return std::string();
}
std::string NotOwnFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    return NotOwnFile(st);
}

// The FNV-1a digest of a text, of the width of T.
template <typename T>
T Fnv1a(std::string_view text, T basis, T prime) {
    T h = basis;
    for (const unsigned char c : text) {
        h ^= c;
        h *= prime;
    }
    return h;
}

uint32_t Check32(std::string_view text) { return Fnv1a<uint32_t>(text, 2166136261u, 16777619u); }

uint64_t Check64(std::string_view text) {
    return Fnv1a<uint64_t>(text, 1469598103934665603ull, 1099511628211ull);
}

const char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Number(int64_t n) { return std::to_string(n); }

bool ToNumber(const std::string& text, int64_t& n) {
    if (text.empty() || text.size() > 18) return false;
    size_t at = text[0] == '-' ? 1 : 0;
    if (at == text.size()) return false;
    int64_t v = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
        v = v * 10 + (text[at] - '0');
    }
    n = text[0] == '-' ? -v : v;
    return true;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

std::vector<std::string> SplitJoined(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t lf = text.find('\n', at);
        if (lf == std::string::npos) break;
        out.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    return out;
}

// One line: its tag and values, escaped, and its check.
std::string Line(char tag, const std::vector<std::string>& values) {
    std::string text(1, tag);
    for (const std::string& v : values) text += "|" + EscapeBarValue(v);
    char check[9];
    const uint32_t c = Check32(text);
    for (int i = 0; i < 8; ++i) check[i] = kHex[(c >> (28 - 4 * i)) & 15];
    check[8] = '\0';
    return text + "|" + check + "\n";
}

// The values of a whole line whose check holds; false for anything else.
bool ParseLine(std::string_view line, char& tag, std::vector<std::string>& values) {
    values.clear();
    if (line.size() < 11 || line[line.size() - 9] != '|') return false;
    const std::string_view text = line.substr(0, line.size() - 9);
    uint32_t c = 0;
    for (const char h : line.substr(line.size() - 8)) {
        const int v = HexValue(h);
        if (v < 0) return false;
        c = c * 16 + static_cast<uint32_t>(v);
    }
    if (c != Check32(text)) return false;
    tag = text[0];
    if (text.size() < 2 || text[1] != '|') return false;
    size_t at = 2;
    for (;;) {
        const size_t bar = text.find('|', at);
        std::string value;
        if (!UnescapeBarValue(text.substr(at, bar == std::string_view::npos ? text.size() - at : bar - at),
                      value))
            return false;
        values.push_back(std::move(value));
        if (bar == std::string_view::npos) break;
        at = bar + 1;
    }
    return true;
}

std::vector<std::string> MessageValues(const Entry& e) {
    return {e.id,
            Number(e.sent),
            e.letter,
            Number(e.processor),
            Number(e.merchant),
            e.code,
            Number(e.txnType),
            e.body,
            e.trace,
            e.amount,
            e.cashback,
            e.amount2,
            e.key,
            e.card,
            e.batch,
            std::string(1, static_cast<char>(e.road)),
            e.reversalBody,
            e.byRun ? "1" : "0"};
}

// The S line's values: a record that carries nothing keeps the line it had
// before records carried values, which every reader takes.
std::vector<std::string> MessageLineValues(const Entry& e) {
    std::vector<std::string> v = MessageValues(e);
    if (!e.carried.empty()) v.push_back(e.carried);
    return v;
}

bool TakeMessageValues(const std::vector<std::string>& v, Entry& e) {
    if ((v.size() != 18 && v.size() != 19) || v[15].size() != 1 || (v[17] != "0" && v[17] != "1"))
        return false;
    int64_t sent = 0, processor = 0, merchant = 0, type = 0;
    if (!ToNumber(v[1], sent) || !ToNumber(v[3], processor) || !ToNumber(v[4], merchant) ||
        !ToNumber(v[6], type))
        return false;
    e.id = v[0];
    e.sent = sent;
    e.letter = v[2];
    e.processor = static_cast<int32_t>(processor);
    e.merchant = static_cast<int32_t>(merchant);
    e.code = v[5];
    e.txnType = static_cast<int32_t>(type);
    e.body = v[7];
    e.trace = v[8];
    e.amount = v[9];
    e.cashback = v[10];
    e.amount2 = v[11];
    e.key = v[12];
    e.card = v[13];
    e.batch = v[14];
    const char road = v[15][0];
    if (road != 'M' && road != 'F' && road != 'K') return false;
    e.road = static_cast<Road>(road);
    e.reversalBody = v[16];
    e.byRun = v[17] == "1";
    e.carried = v.size() == 19 ? v[18] : std::string();
    return true;
}

// The open records of a journal's text, oldest first.
std::vector<Entry> Replay(const std::string& text) {
    std::vector<Entry> open;
    std::map<std::string, size_t> at;
    std::vector<bool> gone;
    std::vector<std::string> values;
    for (size_t from = 0; from < text.size();) {
        const size_t eol = text.find('\n', from);
        if (eol == std::string::npos) break;  // cut short by a crash
        const std::string_view line(text.data() + from, eol - from);
        from = eol + 1;
        char tag = 0;
        if (!ParseLine(line, tag, values) || values.empty()) continue;
        const std::string& id = values[0];
        const auto found = at.find(id);
        Entry* e = found == at.end() || gone[found->second] ? nullptr : &open[found->second];
        switch (tag) {
            case 'R':
                if (e && values.size() == 4)
                    e->changes.push_back(
                        {values[1], {SplitJoined(values[2]), SplitJoined(values[3])}});
                break;
            case 'S': {
                Entry next;
                if (!TakeMessageValues(values, next)) break;
                if (e) {
                    next.tries = e->tries;
                    next.notBefore = e->notBefore;
                    *e = std::move(next);
                } else {
                    at[id] = open.size();
                    open.push_back(std::move(next));
                    gone.push_back(false);
                }
                break;
            }
            case 'A':
                if (e && values.size() == 2) {
                    e->state = State::Approved;
                    e->record = values[1];
                }
                break;
            case 'N':
                if (e) e->state = State::NotStored;
                break;
            case 'U':
                if (e) e->state = State::Unknown;
                break;
            case 'P':
                if (e && values.size() == 2) e->repeatBody = values[1];
                break;
            case 'T': {
                int64_t tries = 0, notBefore = 0;
                if (e && values.size() == 3 && ToNumber(values[1], tries) &&
                    ToNumber(values[2], notBefore)) {
                    e->tries = static_cast<int32_t>(tries);
                    e->notBefore = notBefore;
                }
                break;
            }
            case 'O': {
                int64_t offset = 0, length = 0;
                if (e && values.size() == 6 && ToNumber(values[2], offset) &&
                    ToNumber(values[3], length) && offset >= 0 && length > 0) {
                    e->sourceFile = values[1];
                    e->sourceAt = offset;
                    e->sourceLength = length;
                    e->sourceCode = values[4];
                    e->sourceFileId = values[5];
                }
                break;
            }
            case 'M':
                if (e) e->sourceMarked = true;
                break;
            case 'C':
                if (e) gone[found->second] = true;
                break;
            default:
                break;
        }
    }
    std::vector<Entry> out;
    for (size_t i = 0; i < open.size(); ++i)
        if (!gone[i]) out.push_back(std::move(open[i]));
    return out;
}

// The message's record and a void's changes.
std::string MessageLines(const Entry& e) {
    std::string text = Line('S', MessageLineValues(e));
    for (const auto& [batch, change] : e.changes)
        text += Line('R', {e.id, batch, JoinLines(change.was), JoinLines(change.becomes)});
    // The stored record a transmit run sent it for, on a line of its own: a
    // reader that knows no such line passes it by.
    if (!e.sourceFile.empty() && e.sourceAt >= 0)
        text += Line('O', {e.id, e.sourceFile, Number(e.sourceAt), Number(e.sourceLength),
                           e.sourceCode, e.sourceFileId});
    return text;
}

// The lines that stand for an open record alone.
std::string RecordLines(const Entry& e) {
    std::string text = MessageLines(e);
    if (e.state == State::Approved || e.state == State::NotStored)
        text += Line('A', {e.id, e.record});
    if (e.state == State::NotStored) text += Line('N', {e.id});
    if (e.state == State::Unknown) text += Line('U', {e.id});
    if (e.sourceMarked) text += Line('M', {e.id});
    if (e.tries > 0) text += Line('T', {e.id, Number(e.tries), Number(e.notBefore)});
    if (!e.repeatBody.empty()) text += Line('P', {e.id, e.repeatBody});
    return text;
}

// The journal opened for one change, under its lock.
class OpenJournal {
  public:
    OpenJournal() : path_(JournalPath()), lock_(path_) {
        if (!lock_.Held()) {
            why_ = lock_.Why();
            return;
        }
        // The lock file is the journal's too: one another user holds or
        // links is no lock of the engine's.
        struct stat st {};
        const std::string lockPath = path_ + ".LCK";
        if (::lstat(lockPath.c_str(), &st) != 0) {
            why_ = Failure(lockPath, errno);
            return;
        }
        if (const std::string refused = NotOwnFile(st); !refused.empty()) {
            why_ = Failure(lockPath, refused);
            return;
        }
        created_ = ::lstat(path_.c_str(), &st) != 0;
        fd_ = platform::OpenRegularFile(path_, O_RDWR | O_CREAT | O_APPEND);
        if (fd_ < 0) {
            why_ = Failure(path_, errno);
            return;
        }
        if (const std::string refused = NotOwnFile(fd_); !refused.empty()) {
            ::close(fd_);
            fd_ = -1;
            why_ = Failure(path_, refused);
        }
    }
    ~OpenJournal() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenJournal(const OpenJournal&) = delete;
    OpenJournal& operator=(const OpenJournal&) = delete;

    bool Ok() const { return fd_ >= 0; }
    const std::string& Why() const { return why_; }

    // The whole journal, read in one piece of its size.
    std::string Text() const {
        std::string out;
        struct stat st {};
        const size_t size = ::fstat(fd_, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
        out.resize(size);
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t r =
                ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += static_cast<size_t>(r);
        }
        out.resize(done);
        return out;
    }

    // Appends whole lines with one write; a write that fails is cut back.
    // A last line that a crash cut short is ended first, so that it stays
    // a damaged line of its own.
    bool Add(std::string lines, bool flush) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return Fail(errno);
        char last = '\n';
        if (st.st_size > 0 && ::pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n')
            lines.insert(0, "\n");
        size_t done = 0;
        while (done < lines.size()) {
            const ssize_t w = ::write(fd_, lines.data() + done, lines.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                const int error = w == 0 ? ENOSPC : errno;
                if (::ftruncate(fd_, st.st_size) != 0) {
                    // What stands behind the cut is a line without its end
                    // or with a wrong check: the reader passes it over.
                }
                return Fail(error);
            }
            done += static_cast<size_t>(w);
        }
        if (flush && ::fdatasync(fd_) != 0) return Fail(errno);
        if (flush && created_) {
            batchfile::SyncDirectoryOf(path_);
            created_ = false;
        }
        return true;
    }

    // Overwrites bytes where they stand (a full disk takes no new line).
    // The descriptor appends, and a positioned write on such a descriptor
    // appends too: appending is switched off for this write.
    bool Overwrite(size_t at, const std::string& bytes) {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_APPEND) != 0) return Fail(errno);
        const ssize_t w = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at));
        const int error = w < 0 ? errno : ENOSPC;
        ::fcntl(fd_, F_SETFL, flags);
        if (w != static_cast<ssize_t>(bytes.size())) return Fail(error);
        if (::fdatasync(fd_) != 0) return Fail(errno);
        return true;
    }

    // After a record finished, once the journal has grown past kCompactAt:
    // emptied when no record is open, else written again with its open
    // records once it is also twice their size. A journal below the bound
    // is left as it is: it reaches the bound again only after many sales.
    void Tidy() {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || static_cast<size_t>(st.st_size) < kCompactAt) return;
        const std::string text = Text();
        const std::vector<Entry> open = Replay(text);
        if (open.empty()) {
            if (::ftruncate(fd_, 0) != 0) WriteLog("Journal not emptied: " + Failure(path_, errno));
            return;
        }
        size_t compactSize = 0;
        for (const Entry& e : open) compactSize += RecordLines(e).size();
        if (text.size() < kGrowthBeforeCompacting * compactSize) return;
        std::string why;
        const bool written = batchfile::WriteBeside(
            path_,
            [&](const std::function<bool(std::string_view)>& put) {
                for (const Entry& e : open)
                    if (!put(RecordLines(e))) return false;
                return true;
            },
            why);
        if (!written) WriteLog("Journal not compacted: " + why);
    }

  private:
    bool Fail(int error) {
        why_ = Failure(path_, error);
        return false;
    }
    std::string path_;
    batchfile::BatchLock lock_;
    int fd_ = -1;
    bool created_ = false;
    std::string why_;
};

bool AddLines(const std::string& lines, bool flush, std::string& why) {
    OpenJournal j;
    if (!j.Ok() || !j.Add(lines, flush)) {
        why = j.Why();
        WriteLog("Journal not written: " + why);
        return false;
    }
    return true;
}

bool AddLines(const std::string& lines, bool flush) {
    std::string why;
    return AddLines(lines, flush, why);
}

int ClaimFd() {
    JournalState& st = Journal();
    const std::string path = JournalPath() + ".LCK";
    if (st.claimFd >= 0 && st.claimPath == path) return st.claimFd;
    if (st.claimFd >= 0) ::close(st.claimFd);
    st.claims.clear();
    st.claimPath = path;
    st.claimFd = platform::OpenRegularFile(path, O_RDWR | O_CREAT);
    if (st.claimFd >= 0) {
        if (const std::string refused = NotOwnFile(st.claimFd); !refused.empty()) {
            WriteLog("Journal claim refused: " + Failure(path, refused));
            ::close(st.claimFd);
            st.claimFd = -1;
            st.claimPath.clear();
        }
    }
    return st.claimFd;
}

bool LockByte(int fd, const std::string& id, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kClaimBase + static_cast<off_t>(Check64(id) % kClaimSpan);
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

std::string JournalPath() { return BatchDataPath(kJournalName); }

namespace {

// Whether a text holds a run of twelve or more digits: what the masking of
// screens and logs takes for a card number.
bool HoldsCardLikeDigits(const char* text) {
    int run = 0;
    for (; *text != '\0'; ++text) {
        run = *text >= '0' && *text <= '9' ? run + 1 : 0;
        if (run >= 12) return true;
    }
    return false;
}

}  // namespace

std::string NewId() { return NewId(static_cast<unsigned>(::getpid())); }

std::string NewId(unsigned process) {
    // Short enough for a request field that names it (the clerk's
    // acknowledgement): random, the process and its count. Never twelve
    // digits in a row: a screen or a log masks such a run as a card number,
    // and the clerk would read a reference that names no record.
    JournalState& st = Journal();
    static std::random_device seed;
    const unsigned count = ++st.counter & 0xFFFFu;
    char id[24];
    do {
        std::snprintf(id, sizeof id, "%08x%04x%04x", static_cast<unsigned>(seed()),
                      process & 0xFFFFu, count);
    } while (HoldsCardLikeDigits(id));
    return id;
}

std::string CardReference(const std::string& account, const std::string& expiry,
                          const std::string& key) {
    if (account.empty()) return std::string();
    return storedfield::Scramble(account + "=" + expiry, key, kCardField);
}

std::string CarriedValues(const Entry& e) {
    if (e.carried.empty()) return std::string();
    return storedfield::Unscramble(e.carried, e.key, kCarriedField);
}

std::string ScrambledCarried(const std::string& values, const std::string& key) {
    if (values.empty()) return std::string();
    return storedfield::Scramble(values, key, kCarriedField);
}

void ReadCardReference(const Entry& e, std::string& account, std::string& expiry) {
    account.clear();
    expiry.clear();
    if (e.card.empty()) return;
    const std::string plain = storedfield::Unscramble(e.card, e.key, kCardField);
    const size_t eq = plain.find('=');
    account = plain.substr(0, eq);
    if (eq != std::string::npos) expiry = plain.substr(eq + 1);
}

bool Record(const Entry& e, std::string& why) { return AddLines(MessageLines(e), true, why); }

bool RecordApproval(const std::string& id, const std::string& record) {
    return AddLines(Line('A', {id, record}), false);
}

bool RecordNotStored(const std::string& id) {
    OpenJournal j;
    if (!j.Ok()) {
        WriteLog("Journal not written: " + j.Why());
        return false;
    }
    if (j.Add(Line('N', {id}), true)) return true;
    // A full disk takes no new line: the approval's own line, which would
    // have the record stored, becomes the refusal where it stands (the same
    // length: the record's text is blanked out behind the tag).
    const std::string text = j.Text();
    const std::string head = "A|" + EscapeBarValue(id) + "|";
    size_t at = std::string::npos;
    for (size_t from = 0; from < text.size();) {
        const size_t eol = text.find('\n', from);
        if (eol == std::string::npos) break;
        if (text.compare(from, head.size(), head) == 0) at = from;
        from = eol + 1;
    }
    if (at != std::string::npos) {
        const size_t eol = text.find('\n', at);
        const std::string bare = Line('N', {id});
        // "N|id|" padded with blanks inside a value the reader ignores.
        const size_t length = eol + 1 - at;
        if (length >= bare.size()) {
            std::string filler = Line('N', {id, std::string(length - bare.size() - 1, ' ')});
            if (filler.size() == length && j.Overwrite(at, filler)) return true;
        }
    }
    WriteLog("Journal not written: " + j.Why());
    return false;
}

bool RecordTry(const std::string& id, int32_t tries, int64_t notBefore) {
    return AddLines(Line('T', {id, Number(tries), Number(notBefore)}), false);
}

bool RecordRepeat(const std::string& id, const std::string& repeatBody, std::string& why) {
    return AddLines(Line('P', {id, repeatBody}), true, why);
}

void TakenOverByRun(const std::string& letter, const std::string& trace) {
    for (const Entry& e : OpenRecords()) {
        if (!e.byRun || e.letter != letter || e.trace != trace || !Claim(e.id)) continue;
        WriteLog("Journal: the run sends its record again: " + e.id);
        Clear(e.id);
        Release(e.id);
    }
}

bool RecordUnknown(const std::string& id) { return AddLines(Line('U', {id}), true); }

bool RecordSourceMarked(const std::string& id) { return AddLines(Line('M', {id}), true); }

bool Clear(const std::string& id) {
    OpenJournal j;
    if (!j.Ok() || !j.Add(Line('C', {id}), false)) {
        WriteLog("Journal record not cleared: " + j.Why());
        return false;
    }
    j.Tidy();
    return true;
}

bool ReadOpenRecords(std::vector<Entry>& open, std::string& why) {
    open.clear();
    OpenJournal j;
    if (!j.Ok()) {
        why = j.Why();
        WriteLog("Journal not read: " + why);
        return false;
    }
    open = Replay(j.Text());
    return true;
}

std::vector<Entry> OpenRecords() {
    std::vector<Entry> open;
    std::string why;
    ReadOpenRecords(open, why);
    return open;
}

std::optional<Entry> OpenRecord(const std::string& id) {
    for (Entry& e : OpenRecords())
        if (e.id == id) return std::move(e);
    return std::nullopt;
}

bool Claim(const std::string& id) {
    JournalState& st = Journal();
    const int fd = ClaimFd();
    if (fd < 0) return false;
    if (st.claims.count(id) != 0) return true;
    if (!LockByte(fd, id, F_WRLCK)) return false;
    st.claims.insert(id);
    return true;
}

void Release(const std::string& id) {
    JournalState& st = Journal();
    if (st.claims.erase(id) == 0 || st.claimFd < 0) return;
    LockByte(st.claimFd, id, F_UNLCK);
}

void ReleaseAll() { Journal().reset(); }

int64_t PauseAfter(int32_t tries) {
    int64_t pause = kFirstPause;
    for (int32_t i = 1; i < tries && pause < kLongestPause; ++i) pause *= 2;
    return pause < kLongestPause ? pause : kLongestPause;
}

void ReversalKeptByModule() { Journal().keptByModule = true; }

bool TakeReversalKeptByModule() {
    const bool kept = Journal().keptByModule;
    Journal().keptByModule = false;
    return kept;
}

}  // namespace nvx::journal
