#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "batch/batch.h"
#include "batch/report_routines.h"
#include "batch/settlement.h"
#include "batchfile/batch_door.h"
#include "core/amount_totals.h"
#include "core/data_paths.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/regular_file_stream.h"
#include "setup/setup.h"

namespace nvx {
namespace {

// The backup of a rollover that archives (the settled batch, which the
// settlement's printout reads).
constexpr int32_t MsgRolloverBackup = 536;

DailyRolloverStepHook gRolloverStep = nullptr;

void RolloverStep(int32_t step) {
    if (gRolloverStep) gRolloverStep(step);
}

// A record stays in the batch file while it is pending: its status (slot
// 48, which the record reader takes from the extension) is empty or begins
// with "A" or "C", and it is a pre-authorization ("C4", "GA") or, while
// slot 410 is 0, a "CA".
bool Pending() {
    const std::string code = ProcFetch(RequestText);
    const std::string status = ProcFetch(TxnStatus);
    const char s0 = status.empty() ? 'A' : status[0];
    if (s0 != 'A' && s0 != 'C') return false;
    return code == "C4" || code == "GA" || (code == "CA" && ProcFetchNum(CAPendingSwitch) == 0);
}

// Whether a record's line may be a pending one (Pending() says whether it
// is): its code, the first value, is one of a pending record's.
bool MayBePending(std::string_view line) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string_view::npos) return false;
    const bool quoted = line[at] == '"';
    if (quoted) ++at;
    const size_t end = line.find(quoted ? '"' : ',', at);
    const std::string_view code =
        line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    return code == "C4" || code == "GA" || code == "CA";
}

bool IsDateLine(const std::string& line) {
    const std::vector<std::string> values = setup::SplitQuotedLine(line);
    return !values.empty() && !values[0].empty() && values[0][0] >= '0' && values[0][0] <= '9';
}

// A line that holds a code and fields 0 to 20 is a record of its own, never
// the extension of the line before it (a line a crash cut short has no
// extension, and the records after it keep theirs).
bool IsMainLine(std::string_view line) {
    int32_t separators = 0;
    for (size_t p = line.find("\",\""); p != std::string::npos; p = line.find("\",\"", p + 3))
        if (++separators >= 21) return true;
    return false;
}

// The lines of a batch, one after the other, each without its line end; a
// line may be looked at before it is taken.
class LineSource {
  public:
    virtual ~LineSource() = default;
    // The next line, valid until the next call; false at the end.
    virtual bool Next(std::string_view& line) = 0;
    // The line Next would give, left for it; false at the end.
    virtual bool Peek(std::string_view& line) = 0;
};

// The lines of a text in hand.
class LinesInHand : public LineSource {
  public:
    LinesInHand(const std::vector<std::string_view>& lines, size_t from)
        : lines_(lines), at_(from) {}
    bool Next(std::string_view& line) override {
        if (at_ >= lines_.size()) return false;
        line = lines_[at_++];
        return true;
    }
    bool Peek(std::string_view& line) override {
        if (at_ >= lines_.size()) return false;
        line = lines_[at_];
        return true;
    }

  private:
    const std::vector<std::string_view>& lines_;
    size_t at_;
};

// The lines of a file read a block at a time, never the whole file in
// memory: split as the whole text would be (platform::SplitLineViews: a
// line end is LF, a CR before it goes with it, the text ends at its first
// end-of-file character, and a last piece without a line end is a line
// unless it is empty). Opened as every engine file is: a regular file,
// never through a link.
class LinesOfFile : public LineSource {
  public:
    explicit LinesOfFile(const std::string& path) : fd_(platform::OpenRegularFile(path, O_RDONLY)) {
        if (fd_ < 0) error_ = errno;
    }
    ~LinesOfFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    LinesOfFile(const LinesOfFile&) = delete;
    LinesOfFile& operator=(const LinesOfFile&) = delete;
    bool IsOpen() const { return fd_ >= 0; }
    // The system's reason when the file could not be opened or read; 0 when
    // it was read to its end.
    int Error() const { return error_; }
    bool Next(std::string_view& line) override {
        if (!Peek(line)) return false;
        peeked_ = false;
        return true;
    }
    bool Peek(std::string_view& line) override {
        if (!peeked_) {
            if (!Read(peek_)) return false;
            peeked_ = true;
        }
        line = peek_;
        return true;
    }

