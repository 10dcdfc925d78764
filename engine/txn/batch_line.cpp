#include "txn/batch_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "batch/batch.h"
#include "core/card_masking.h"
#include "core/engine_log.h"
#include "core/field_unscrambler.h"
#include "crypt/stored_field.h"
#include "core/file_services.h"
#include "core/hex_check.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/regular_file.h"

namespace nvx {

namespace {

constexpr int32_t kLastRecordField = 20;
constexpr int32_t kKeepReceiptAsIs = 4;
constexpr int32_t kRecordKeyLength = 7;
constexpr int32_t kDamagedShown = 60;
constexpr size_t kShortestAccount = 12;
constexpr size_t kLongestName = 26;
// Expiry YYMM and the three-digit service code stay; what follows goes.
constexpr size_t kKeptAfterSeparator = 7;
const char* const kVerificationTags[] = {"CVV", "CVv", "CV2", "CVC"};

// The receipt block: marker, record key and the receipt text. The text is
// kept as hexadecimal pairs whatever its length (unless the device type
// keeps it plain), so that the reader's one rule brings every text back.
std::string ReceiptValue() {
    std::string block = ProcFetch(ReceiptBlock);
    if (!block.empty() && ProcFetchNum(SerDevType) != kKeepReceiptAsIs) block = TextToHex(block);
    std::string key = LeftText(ProcFetch(RecordKey), kRecordKeyLength);
    key.resize(kRecordKeyLength, ' ');
    return "<" + MessageText(MsgReceiptMarker) + ">" + key + block;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits run ending just before position end: its length.
size_t DigitsBefore(const std::string& v, size_t end) {
    size_t n = 0;
    while (n < end && IsDigit(v[end - 1 - n])) ++n;
    return n;
}

// Drops the characters from 'from' up to the end sentinel, the next track
// or the end of the value; returns where scanning goes on.
size_t DropDiscretionary(std::string& v, size_t from) {
    size_t to = from;
    while (to < v.size() && v[to] != '?' && v[to] != ';' && v[to] != '%') ++to;
    v.erase(from, to - from);
    return from;
}

std::string DropTaggedVerification(const std::string& field) {
    std::string out = field;
    for (const char* tag : kVerificationTags) {
        const std::string marker = "<" + std::string(tag) + ">";
        size_t at = 0;
        while ((at = out.find(marker, at)) != std::string::npos) {
            const size_t from = at + marker.size();
            size_t to = out.find('<', from);
            if (to == std::string::npos) to = out.size();
            out.erase(from, to - from);
            at = from;
        }
    }
    return out;
}

}  // namespace

std::string EscapeBatchValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out;
}

std::string JoinBatchValues(const BatchValues& values) {
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) line += ',';
        line += '"' + EscapeBatchValue(values[i]) + '"';
    }
    return line;
}

bool ScanBatchLine(std::string_view text, std::vector<BatchValueSpan>& spans) {
    spans.clear();
    size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
    const char* s = text.data();
    // Most values are short: they are looked through directly, and only the
    // rest of a long one (a receipt block) with memchr.
    const auto find = [s, n](size_t from, char c) -> size_t {
        const size_t near = std::min(n, from + 16);
        for (size_t k = from; k < near; ++k)
            if (s[k] == c) return k;
        if (near >= n) return std::string_view::npos;
        const void* at = std::memchr(s + near, c, n - near);
        return at ? static_cast<size_t>(static_cast<const char*>(at) - s) : std::string_view::npos;
    };
    size_t i = 0;
    for (;;) {
        BatchValueSpan value;
        if (i < n && s[i] == '"') {
            value.from = static_cast<uint32_t>(++i);
            for (;;) {
                const size_t quote = find(i, '"');
                if (quote == std::string_view::npos) return false;  // the closing quote is missing
                if (quote + 1 < n && s[quote + 1] == '"') {
                    value.doubledQuotes = true;
                    i = quote + 2;
                    continue;
                }
                value.length = static_cast<uint32_t>(quote - value.from);
                i = quote + 1;
                break;
            }
            if (i < n && s[i] != ',') return false;
        } else {
            const size_t comma = find(i, ',');
            const size_t end = comma == std::string_view::npos ? n : comma;
            value.from = static_cast<uint32_t>(i);
            value.length = static_cast<uint32_t>(end - i);
            i = end;
        }
        spans.push_back(value);
        if (i >= n) return true;
        ++i;  // the comma
    }
}

