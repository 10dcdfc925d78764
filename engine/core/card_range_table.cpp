#include "core/card_range_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/memory_block_store.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "platform/files.h"
#include "platform/regular_file.h"

namespace nvx {
namespace {

constexpr int32_t kMsgRangeFile = 524;
constexpr int32_t kSpecialRange = 5;
constexpr int32_t kIndexKeys = 16;
constexpr int32_t kMaxRounds = 100;

struct FieldColumn {
    int field;
    int column;  // 1-based
    int width;
};

constexpr std::array<FieldColumn, 16> kLayout{{
    {10, 1, 30}, {11, 31, 30}, {1, 61, 20}, {2, 81, 2}, {3, 83, 2}, {4, 85, 2}, {5, 87, 2}, {6, 89, 1},
    {7, 90, 1}, {8, 91, 1}, {9, 92, 1}, {12, 93, 20}, {13, 113, 5}, {14, 118, 5}, {15, 123, 3}, {16, 126, 3},
}};

struct CardRangeState {
    int32_t tableHandle = 0;  // the records, then the blank end mark
    // range file index
    bool rangeReady = false;
    int32_t keyLength = 0;
    int32_t recordLength = 0;
    std::array<Text, kIndexKeys> keys;
    std::array<int32_t, kIndexKeys> recordNos{};