  private:
    static constexpr size_t kBlock = 1 << 16;
    bool Read(std::string& out) {
        for (;;) {
            const size_t lf = buffer_.find('\n', at_);
            if (lf != std::string::npos) {
                size_t stop = lf;
                if (stop > at_ && buffer_[stop - 1] == '\r') --stop;
                out.assign(buffer_, at_, stop - at_);
                at_ = lf + 1;
                return true;
            }
            if (ended_) {
                size_t stop = buffer_.size();
                if (stop > at_ && buffer_[stop - 1] == '\r') --stop;
                const bool line = stop > at_;
                if (line) out.assign(buffer_, at_, stop - at_);
                at_ = buffer_.size();
                return line;
            }
            buffer_.erase(0, at_);
            at_ = 0;
            Fill();
        }
    }
    void Fill() {
        if (fd_ < 0) {
            ended_ = true;
            return;
        }
        char block[kBlock];
        ssize_t n;
        do n = ::read(fd_, block, sizeof block);
        while (n < 0 && errno == EINTR);
        if (n < 0) error_ = errno;
        if (n <= 0) {
            ended_ = true;
            return;
        }
        const char* end = static_cast<const char*>(std::memchr(block, '\x1a', size_t(n)));
        buffer_.append(block, end ? size_t(end - block) : size_t(n));
        if (end) ended_ = true;
    }
    int fd_ = -1;
    int error_ = 0;
    std::string buffer_;
    size_t at_ = 0;
    bool ended_ = false;
    bool peeked_ = false;
    std::string peek_;
};

// The records of a batch's lines, each as the record writer writes it,
// their accounts scrambled as every batch write stores them, handed to take
// with whether the record stays in the batch (keepAll, or pending); take
// returns false to stop the walk, and then the walk returns false. A record
// whose line does not carry its extension takes the next line as its
// extension, unless that is a record itself; empty lines are skipped.
bool WalkRecords(LineSource& source, bool keepAll,
                 const std::function<bool(bool, const std::string&)>& take,
                 const std::set<std::string>* staysOpen = nullptr) {
    // The request being served is set aside while the records pass through
    // the request and extension slots.
    std::vector<int> kept{RequestText, TxnDate, TxnTime, ResponseText, TxnStatus, RecordKey, ReceiptBlock,
                          SequenceNumber};
    for (int k = 0; k < kRequestFieldCount; ++k) kept.push_back(RequestField0 + k);
    std::vector<std::string> values;
    values.reserve(kept.size());
    for (int slot : kept) values.push_back(ProcFetch(slot));
    // One text holds each record in turn: its room is taken once, not once
    // a record.
    std::string line, raw;
    bool going = true;
    std::string_view at, next;
    while (going && source.Next(at)) {
        if (at.empty()) continue;
        line.assign(at);
        raw.assign(at);
        if (!RecordHoldsExtension(line) && source.Peek(next) && !IsMainLine(next)) {
            source.Next(next);
            raw += '\n';
            raw += next;
            if (!next.empty()) {
                line += ',';
                line += next;
            }
        }
        ProcStore(line, RequestText);
        SplitRequestFields(0, kSplitExtension);
        going = take(keepAll || (Pending() && (!staysOpen || staysOpen->count(raw) != 0)),
                     RequestRecordText(-1, 1));
    }
    for (size_t i = 0; i < kept.size(); ++i) ProcStore(values[i], kept[i]);
    return going;
}