std::string BatchSpanValue(std::string_view line, const BatchValueSpan& span) {
    const std::string_view raw = line.substr(span.from, span.length);
    if (!span.doubledQuotes) return std::string(raw);
    std::string value;
    value.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        value += raw[i];
        if (raw[i] == '"') ++i;  // the second of a doubled quote
    }
    return value;
}

bool ParseBatchLine(const std::string& text, BatchValues& values) {
    thread_local std::vector<BatchValueSpan> spans;
    values.clear();
    if (!ScanBatchLine(text, spans)) return false;
    values.reserve(spans.size());
    for (const BatchValueSpan& span : spans) values.push_back(BatchSpanValue(text, span));
    return true;
}

BatchValues RequestValues() {
    BatchValues values;
    values.push_back(ProcFetch(RequestText));
    for (int32_t n = 0; n <= kLastRecordField; ++n) values.push_back(GetField(n));
    return values;
}

BatchValues ExtensionValues() {
    return {ProcFetch(TxnDate),   ProcFetch(TxnTime), ProcFetch(ResponseText),
            ProcFetch(TxnStatus), ReceiptValue(),     ProcFetch(SequenceNumber)};
}

void ScrambleAccountValues(BatchValues& values) {
    if (values.empty()) return;
    const std::string seq = ProcFetch(SequenceNumber);
    for (int32_t n = storedfield::kFirstField; n <= storedfield::kLastField; ++n) {
        const size_t at = static_cast<size_t>(n) + 1;
        // A record read back without turning its accounts back keeps them.
        if (at < values.size() && storedfield::ScramblesField(values[0], n, values[at]))
            values[at] = storedfield::Scramble(values[at], seq, n);
    }
}

std::string ReduceTrackData(const std::string& value) {
    std::string v = value;
    size_t i = 0;
    while (i < v.size()) {
        const char c = v[i];
        // Some readers deliver the track-2 separator as "D".
        const size_t digits = (c == '=' || c == '^' || c == 'D') ? DigitsBefore(v, i) : 0;
        if (digits < kShortestAccount) {
            ++i;
            continue;
        }
        size_t sep = i;
        if (c == '^') {
            // Track 1: the name runs to the next "^".
            const size_t close = v.find('^', i + 1);
            if (close == std::string::npos || close - i - 1 > kLongestName) {
                ++i;
                continue;
            }
            sep = close;
        }
        // What is kept starts just after the separator (at 1-based position
        // sep + 2) and must be all there and all digits.
        if (!AllDigits(v, static_cast<int32_t>(sep) + 2,
                       static_cast<int32_t>(kKeptAfterSeparator))) {
            i = sep + 1;
            continue;
        }
        i = DropDiscretionary(v, sep + 1 + kKeptAfterSeparator);
    }
    return v;
}