    void reset() { *this = CardRangeState{}; }
};

CardRangeState& state() {
    static CardRangeState s;
    return s;
}

void ResetCardRangeTable() { state().reset(); }
NVX_REGISTER_RESET(ResetCardRangeTable);

constexpr int32_t kTableFields = 17;
constexpr int32_t kTableBlock = (kCardRangeMax + 1) * kCardRangeRecord;

Text FieldOf(const std::vector<Text>& fields, int n) {
    return (n >= 0 && static_cast<size_t>(n) < fields.size()) ? fields[n] : Text();
}

// The request that was being worked on when the table is built: the line
// splitter goes through the request slots.
struct SavedRequest {
    Text text;
    std::array<Text, kRequestFieldCount> fields;
    SavedRequest() : text(ProcFetch(RequestText)) {
        for (int32_t n = 0; n < kRequestFieldCount; ++n) fields[n] = GetField(n);
    }
    void Restore() const {
        ProcStore(text, RequestText);
        for (int32_t n = 0; n < kRequestFieldCount; ++n) PutField(fields[n], n);
    }
};

// Line numbers are compared as numbers: the shipped file writes them with
// two digits ("01"), a hand-made one may not, and either must find its line.
// A field that is not all digits is never the line of an index.
bool IsLineOfIndex(const Text& field, int32_t index) {
    if (field.empty() || field.size() > 9) return false;
    for (char ch : field)
        if (ch < '0' || ch > '9') return false;
    return std::stol(field) == index;
}

// Host values for the line whose field 3 is the caller's index: the status
// goes to field 13 and up to three values separated by "|" to fields 14, 15
// and 16. The shortened text carries over to a later matching line.
void ApplyRewrite(Text& rest, int32_t index, int32_t status) {
    if (!IsLineOfIndex(GetField(3), index)) return;
    PutField(NumToText(status), 13);
    int32_t bar = FindText(rest, "|");
    if (bar > 0) {
        PutField(LeftText(rest, bar - 1), 14);
        rest = MidTextFrom(rest, bar + 1);
    }
    bar = FindText(rest, "|");
    if (bar > 0) {
        PutField(MidTextFrom(rest, bar + 1), 16);
        rest = LeftText(rest, bar - 1);
    }
    PutField(rest, 15);
}

void StoreTableRecord(const Text& record, int32_t position) {
    Text t = record;
    MemoryBlockStore(kTableBlock, state().tableHandle, t, position);
}

void BuildTable(Text& account, int32_t index, int32_t status) {
    const Text name = ProcFetch(BinTableFile);
    // A rewrite goes to a work copy beside the file, which then replaces it;
    // while file writes are switched off the file is left as it is. The work
    // copy has a name of this rewrite's own, made new: the file's fixed
    // work-copy name may be another program's (a batch's of the same stem,
    // another rewrite's), which would be emptied and taken for this one.
    const bool rewrite = !account.empty() && ProcFetchNum(NoFileWrite) == 0;
    Text workName;
    int32_t in = 0, out = 0, r = 0;
    OpenFileRetry(name, OpenRead, in, r);
    if (r == 0 && rewrite) {
        Text target = name;
        int32_t missing = 0;
        CheckFileExists(target, missing);
        const int made = platform::CreateUniqueBeside(NativeFileName(target), workName);
        if (made >= 0) ::close(made);
        int32_t w = made >= 0 ? 0 : -1;
        if (w == 0) OpenFileRetry(workName, OpenWrite, out, w);
        if (w != 0) {
            if (made >= 0) ::unlink(workName.c_str());
            CloseFileNo(in);
            r = -1;
        }
    }
    if (r != 0) {
        ProcStore(Text(), BinKeyList);
        return;
    }
    const SavedRequest saved;
    Text rest = MidTextFrom(account, 2);
    Text keyList;
    int32_t records = 0;
    int32_t dropped = 0;
    while (!EndOfFile(in)) {
        SplitRequestFields(in, kSplitStore);
        if (rewrite) {
            ApplyRewrite(rest, index, status);
            WriteRequestRecord(out, kRecordNoExtension, 0);
        }
        if (records >= kCardRangeMax) {
            ++dropped;
            continue;
        }
        std::vector<Text> fields;
        for (int32_t n = 0; n < kTableFields; ++n) fields.push_back(GetField(n));
        const Text record = CardRangeRecord(fields);
        WriteLog(ConcatText("BIN:", record));
        keyList += ConcatText("~", GetField(4), GetField(3));
        StoreTableRecord(record, records * kCardRangeRecord);
        ++records;
    }
    if (dropped > 0) WriteLog(ConcatText("BIN: table full, lines left out:", NumToText(dropped)));
    StoreTableRecord(SpaceText(kCardRangeRecord), records * kCardRangeRecord);
    CloseFileNo(in);
    if (rewrite) {
        CloseFileNo(out);
        // On disk before it takes the file's place, and the place on disk
        // once it has.
        const int written = platform::OpenRegularFile(workName, O_RDONLY);
        const bool flushed = written >= 0 && ::fsync(written) == 0;
        if (written >= 0) ::close(written);
        int32_t renamed = -1;
        if (flushed) RenameFile(workName, name, renamed);
        if (renamed != 0) {
            ::unlink(workName.c_str());
            WriteLog(ConcatText("BIN: rewrite failed:", name));
        } else {
            platform::SyncDirectoryOf(NativeFileName(workName));
        }
    }
    saved.Restore();
    ProcStore(keyList, BinKeyList);
}

// A column of a range record as the text routines cut it, without a copy:
// the look-up compares every record of the table for each card, and a copy
// of each column would cost more than the comparison.
std::string_view Column(std::string_view record, int32_t from, int32_t n) {
    if (n < 1 || from < 1 || static_cast<size_t>(from) > record.size()) return {};
    return record.substr(static_cast<size_t>(from) - 1, static_cast<size_t>(n));
}

// The length of a column without the blanks, line ends and tabs after it,
// as TrimRightText leaves it.
int32_t TrimmedLength(std::string_view column) {
    size_t e = column.size();
    while (e > 0 && (column[e - 1] == ' ' || column[e - 1] == '\n' || column[e - 1] == '\t')) --e;
    return static_cast<int32_t>(e);
}

bool RangeMatches(std::string_view record, const Text& account, int32_t status) {
    const int32_t L = TrimmedLength(Column(record, 1, 30));
    const int32_t H = TrimmedLength(Column(record, 31, 30));
    const int32_t A = TextLength(account);
    if (L > A || A > H) return false;
    // L is at most the length of the record and of the account here.
    const std::string_view accountView(account);
    if (record.substr(0, static_cast<size_t>(L)) > accountView.substr(0, static_cast<size_t>(L))) return false;
    if (Column(record, 31, A) < accountView) return false;
    const int32_t t = TextToNum(Text(Column(record, 85, 2)));
    if (status == 0 && Column(record, 89, 1) == "0" && t != kSpecialRange) return false;
    if (t == kSpecialRange && ProcFetchNum(PaymentType) != Payment::Debit) return false;
    return true;
}

void LookUp(const Text& account, int32_t& index, int32_t& status) {
    ProcStore(Text(), BinRecord);
    if (state().tableHandle == 0) return;
    const Text blank = SpaceText(kCardRangeRecord);
    // Each record is compared where it stands; only the matching record is
    // copied out.
    Text spare;
    for (int32_t i = 0; i <= kCardRangeMax; ++i) {
        const std::string_view view =
            MemoryBlockWindow(state().tableHandle, i * kCardRangeRecord, spare)
                .substr(0, static_cast<size_t>(kCardRangeRecord));
        if (view == blank) break;
        if (!RangeMatches(view, account, status)) continue;
        const Text record(view);
        ProcStore(record, BinRecord);
        if (ProcFetchNum(PaymentType) != Payment::Debit) index = TextToNum(MidText(record, 85, 2));
        ProcStore(TrimRightText(MidText(record, 61, 20)), CardName);
        ProcStore(MidText(record, 81, 2), CardTypeCode);
        ProcStore(TrimRightText(MidText(record, 93, 20)), BinLabel);
        const int slot = BinFloorBase + index;
        if (slot >= kFirstSlot && slot <= kLastSlot) {
            ProcStore(ConcatText(TrimRightText(MidText(record, 113, 5)), "00"), slot);
        } else {
            WriteLog(ConcatText("BIN: index out of range:", NumToText(index)));
        }
        ProcStore(MidText(record, 83, 2), BinKey);
        int32_t flag = CharCodeAt(record, 92) - 48;
        ProcStoreNum(flag == 2 ? -1 : flag, PurchaseCardFlag);
        ProcStoreNum(CharCodeAt(record, 91), BinEntryChar);
        status += 10;
        return;
    }
    ProcStore(Text(), CardName);
    status = kCardRangeNotFound;
}

// The range file is file number "-524": the text of that message in the
// data path.
Text RangeFileName() { return NumToText(-kMsgRangeFile); }

// The range file under a numbered file for one index build or one search;
// closed again however the work ends, the fatal error path included.
struct RangeFile {
    int32_t no = 0;
    bool open = false;
    RangeFile() {
        int32_t failed = 0;
        OpenFileRetry(RangeFileName(), OpenReadBinary, no, failed);
        open = failed == 0;
    }
    ~RangeFile() { CloseFileNo(no); }
    RangeFile(const RangeFile&) = delete;
    RangeFile& operator=(const RangeFile&) = delete;
};

// Where a failed seek or read in the range file is reported.
struct RangeIoLines {
    int32_t seek;
    int32_t read;
};
constexpr RangeIoLines kIndexIo{282, 287};
constexpr RangeIoLines kSearchIo{390, 395};

void RangeIoFailed(int32_t line) {
    SetFileLayerError(NormalizeFileError(errno));
    RaiseIoError(kModuleNxDosq2, line);
}

// The key and flag of record recordNo; blanks at or beyond the end.
Text ReadRangeRecord(int32_t fileNo, int64_t recordNo, const RangeIoLines& io) {
    auto& s = state();
    Text out(static_cast<size_t>(s.keyLength + 3), ' ');
    if (recordNo < 0) return out;
    if (!SeekFileNo(fileNo, recordNo * s.recordLength)) {
        RangeIoFailed(io.seek);
        return out;
    }
    if (ReadBytesIntoText(out, fileNo) == 0) RangeIoFailed(io.read);
    return out;
}

// A pass over a batch looks a range up for every record: within a pass
// the range file is taken as it stood at the pass's first search, read
// once into memory, so that a search costs no look at the directory and no
// read. Outside a pass every search reads the file as it stands.
struct PassRangeCopy {
    int32_t depth = 0;
    bool taken = false;
    int fd = -1;  // the descriptor the copy was read from; -1: no file
    std::string content;
    void reset() { *this = PassRangeCopy{}; }
};

PassRangeCopy& PassCopy() {
    static PassRangeCopy c;
    return c;
}

void ResetPassCopy() { PassCopy().reset(); }
NVX_REGISTER_RESET(ResetPassCopy);

void BuildRangeIndex() {
    auto& s = state();
    s.rangeReady = false;
    // A pass's copy is taken again from the file the new index is built on.
    PassCopy().taken = false;
    PassCopy().content.clear();
    RangeFile file;
    if (!file.open) return;
    Text first;
    if (ReadLineFromFile(first, kLineReadLimit, file.no) == 0) {
        RangeIoFailed(kIndexIo.read);
        return;
    }
    TrimLineEnd(first);
    if (TextLength(first) < 4) {
        WriteLog(ConcatText("range file line too short:", ProcFetch(DataPath), MessageText(kMsgRangeFile)));
        return;
    }
    s.rangeReady = true;
    s.keyLength = TextLength(first) - 3;
    s.recordLength = s.keyLength + 5;
    const int64_t n = FileLength(file.no) / s.recordLength;
    for (int i = 1; i <= 14; ++i) {
        const int64_t no = (i <= 13) ? (n * (i - 1)) / 13 : n - 1;
        s.recordNos[i] = static_cast<int32_t>(no);
        s.keys[i] = ReadRangeRecord(file.no, no, kIndexIo);
    }
    s.keys[0] = ConcatText(RepeatChar(s.keyLength, '0'), " R0");
    s.recordNos[0] = 0;
    s.keys[15] = ConcatText(RepeatChar(s.keyLength, '9'), " R0");
    s.recordNos[15] = static_cast<int32_t>(n + 1);
}

// The range file held open from one search to the next. Each search looks
// at the file's directory entry once: the same file (device and inode) is
// read where it is open, so a change written into it is read as it stands;
// a file replaced (written beside and renamed over) or removed is let go,
// and the new one is opened. While it is held, its inode cannot be taken by
// another file.
struct HeldRangeFile {
    int fd = -1;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

HeldRangeFile& HeldRange() {
    static HeldRangeFile h;
    return h;
}

void ResetHeldRange() {
    HeldRange().Close();
    HeldRange() = HeldRangeFile{};
}
NVX_REGISTER_RESET(ResetHeldRange);

// The descriptor of the range file as it is now; -1 when there is none to
// read (missing, or not to be opened here: the numbered files then say why,
// as a search always had them do).
int RangeFileDescriptor() {
    HeldRangeFile& h = HeldRange();
    std::string path = RangeFileName();
    ResolveDataPath(path, 0, kBaseDataDir);
    struct stat st{};
    // The name as it is spelled on disk is looked for only when the file
    // held is not under the very name asked for: the name found, when it
    // stands as asked, is that name, and one look at it is enough.
    if (h.fd >= 0 && h.path == path && ::stat(path.c_str(), &st) == 0 && h.device == st.st_dev &&
        h.inode == st.st_ino)
        return h.fd;
    path = NativeFileName(path);
    if (::stat(path.c_str(), &st) != 0) {
        h.Close();
        return -1;
    }
    if (h.fd >= 0 && h.path == path && h.device == st.st_dev && h.inode == st.st_ino) return h.fd;
    h.Close();
    const int fd = platform::OpenRegularFile(path, O_RDONLY);
    struct stat opened{};
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
        if (fd >= 0) ::close(fd);
        RangeFile file;  // reports the failure, or finds nothing to read
        return -1;
    }
    h.fd = fd;
    h.path = path;
    h.device = opened.st_dev;
    h.inode = opened.st_ino;
    return fd;
}

// The whole file behind fd, read from its start; false when a read failed.
bool ReadWholeDescriptor(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
}

// The descriptor a search reads: in a pass, the one of the pass's copy.
int SearchDescriptor() {
    PassRangeCopy& c = PassCopy();
    if (c.depth == 0) return RangeFileDescriptor();
    if (!c.taken) {
        c.taken = true;
        c.fd = RangeFileDescriptor();
        if (c.fd >= 0 && !ReadWholeDescriptor(c.fd, c.content)) {
            // The file is read record by record instead, where a failed
            // read is reported as it always was.
            c.content.clear();
            c.fd = -2;
        }
    }
    return c.fd == -2 ? RangeFileDescriptor() : c.fd;
}

// The key and flag of record recordNo; blanks at or beyond the end.
Text ReadHeldRecord(int fd, int64_t recordNo) {
    auto& s = state();
    Text out(static_cast<size_t>(s.keyLength + 3), ' ');
    if (recordNo < 0) return out;
    const off_t at = static_cast<off_t>(recordNo) * s.recordLength;
    if (const PassRangeCopy& c = PassCopy(); c.depth > 0 && c.fd >= 0 && fd == c.fd) {
        if (static_cast<uint64_t>(at) < c.content.size())
            c.content.copy(out.data(), out.size(), static_cast<size_t>(at));
        return out;
    }
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            RangeIoFailed(kSearchIo.read);
            return out;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return out;
}

void SearchRange(int32_t& result, const Text& key) {
    auto& s = state();
    if (!s.rangeReady) return;
    const int fd = SearchDescriptor();
    if (fd < 0) return;
    int i = 1;
    while (i < kIndexKeys && !(s.keys[i - 1] <= key && key <= s.keys[i])) ++i;
    if (i >= kIndexKeys) return;
    Text lo = s.keys[i - 1];
    Text hi = s.keys[i];
    int64_t position = s.recordNos[i - 1];
    int64_t step = s.recordNos[i] - s.recordNos[i - 1];
    for (int rounds = 0; rounds <= kMaxRounds; ++rounds) {
        if (TrimRightText(LeftText(hi, s.keyLength)) == key || TrimRightText(LeftText(lo, s.keyLength)) == key) {
            result = 0;
            return;
        }
        if (step == 1 && ((lo < key && key < hi) || (hi < key && key < lo))) {
            const Text& low = lo < hi ? lo : hi;
            if (!low.empty() && low.back() == '1') result = 0;
            return;
        }
        step = (step + 1) / 2;
        position = (lo > key) ? position - step : position + step;
        hi = lo;
        lo = ReadHeldRecord(fd, position);
    }
}

}  // namespace

Text CardRangeRecord(const std::vector<Text>& fields) {
    Text record = SpaceText(kCardRangeRecord);
    for (const FieldColumn& fc : kLayout) {
        Text v = FieldOf(fields, fc.field);
        v = LeftText(v, fc.width);
        for (int32_t i = 0; i < TextLength(v); ++i) record[fc.column - 1 + i] = v[i];
    }
    return record;
}

void BinTableLookup(Text& account, int32_t& index, int32_t& status) {
    if (account.empty() || account[0] == '~') {
        BuildTable(account, index, status);
        return;
    }
    LookUp(account, index, status);
}

RangeSearchPass::RangeSearchPass() { ++PassCopy().depth; }

RangeSearchPass::~RangeSearchPass() {
    PassRangeCopy& c = PassCopy();
    if (--c.depth > 0) return;
    c.reset();
}

void RangeTableLookup(int32_t& result, const Text& key) {
    if (result == -1) {
        BuildRangeIndex();
        return;
    }
    SearchRange(result, key);
}

}  // namespace nvx