// The records of the lines sorted into the texts of those that stay in the
// batch and those that are archived.
void SortRecords(const std::vector<std::string_view>& lines, size_t from, bool keepAll,
                 std::string& keep, std::string& archived,
                 const std::set<std::string>* staysOpen = nullptr) {
    // The records go (nearly) all one way: that text gets its room at once
    // instead of being copied again each time it outgrows it.
    size_t total = 0;
    for (size_t i = from; i < lines.size(); ++i) total += lines[i].size() + 2;
    std::string& most = keepAll ? keep : archived;
    most.reserve(most.size() + total);
    LinesInHand source(lines, from);
    WalkRecords(
        source, keepAll,
        [&](bool stays, const std::string& text) {
            (stays ? keep : archived) += text;
            return true;
        },
        staysOpen);
}

// Writes the new batch of a rollover that keeps every record: the date line
// and the records, read from the batch a block at a time and written in
// pieces as they are walked, so that a large batch is never held whole in
// memory. The file is written whole beside the batch and renamed over it,
// as any batch write is.
bool WriteKeptBatch(const std::string& path, const std::string& dateLine, std::string& why) {
    constexpr size_t kPiece = 1 << 16;
    LinesOfFile source(path);
    std::string_view first;
    if (source.Peek(first) && IsDateLine(std::string(first))) source.Next(first);
    if (!source.IsOpen()) {
        why = path + " " + std::strerror(source.Error());
        return false;
    }
    return batchfile::WriteBeside(
        path,
        [&](const std::function<bool(std::string_view)>& put) {
            std::string piece = dateLine + "\n";
            piece.reserve(2 * kPiece);
            const bool walked = WalkRecords(source, true, [&](bool, const std::string& text) {
                piece += text;
                if (piece.size() < kPiece) return true;
                const bool ok = put(piece);
                piece.clear();
                return ok;
            });
            return walked && source.Error() == 0 && put(piece);
        },
        why);
}

// A first line that is neither a date line nor a record (a record is quoted
// and holds the code and fields 0 to 20); a blank one counts as today.
bool IsDamagedFirstLine(const std::string& line) {
    if (TrimRightText(line).empty() || IsDateLine(line)) return false;
    return line[0] != '"' || setup::SplitQuotedLine(line).size() < 22;
}

bool DamagedFirstLine(const std::string& path) {
    platform::InFile in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return IsDamagedFirstLine(line);
}

// Whether a file is missing or holds nothing but white space (looked at in
// its first block: a batch holds at least its date line there).
bool BlankOrMissing(const std::string& path) {
    platform::InFile in(path, std::ios::binary);
    if (!in) return true;
    char block[4096];
    in.read(block, sizeof block);
    for (std::streamsize i = 0; i < in.gcount(); ++i)
        if (block[i] != ' ' && block[i] != '\r' && block[i] != '\n' && block[i] != '\t' && block[i] != '\x1A')
            return false;
    return true;
}