namespace {

// The request fields that the form's tag list (four characters per field,
// the tag first) names as card verification values.
std::vector<int32_t> VerificationFields(const std::string& tagCells) {
    std::vector<int32_t> fields;
    for (const char* tag : kVerificationTags)
        for (size_t p = 0; p + 3 <= tagCells.size(); p += 4)
            if (tagCells.compare(p, 3, tag) == 0) fields.push_back(static_cast<int32_t>(p / 4));
    return fields;
}

// The verification values the current request carries: its fields named
// so by the form, and the values tagged inside any field ("<CVV>123").
std::vector<std::string> RequestVerificationValues() {
    std::vector<std::string> found;
    for (int32_t n : VerificationFields(ProcFetch(FieldTagCells)))
        if (n <= kLastRecordField) found.push_back(TrimRightText(TrimLeftText(GetField(n))));
    for (int32_t n = 0; n <= kLastRecordField; ++n) {
        const std::string v = GetField(n);
        for (const char* tag : kVerificationTags) {
            const std::string marker = "<" + std::string(tag) + ">";
            for (size_t at = v.find(marker); at != std::string::npos; at = v.find(marker, at + 1)) {
                const size_t from = at + marker.size();
                const size_t to = std::min(v.find('<', from), v.size());
                found.push_back(TrimRightText(TrimLeftText(v.substr(from, to - from))));
            }
        }
    }
    return found;
}

// A verification value that a host echoes without its tag: the request's
// own value of three or four digits where it stands in the reply as a
// number of its own (no digit on either side), each digit "*". A longer run
// of digits that happens to hold it (an amount, a message packed in
// digits) is no echo of it and stays.
void BlankEchoedVerificationValues(std::string& reply) {
    for (const std::string& value : RequestVerificationValues()) {
        if (value.size() < 3 || value.size() > 4 || !AllDigits(value)) continue;
        for (size_t at = reply.find(value); at != std::string::npos;
             at = reply.find(value, at + 1)) {
            const size_t end = at + value.size();
            if ((at > 0 && IsDigit(reply[at - 1])) || (end < reply.size() && IsDigit(reply[end])))
                continue;
            for (size_t k = at; k < end; ++k) reply[k] = '*';
        }
    }
}

}  // namespace

void DropCardSecrets(BatchValues& values, const std::string& tagCells) {
    for (size_t at = 1; at < values.size() && at <= static_cast<size_t>(kLastRecordField) + 1; ++at)
        values[at] = DropTaggedVerification(ReduceTrackData(values[at]));
    for (int32_t n : VerificationFields(tagCells)) {
        const size_t at = static_cast<size_t>(n) + 1;
        if (at < values.size()) values[at].clear();
    }
}

std::string StoredReplyText(const std::string& reply) {
    std::string out = MaskTracksAndVerificationValues(reply);
    // The accounts the request carries: a run of 12 to 19 digits standing
    // alone in a field that passes the Luhn check, or in front of a track
    // separator.
    std::vector<std::string> accounts;
    for (int32_t n = 0; n <= kLastRecordField; ++n) {
        const std::string v = GetField(n);
        size_t i = 0;
        while (i < v.size()) {
            if (!IsDigit(v[i])) {
                ++i;
                continue;
            }
            const size_t from = i;
            while (i < v.size() && IsDigit(v[i])) ++i;
            const size_t run = i - from;
            if (run < kShortestAccount || run > 19) continue;
            const bool separated = i < v.size() && (v[i] == '=' || v[i] == '^' || v[i] == 'D');
            if (separated || LuhnValid(v.substr(from, run))) accounts.push_back(v.substr(from, run));
        }
    }
    for (const std::string& account : accounts) {
        for (size_t at = out.find(account); at != std::string::npos; at = out.find(account, at + 1))
            for (size_t k = at + 6; k + 4 < at + account.size(); ++k) out[k] = '*';
    }
    BlankEchoedVerificationValues(out);
    return out;
}

std::string BatchRecordText(int32_t x, bool scramble, bool dropSecrets) {
    BatchValues main = RequestValues();
    if (dropSecrets) DropCardSecrets(main, ProcFetch(FieldTagCells));
    if (scramble && x != kRecordShort) ScrambleAccountValues(main);
    std::string text = JoinBatchValues(main);
    if (x == kRecordShort) return text + "\r\n";
    BatchValues extensionValues = ExtensionValues();
    if (dropSecrets) extensionValues[2] = StoredReplyText(extensionValues[2]);
    const std::string extension = JoinBatchValues(extensionValues);
    if (x == kRecordOneLine) return text + "," + extension + "\r\n";
    return text + "\r\n" + extension + "\r\n";
}

std::string BatchRecordInMemory() {
    return JoinBatchValues(RequestValues()) + "," + JoinBatchValues(ExtensionValues());
}

void StoreBatchValues(const BatchValues& values, int32_t mode) {
    for (int32_t n = 0; n < kRequestFieldCount; ++n) ProcStore(std::string(), RequestField0 + n);
    ProcStore(values.empty() ? std::string() : values[0], RequestText);
    for (size_t i = 1; i < values.size() && i < static_cast<size_t>(kBatchRecordValues); ++i)
        PutField(values[i], static_cast<int>(i) - 1);
    // The extension and the scrambled accounts are read as every request
    // record is read.
    if (mode == kRecordTwoLines) TakeRecordExtension();
    if (mode != 0 && mode != 1) UnscrambleRecordAccounts();
}

bool SplitBatchLine(const std::string& line, int32_t mode) {
    BatchValues values;
    if (!ParseBatchLine(line, values)) return false;
    StoreBatchValues(values, mode);
    return true;
}

std::string BatchDataPath(const std::string& name) {
    std::string resolved = name;
    ResolveDataPath(resolved, 0, kBaseDataDir);
    return NativeFileName(resolved);
}

bool AppendWholeLines(const std::string& path, const std::string& text, batchfile::Result* result) {
    const batchfile::Result r = batchfile::Append(path, text);
    if (r.closedCutLine) WriteLog("Cut line closed:" + path);
    if (!r.ok()) WriteLog("Append failed:" + r.why);
    if (result != nullptr) *result = r;
    return r.ok();
}

std::string StoreRefusalText(const std::string& path, const batchfile::Result& result) {
    constexpr int32_t kMsgStoreFileError = 131;
    if (result.kind == batchfile::Result::Locked) return result.why;
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The door's reason names the file first.
    std::string reason = result.why;
    if (reason.rfind(name + " ", 0) == 0) reason.erase(0, name.size() + 1);
    return name + " " + MessageText(kMsgStoreFileError) + ": " + reason;
}

std::string BatchRecordView::Value(size_t i) const {
    if (i < first_.size()) return BatchSpanValue(firstLine_, first_[i]);
    i -= first_.size();
    return i < second_.size() ? BatchSpanValue(secondLine_, second_[i]) : std::string();
}

std::string_view BatchRecordView::Raw(size_t i, bool& doubledQuotes) const {
    doubledQuotes = false;
    const std::vector<BatchValueSpan>& spans = i < first_.size() ? first_ : second_;
    const std::string_view line = i < first_.size() ? firstLine_ : secondLine_;
    if (i >= first_.size()) i -= first_.size();
    if (i >= spans.size()) return std::string_view();
    doubledQuotes = spans[i].doubledQuotes;
    return line.substr(spans[i].from, spans[i].length);
}

void BatchRecordView::Values(BatchValues& out) const {
    out.clear();
    out.reserve(Size());
    for (size_t i = 0; i < Size(); ++i) out.push_back(Value(i));
}

namespace {
constexpr size_t kReadBlock = 256 * 1024;
}  // namespace

BatchFileReader::BatchFileReader(const std::string& name) : name_(name) {
    std::string resolved = name;
    ResolveDataPath(resolved, 0, kBaseDataDir);
    if (!TestFileExists(resolved)) {
        WriteLog("no file:" + resolved);
        return;
    }
    Open(NativeFileName(resolved));
}

BatchFileReader::BatchFileReader(const std::string& name, const std::string& path) : name_(name) {
    Open(path);
    if (fd_ < 0) WriteLog("no file:" + path);
}

BatchFileReader::~BatchFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

void BatchFileReader::Open(const std::string& path) {
    fd_ = platform::OpenRegularFile(path, O_RDONLY);
    if (fd_ < 0) return;
    buffer_.resize(kReadBlock);
    struct stat st {};
    if (::fstat(fd_, &st) == 0) openedLength_ = static_cast<int64_t>(st.st_size);
}

// Reads on into the buffer after what is still unread; false at the end of
// the file (or when it cannot be read any further).
bool BatchFileReader::Fill() {
    if (ended_ || fd_ < 0) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        bufferOffset_ += static_cast<int64_t>(begin_);
        begin_ = 0;
    }
    // A line longer than the buffer makes it grow.
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        end_ += static_cast<size_t>(n);
        return true;
    }
}