// Where the records of a batch file's lines begin: after its date line.
size_t FirstRecordLine(const std::vector<std::string_view>& lines) {
    return !lines.empty() && IsDateLine(std::string(lines[0])) ? 1 : 0;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What a rollover added to a month archive: the archive and its length
// before (none when the rollover made it).
struct ArchiveGrowth {
    std::string archive;
    std::optional<uintmax_t> before;
};

// Appends the finished records to the month archive unless it already ends
// with them (a rollover that a crash cut short after its archive was
// written, completed again). growth, when given, learns what was added.
bool AppendToArchive(const std::string& archive, const std::string& archived,
                     ArchiveGrowth* growth = nullptr) {
    if (archived.empty()) return true;
    const std::optional<std::string> held = platform::ReadWholeFile(archive);
    std::string old = held.value_or(std::string());
    if (EndsWith(old, archived)) return true;
    const uintmax_t before = old.size();
    // A batch's records are many: a new archive is written from them as
    // they are, an old one grows in place of its copy, neither copied again.
    bool written = false;
    std::string why;
    if (old.empty()) {
        written = batchfile::WriteBeside(archive, archived, why);
    } else {
        old += archived;
        written = batchfile::WriteBeside(archive, old, why);
    }
    if (!written) WriteLog("Rollover archive not written: " + why);
    if (written && growth) {
        growth->archive = archive;
        if (held) growth->before = before;
    }
    return written;
}

// Sorts the records of a batch's lines into those that stay (added to keep)
// and the finished ones, which join the month archive. The archive is
// written anew beside itself, its text so far copied a block at a time and
// the finished records after it as they are sorted, and renamed into place:
// a crash leaves it as it was or as it is now, and neither the batch nor
// the archive is ever held whole in memory. Nothing is written when no
// record is finished. growth learns what was added. False (the archive as
// it was, why in the log) when the records could not be read or the
// archive written.
bool SortIntoArchive(LinesOfFile& source, const std::string& archive, std::string& keep,
                     const std::set<std::string>* staysOpen, ArchiveGrowth& growth) {
    constexpr size_t kPiece = 1 << 16;
    bool finished = false, walked = false;
    std::optional<uintmax_t> before;
    std::string why;
    const bool written = batchfile::WriteBeside(
        archive,
        [&](const std::function<bool(std::string_view)>& put) {
            const int fd = platform::OpenRegularFile(archive, O_RDONLY);
            if (fd < 0 && errno != ENOENT) return false;
            if (fd >= 0) {
                uintmax_t copied = 0;
                std::vector<char> block(kPiece);
                for (;;) {
                    const ssize_t n = ::read(fd, block.data(), block.size());
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0 || !put(std::string_view(block.data(), size_t(n)))) {
                        ::close(fd);
                        if (n == 0) break;
                        return false;
                    }
                    copied += uintmax_t(n);
                }
                before = copied;
            }
            std::string piece;
            piece.reserve(2 * kPiece);
            walked = WalkRecords(
                source, false,
                [&](bool stays, const std::string& text) {
                    if (stays) {
                        keep += text;
                        return true;
                    }
                    finished = true;
                    piece += text;
                    if (piece.size() < kPiece) return true;
                    const bool ok = put(piece);
                    piece.clear();
                    return ok;
                },
                staysOpen);
            // Nothing finished: the archive stays as it is (none is made).
            return walked && source.Error() == 0 && finished && put(piece);
        },
        why);
    if (written) {
        growth.archive = archive;
        growth.before = before;
        return true;
    }
    if (walked && source.Error() == 0 && !finished) return true;
    WriteLog("Rollover archive not written: " +
             (source.Error() != 0 ? std::string(std::strerror(source.Error())) : why));
    return false;
}

// Takes back from the month archive what the rollover added to it, when the
// records go back to the batch: they are never in both. Cutting the
// archive back takes no room on a full disk; it goes through the archive's
// own descriptor, checked, and a link under its name is neither followed
// nor cut.
void TakeBackArchiveGrowth(const ArchiveGrowth& growth) {
    if (growth.archive.empty()) return;
    std::string why;
    const bool taken = growth.before ? batchfile::CutBack(growth.archive,
                                                          static_cast<int64_t>(*growth.before), why)
                                     : batchfile::RemoveRegular(growth.archive, why);
    if (!taken)
        WriteLog("Rollover archive not taken back, its records stand in the batch too: " + why);
}

std::string ArchivePathOf(const std::string& base, const std::string& ext) {
    return LeftText(base, TextLength(base) - 1) + ext;
}