bool BatchFileReader::ReadLine(std::string_view& line, bool& whole) {
    if (held_) {
        held_ = false;
        line = heldLine_;
        whole = heldWhole_;
        lineStart_ = heldStart_;
        return true;
    }
    if (fd_ < 0) return false;
    size_t scanned = begin_;
    for (;;) {
        const void* nl = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned);
        if (nl) {
            const size_t at = static_cast<size_t>(static_cast<const char*>(nl) - buffer_.data());
            lineStart_ = bufferOffset_ + static_cast<int64_t>(begin_);
            line = std::string_view(buffer_.data() + begin_, at - begin_);
            begin_ = at + 1;
            whole = true;
            break;
        }
        const size_t had = end_ - begin_;
        if (!Fill()) {
            if (begin_ == end_) return false;
            lineStart_ = bufferOffset_ + static_cast<int64_t>(begin_);
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            whole = false;
            break;
        }
        scanned = begin_ + had;
    }
    ++lineNo_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An old editor's end-of-file mark is no line.
    if (!whole && line == "\x1A") return false;
    return true;
}

void BatchFileReader::Damaged(int64_t lineNo, std::string_view line, const char* why) {
    ++damaged_;
    if (damagedSink_) damagedSink_->emplace_back(line);
    WriteLog("Damaged batch line:" + name_ + NumToText(static_cast<int32_t>(lineNo)) + " " + why +
             " " +
             MaskCardNumbers(LeftText(std::string(line.substr(0, kDamagedShown)), kDamagedShown)));
}

bool BatchFileReader::NextRecord(BatchRecordView& record, bool joining) {
    std::string_view line;
    bool whole = false;
    while (!PastRecords() && ReadLine(line, whole)) {
        const int64_t at = lineNo_;
        if (line.empty() && whole) continue;
        record.firstLine_ = line;
        record.secondLine_ = std::string_view();
        record.second_.clear();
        if (!whole || !ScanBatchLine(line, record.first_)) {
            Damaged(at, line, "cut");
            continue;
        }
        const size_t count = record.first_.size();
        if (!joining || count == static_cast<size_t>(kBatchRecordValues)) return true;
        if (count != static_cast<size_t>(kBatchMainValues)) {
            Damaged(at, line, "values");
            continue;
        }
        // The main part stays readable while the next line is read.
        record.firstCopy_.assign(line);
        record.firstLine_ = record.firstCopy_;
        std::string_view next;
        bool nextWhole = false;
        const bool readNext = ReadLine(next, nextWhole);
        if (readNext) {
            if (nextWhole && ScanBatchLine(next, record.second_)) {
                if (record.second_.size() == static_cast<size_t>(kBatchExtensionValues)) {
                    record.secondLine_ = next;
                    return true;
                }
                // A whole line that is not this record's extension may start
                // the next record; anything else is the rest of this damaged
                // one.
                if (record.second_.size() == static_cast<size_t>(kBatchMainValues) ||
                    record.second_.size() == static_cast<size_t>(kBatchRecordValues)) {
                    held_ = true;
                    heldLine_.assign(next);
                    heldWhole_ = nextWhole;
                    heldStart_ = lineStart_;
                }
            }
            record.second_.clear();
        }
        Damaged(at, record.firstLine_, "no extension");
        // The rest of the damaged record goes with it.
        if (readNext && !held_ && damagedSink_) damagedSink_->emplace_back(next);
    }
    return false;
}

bool BatchFileReader::Next(BatchValues& values, bool joining) {
    if (!NextRecord(record_, joining)) return false;
    record_.Values(values);
    return true;
}

std::vector<std::string> BatchFileReader::LastLines() const {
    std::vector<std::string> lines{std::string(record_.firstLine_)};
    if (!record_.secondLine_.empty()) lines.emplace_back(record_.secondLine_);
    return lines;
}

bool BatchFileReader::NextRawLine(std::string& line) {
    std::string_view view;
    bool whole = false;
    if (!ReadLine(view, whole)) return false;
    line.assign(view);
    return true;
}

}  // namespace nvx