// The month archive, from the month of `fromYMD` to that of `toYMD` (YYMMDD
// both), that holds the records `archived` whole, starting on a line of its
// own; empty when none does. A rollover archives into the archive of the
// day it ran, which lies between the date of the batch it moved and today.
std::string ArchiveHolding(const std::string& base, const std::string& archived,
                           const std::string& fromYMD, const std::string& toYMD) {
    int32_t year = TextToNum(LeftText(fromYMD, 2));
    int32_t month = TextToNum(MidText(fromYMD, 3, 2));
    const int32_t lastYear = TextToNum(LeftText(toYMD, 2));
    const int32_t lastMonth = TextToNum(MidText(toYMD, 3, 2));
    if (month < 1 || month > 12 || year * 12 + month > lastYear * 12 + lastMonth) {
        year = lastYear;
        month = lastMonth;
    }
    // The archives' names keep one digit of the year: ten years at most.
    for (int32_t steps = 0; steps < 120 && year * 12 + month <= lastYear * 12 + lastMonth;
         ++steps) {
        const std::string ext =
            "." + std::to_string(year % 10) + (month < 10 ? "0" : "") + std::to_string(month);
        const std::string archive = ArchivePathOf(base, ext);
        if (const auto text = platform::ReadWholeFile(archive)) {
            for (size_t at = text->find(archived); at != std::string::npos;
                 at = text->find(archived, at + 1))
                if (at == 0 || (*text)[at - 1] == '\n') return archive;
        }
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return std::string();
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    return platform::WriteFileAtomic(NativeFileName(path), platform::JoinLines(lines, platform::LineEnd::LF));
}

// Writes a whole batch beside it and renames it over, flushed; says why not
// in the log.
bool WriteBatch(const std::string& path, std::string_view text) {
    std::string why;
    if (batchfile::WriteBeside(path, text, why)) return true;
    WriteLog("no file: " + why);
    return false;
}

bool MoveBatch(const std::string& from, const std::string& to) {
    std::string why;
    if (batchfile::MoveOver(from, to, why)) return true;
    WriteLog("rename failed: " + from + " -> " + to + " " + why);
    return false;
}

// The backup a rollover that archives leaves of the batch at path.
std::string BackupOf(const std::string& base) { return base + MessageText(MsgRolloverBackup); }

// Whether a rollover of the batch left anything for a repair: its backup
// beside no batch (or one that is blank). Looked at without a lock: a start
// that finds nothing takes no letter.
bool LeftoversStand(const std::string& base, const std::string& path) {
    return platform::FindFileNoCase(BackupOf(base)) && BlankOrMissing(path);
}

// The locks of a rollover or a repair of the batch at path: the letter
// alone (unless this process holds it), then the batch's lock. Not held:
// the work is left to the next start or request, and the log says why.
struct RolloverLocks {
    explicit RolloverLocks(const std::string& path) {
        const std::string stem = batchfile::LetterStemOf(path);
        if (!stem.empty()) {
            letter.emplace(stem);
            if (!letter->Held()) {
                WriteLog("Rollover left to the next start or request, the letter is busy: " + path);
                return;
            }
        }
        batch.emplace(path);
        if (!batch->Held()) WriteLog("Rollover left to the next start or request: " + batch->Why());
    }
    bool Held() const { return batch && batch->Held(); }
    std::optional<LetterAlone> letter;
    std::optional<BatchFileLock> batch;
};

std::string RepairLocked(const std::string& path);

std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
    return platform::ReadLines(NativeFileName(path));
}

}  // namespace

void SetDailyRolloverStepHook(DailyRolloverStepHook hook) { gRolloverStep = hook; }

bool RolloverLeftoversStand(const std::string& path) {
    return LeftoversStand(LeftText(path, TextLength(path) - 3), path);
}

std::string RepairRolloverLeftovers(const std::string& path) {
    const std::string base = LeftText(path, TextLength(path) - 3);
    if (!LeftoversStand(base, path)) return std::string();
    const RolloverLocks locks(path);
    if (!locks.Held()) return std::string();
    return RepairLocked(path);
}

namespace {

std::string RepairLocked(const std::string& path) {
    const std::string base = LeftText(path, TextLength(path) - 3);
    const auto backup = platform::FindFileNoCase(BackupOf(base));
    // Nothing is read while nothing was left: a start reads no record of
    // the open batch.
    if (!backup || !BlankOrMissing(path)) return std::string();
    const std::optional<std::string> batchText = platform::ReadWholeFile(path);
    auto countLines = [](const std::string& t) { return std::to_string(std::count(t.begin(), t.end(), '\n')); };
    std::string said;
    // The backup of a rollover that ran to its end stays beside the new
    // batch; without a batch (or beside one that holds not even a date
    // line) the rollover was cut short after it moved the batch aside,
    // and it is completed from the backup.
    if (batchText && !TrimRightText(*batchText).empty()) return std::string();
    const std::optional<std::string> backupText = platform::ReadWholeFile(*backup);
    if (!backupText) {
        WriteLog("Rollover backup unreadable, left as it is: " + *backup);
        return std::string();
    }
    const std::vector<std::string_view> lines = platform::SplitLineViews(*backupText);
    if (!lines.empty() && IsDamagedFirstLine(std::string(lines[0]))) {
        if (!WriteBatch(path, *backupText)) return std::string();
        said = "Batch put back whole from " + *backup + " (its first line is no date): " + path;
    } else {
        std::string keep = "\"" + TodayDate() + "\"\n", archived;
        SortRecords(lines, FirstRecordLine(lines), false, keep, archived);
        const std::string todayYMD = DateWithSlash(TodayDate());
        const std::string kept = std::to_string(std::count(keep.begin(), keep.end(), '\n') - 1);
        // A month archive that holds the finished records already means
        // the rollover archived them: it ran to its end and the batch was
        // deleted since, or it was cut short after the archive was
        // written, perhaps in an earlier month than today's. They are
        // never archived twice; the pending ones go back to the batch.
        const std::string dated =
            FirstRecordLine(lines) == 1
                ? DateWithSlash(setup::SplitQuotedLine(std::string(lines[0]))[0])
                : todayYMD;
        const std::string holding =
            archived.empty() ? std::string() : ArchiveHolding(base, archived, dated, todayYMD);
        const std::string archive = ArchivePathOf(base, "." + MidText(todayYMD, 2, 3));
        if (holding.empty() && !AppendToArchive(archive, archived)) {
            WriteLog("no file: " + archive);
            return std::string();
        }
        if (!WriteBatch(path, keep)) return std::string();
        if (!holding.empty())
            said = "Rollover backup already archived: " + holding + " holds the " +
                   countLines(archived) + " finished lines of " + *backup +
                   ", none archived again; " + path + " keeps " + kept + " records";
        else
            said = "Rollover cut short completed from " + *backup + ": " + path + " keeps " + kept +
                   " records, " + archive + " took " + countLines(archived);
    }
    if (!said.empty()) {
        // Said plainly: in the log, and to the caller as a status.
        WriteLog(said);
        NotifyStatus(said);
    }
    return said;
}

}  // namespace

namespace {

// The rollover of mode on the batch name. staysOpen, when given, holds the
// records (their lines as the batch holds them, joined by a line feed) that
// stay open elsewhere: a pending record that is not among them is finished
// and archived.
bool RollOver(int32_t mode, const std::string& name, const std::set<std::string>* staysOpen,
              const std::string* dayTotals = nullptr) {
    const std::string today = TodayDate();
    const std::string todayYMD = DateWithSlash(today);
    const std::string ext = "." + MidText(todayYMD, 2, 3);
    ProcStore(ext, ArchiveExtension);
    std::string path = name;
    ResolveDataPath(path, 0, kBaseDataDir);
    // The batch file as it is spelled on disk, so that its backup and
    // archive names follow that spelling.
    path = NativeFileName(path);
    const std::string base = LeftText(path, TextLength(path) - 3);
    // The letter alone and the batch's lock from the first look at the batch
    // to the last write: no sale joins a batch that is being moved.
    const RolloverLocks locks(path);
    if (!locks.Held()) {
        WriteLog(MessageText(640));
        return false;
    }
    // What an earlier rollover cut short left is set right before this one
    // moves anything.
    RepairLocked(path);
    if (DamagedFirstLine(path)) {
        // A batch whose first line is neither a date nor a record is not
        // the engine's own: it stays where it is, whole, for somebody to
        // look at.
        WriteLog("Batch first line is no date, batch left as it is: " + path);
        WriteLog(MessageText(640));
        return true;
    }
    if (mode != 0 && mode != 2) {
        for (int k = 0; k < kRequestFieldCount; ++k) ProcStore(std::string(), RequestField0 + k);
        PutField(ProcFetch(YesLetter), 0);
        PutField(name, 1);
        ProcStore("ED", RequestText);
        // The day's totals go into the letter's totals file before the
        // records move: counted by a pass over the batch, or by the
        // settlement's split as it took the records of a settled batch.
        if (dayTotals) {
            WriteLetterTotals(name, *dayTotals);
            Text none;
            AmountTotals(kClearAllTotals, 0, 0, none);
        } else {
            std::string none;
            int32_t settled = 0;
            BatchOperation(none, settled);
        }
        if (mode == 1 && ProcFetchNum(167) != 0) {
            std::string record;
            int32_t position = ProcFetchNum(MerchantIndex);
            RunMerchantOp(record, position, 2);
        }
    }
    const std::string dateLine = "\"" + today + "\"";
    const bool keepAll = mode == 0 || mode == 2;
    // Looked at after the batch operation, which may have written to the
    // batch: its first line, and whether a record line follows. The records
    // themselves are read a block at a time as they are sorted or written
    // again, never the whole batch at once.
    std::string firstLine;
    bool there = false, hasRecords = false;
    {
        LinesOfFile head(NativeFileName(path));
        there = head.IsOpen();
        std::string_view line;
        if (head.Next(line)) firstLine.assign(line);
        while (!hasRecords && head.Next(line))
            hasRecords = !TrimRightText(std::string(line)).empty();
    }
    if (!there) {
        WriteBatch(path, dateLine + "\n");
        WriteLog(MessageText(640));
        return true;
    }
    std::string d;
    bool dateFirst = false;
    if (!firstLine.empty()) {
        std::vector<std::string> first = setup::SplitQuotedLine(firstLine);
        d = first.empty() ? std::string() : first[0];
        dateFirst = !d.empty() && d[0] >= '0' && d[0] <= '9';
    }
    if (d.empty()) d = today;
    const bool onlyDate = dateFirst && !hasRecords;
    const std::string dYMD = DateWithSlash(dateFirst ? d : today);
    const bool monthChanged = LeftText(todayYMD, 4) != LeftText(dYMD, 4);

    if (keepAll && (mode == 2 || (monthChanged && !onlyDate))) {
        // Every record stays: the batch is written anew under today's date
        // beside itself and renamed over it, as any change of a batch is.
        // Nothing is moved aside, so a crash leaves the batch as it was or
        // as it is now, and there is nothing for anyone to repair or to
        // take for a batch of its own.
        RolloverStep(1);
        RolloverStep(2);
        std::string why;
        if (!WriteKeptBatch(path, dateLine, why))
            WriteLog("no file: " + why);
        else
            RolloverStep(3);
    } else if (mode != 0) {
        // The batch file is moved aside under the backup name in one rename
        // (replacing the backup of the last rollover, whose records are in
        // the batch and the archive), then the archive and the new batch
        // file are written complete. A crash on the way leaves the records
        // in the backup, and the next rollover or start completes the work
        // from it (RepairRolloverLeftovers).
        const std::string backup = BackupOf(base);
        if (!MoveBatch(path, backup)) {
            WriteLog(MessageText(640));
            return true;
        }
        RolloverStep(1);
        // The records are read from the backup as they are sorted: the
        // pending ones into the new batch, the finished ones into the
        // month's archive.
        std::string keep = dateLine + "\n";
        ArchiveGrowth growth;
        LinesOfFile records(backup);
        std::string_view first;
        if (records.Peek(first) && IsDateLine(std::string(first))) records.Next(first);
        const std::string archive = ArchivePathOf(base, ext);
        if (!records.IsOpen() || !SortIntoArchive(records, archive, keep, staysOpen, growth)) {
            WriteLog("no file: " + archive);
            MoveBatch(backup, path);
            WriteLog(MessageText(640));
            return true;
        }
        RolloverStep(2);
        std::string why;
        if (!batchfile::WriteBeside(path, keep, why)) {
            // The disk took the archive but not the new batch: the records
            // go back to the batch, and out of the archive again.
            WriteLog("no file: " + why);
            TakeBackArchiveGrowth(growth);
            MoveBatch(backup, path);
            WriteLog(MessageText(640));
            return true;
        }
        RolloverStep(3);
    } else if (onlyDate && d != today) {
        WriteBatch(path, dateLine + "\n");
    }

    if (monthChanged) {
        const std::string slash = path.substr(0, path.find_last_of('/') + 1);
        const std::string letter = MidText(path, TextLength(path) - 4, 1);
        std::string yearFile = LeftText(ProcFetch(BatchBase), 6) + "T" + letter + "." + MessageText(511);
        ResolveDataPath(yearFile, 0, kBaseDataDir);
        std::vector<std::string> out;
        if (LeftText(dYMD, 2) == LeftText(todayYMD, 2)) {
            if (auto y = ReadLines(yearFile)) {
                for (const auto& line : *y) {
                    if (line.empty()) continue;
                    std::vector<std::string> v = setup::SplitQuotedLine(line);
                    for (size_t i : {1u, 3u, 5u})
                        if (i < v.size()) v[i].clear();
                    out.push_back(setup::JoinQuotedLine(v));
                }
            }
        }
        if (!WriteLines(yearFile, out)) WriteLog("no file: " + yearFile);
        const int32_t years = ProcFetchNum(ArchiveYears);
        if (years != 0) {
            int32_t digit = (100 + TextToNum(MidText(ext, 2, 1)) - years) % 10;
            std::string old = LeftText(base, TextLength(base) - 1) + "." + std::to_string(digit) + MidText(ext, 3, 2);
            std::string why;
            if (!batchfile::RemoveRegular(old, why)) WriteLog("Old archive not removed: " + why);
        }
        (void)slash;
    }
    WriteLog(MessageText(640));
    return true;
}

}  // namespace

bool DailyFileRollover(int32_t mode, const std::string& name) {
    return RollOver(mode, name, nullptr);
}

bool SettledBatchRollover(const std::string& name, const std::string& staysOpenPath,
                          const std::string* dayTotals) {
    // The records that stay open are read a block at a time, and only those
    // that may be pending are kept to be looked up: a settlement that took
    // part of a large batch leaves many records open, none of them held here.
    LinesOfFile lines(staysOpenPath);
    if (!lines.IsOpen()) {
        if (lines.Error() != ENOENT) {
            WriteLog("Rollover left for later, the records that stay open cannot be read: " +
                     staysOpenPath + " " + std::strerror(lines.Error()));
            return false;
        }
        return RollOver(-1, name, nullptr, dayTotals);
    }
    std::set<std::string> staysOpen;
    std::string raw;
    std::string_view at, next;
    if (lines.Peek(at) && IsDateLine(std::string(at))) lines.Next(at);
    while (lines.Next(at)) {
        if (at.empty()) continue;
        raw.assign(at);
        if (!RecordHoldsExtension(raw) && lines.Peek(next) && !IsMainLine(next)) {
            lines.Next(next);
            raw += '\n';
            raw += next;
        }
        if (MayBePending(raw)) staysOpen.insert(raw);
    }
    if (lines.Error() != 0) {
        WriteLog("Rollover left for later, the records that stay open cannot be read: " +
                 staysOpenPath + " " + std::strerror(lines.Error()));
        return false;
    }
    return RollOver(-1, name, &staysOpen, dayTotals);
}

}  // namespace nvx
