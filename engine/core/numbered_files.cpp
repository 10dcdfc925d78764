#include "core/numbered_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "core/comms_trace.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/text_services.h"
#include "platform/last_error.h"
#include "platform/regular_file.h"

namespace nvx {

namespace {

constexpr int kEndByte = 0xFF;  // the field reader's "end of file" character
constexpr int kCtrlZ = 0x1A;
constexpr int32_t kLineReadFailLine = 423;

struct FileEntry {
    std::FILE* stream = nullptr;
    bool text = false;   // CR LF and Ctrl-Z handling
    bool atEnd = false;  // a read met the end (or a Ctrl-Z in text mode)
    int64_t length = 0;  // recorded by the file opener
    // The first write or flush that did not reach the file (its system
    // error number), kept until the file is closed: the statement that
    // wrote goes on as if it had, and only the placing of a file opened
    // beside its name asks.
    int writeError = 0;
    std::string path;  // the name it was opened under
    // A file opened beside its name: its own unique name and the name it
    // is to stand under once placed. Closed unplaced, it is removed.
    std::string beside;
    std::string target;
};

// Closes the stream of an entry; a file opened beside its name and never
// placed goes with it.
void Drop(FileEntry& e) {
    if (e.stream) std::fclose(e.stream);
    if (!e.beside.empty()) ::unlink(e.beside.c_str());
    e = FileEntry{};
}

struct NumberedFilesState {
    std::array<FileEntry, kLastFileNo + 1> entries;
    LastLineRecord lastLine;
    void reset() {
        for (auto& e : entries) Drop(e);
        lastLine = LastLineRecord{};
    }
};

NumberedFilesState& State() {
    static NumberedFilesState state;
    return state;
}

FileWriteHook gFileWriteHook = nullptr;

void ResetNumberedFiles() { State().reset(); }
NVX_REGISTER_RESET(ResetNumberedFiles);

FileEntry* Entry(int32_t n) {
    if (n < kFirstFileNo || n > kLastFileNo) return nullptr;
    FileEntry& e = State().entries[static_cast<size_t>(n)];
    return e.stream ? &e : nullptr;
}

// One byte as the reader sees it, or EOF. Text mode turns CR LF into one
// line feed and stops at a Ctrl-Z, which stays unread.
int GetByte(FileEntry& e) {
    int c = std::fgetc(e.stream);
    if (c == EOF) {
        e.atEnd = true;
        return EOF;
    }
    if (!e.text) return c;
    if (c == kCtrlZ) {
        std::ungetc(c, e.stream);
        e.atEnd = true;
        return EOF;
    }
    if (c == '\r') {
        int d = std::fgetc(e.stream);
        if (d == '\n') return '\n';
        if (d != EOF) std::ungetc(d, e.stream);
    }
    return c;
}

int64_t Position(const FileEntry& e) { return static_cast<int64_t>(std::ftell(e.stream)); }

bool Seek(FileEntry& e, int64_t pos, int whence) {
    if (std::fseek(e.stream, static_cast<long>(pos), whence) != 0) return false;
    e.atEnd = false;
    return true;
}

// Whether the next byte of a text-mode file is a Ctrl-Z, which ends its data.
bool AtCtrlZ(FileEntry& e) {
    if (!e.text) return false;
    int c = std::fgetc(e.stream);
    if (c == EOF) return false;
    std::ungetc(c, e.stream);
    return c == kCtrlZ;
}

bool WriteAll(FileEntry& e, const std::string& t) {
    if (t.empty()) return true;
    if (!e.text) return std::fwrite(t.data(), 1, t.size(), e.stream) == t.size();
    std::string out;
    out.reserve(t.size() + 8);
    for (char c : t) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return std::fwrite(out.data(), 1, out.size(), e.stream) == out.size();
}

// Opens a stream as fopen does, except that a file it creates is owner-only
// (most of what the engine writes holds card data) and that only a regular
// file is opened: a link or a pipe that someone put under the name of a
// log, report, receipt or request file is refused and logged.
std::FILE* OpenStream(const std::string& path, const std::string& how) {
    return platform::OpenRegularStream(path, how);
}

// Keeps the first failure of a write to the entry for its placing.
void NoteWriteError(FileEntry& e, int err) {
    if (e.writeError == 0) e.writeError = err != 0 ? err : EIO;
}

// A name for a file beside target that nobody else uses: the target's name,
// a random part and ".tmp". The open with O_EXCL is what makes it ours.
std::string BesideName(const std::string& target) {
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string tag;
    for (uint64_t r = random(), i = 0; i < 12; ++i, r >>= 4) tag.push_back(kDigits[r & 15]);
    return target + "." + tag + ".tmp";
}

// A rename is on the disk only once the directory that holds the name is.
int SyncDirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

void TraceFileStatement(const std::string& label) {
    std::string l = label;
    std::string data;
    int32_t mode = 2, row = 0, col = 0;
    TraceComText(l, data, mode, row, col, 0, 0);
}

}  // namespace

int32_t OpenFileNo(const std::string& name, int32_t mode, int32_t n, int32_t& status) {
    static constexpr int32_t kLines[] = {456, 466, 475, 500, 489, 511};
    if (mode >= OpenRead && mode <= OpenWriteBinary && n >= kFirstFileNo && n <= kLastFileNo) {
        FileEntry& e = State().entries[static_cast<size_t>(n)];
        if (e.stream) {
            // A number in use is a fault of the caller; the old stream stays.
            SetFileLayerError(EINVAL);
            RaiseIoError(kModuleNxComOpn, kLines[mode]);
        } else {
            std::string path = NativeFileName(name);
            // Binary modes; text handling is our own.
            const char* how = mode == OpenRead || mode == OpenReadBinary     ? "rb"
                              : mode == OpenWrite || mode == OpenWriteBinary ? "wb"
                              : mode == OpenAppend                           ? "ab"
                                                                             : "rb+";
            errno = 0;
            std::FILE* f = path.empty() ? nullptr : OpenStream(path, how);
            if (!f && mode == OpenUpdateBinary && errno == ENOENT) f = OpenStream(path, "wb+");
            int err = path.empty() ? ENOENT : errno;
            if (f) {
                e = FileEntry{};
                e.stream = f;
                e.path = path;
                e.text = mode == OpenRead || mode == OpenWrite || mode == OpenAppend;
            } else {
                SetFileLayerError(NormalizeFileError(err));
                RaiseIoError(kModuleNxComOpn, kLines[mode]);
            }
        }
    } else if (mode >= OpenRead && mode <= OpenWriteBinary) {
        // A file number outside the table cannot hold a stream.
        SetFileLayerError(EINVAL);
        RaiseIoError(kModuleNxComOpn, kLines[mode]);
    }
    status = TakeErrorCode();
    return status;
}

void CloseFileNo(int32_t& v) {
    if (v < kFirstFileNo || v > kLastFileNo) {
        v = 0;
        return;
    }
    FileEntry& e = State().entries[static_cast<size_t>(v)];
    if (e.stream) {
        if (v < kFirstUntracedFileNo && ProcFetchNum(DebugMode) >= 7)
            TraceFileStatement("CLS:" + NumToText(v));
    }
    Drop(e);
    v = 0;
}

int32_t ReadLineFromFile(std::string& t, int32_t k, int32_t n) {
    t.clear();
    FileEntry* e = Entry(n);
    if (!e) return 0;
    while (static_cast<int32_t>(t.size()) < k - 1) {
        int c = GetByte(*e);
        if (c == EOF) break;
        t.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return std::ferror(e->stream) ? 0 : 1;
}

int32_t ReadFieldFromFile(int32_t n, std::string& t) {
    t.clear();
    FileEntry* e = Entry(n);
    if (!e) return 0;
    auto next = [&]() {
        int c = GetByte(*e);
        return c == EOF ? kEndByte : c;
    };
    int c = next();
    bool quoted = c == '"';
    auto terminator = [&](int ch) {
        return ch == '\n' || ch == '\r' || ch == kEndByte || (quoted && ch == '"');
    };
    auto separator = [&](int ch) {
        return ch == '\n' || ch == '\r' || ch == kEndByte ||
               (quoted && (ch == '"' || ch == ',' || ch == ' '));
    };
    // A plain field starts with whatever came first, even a line end, so
    // that a read always moves on.
    if (!quoted && !e->atEnd) t.push_back(static_cast<char>(c));
    if (!e->atEnd) {
        for (;;) {
            c = next();
            if (terminator(c)) break;
            t.push_back(static_cast<char>(c));
        }
    }
    while (!e->atEnd && separator(c)) c = next();
    if (c != kEndByte) Seek(*e, -2, SEEK_CUR);
    return 1;
}

int32_t ReadFromFileNo(int32_t n, std::string& t, int32_t& m) {
    t.clear();
    if (EndOfFile(n)) {
        m = -1;
        return -1;
    }
    FileEntry& e = State().entries[static_cast<size_t>(n)];
    if (m != 0) {
        int64_t before = Position(e);
        if (!ReadLineFromFile(t, kLineReadLimit, n)) {
            SetFileLayerError(errno);
            RaiseIoError(kModuleNxComOpn, kLineReadFailLine);
            // A read that failed in a way the handler lets pass ends the
            // data, so that a reading loop cannot run on for ever.
            e.atEnd = true;
        }
        LastLineRecord& last = State().lastLine;
        last.fileNo = n;
        last.before = before;
        last.after = Position(e);
        last.line = t;
        TrimLineEnd(t);
    } else {
        ReadFieldFromFile(n, t);
    }
    m = EndOfFile(n) ? -1 : 0;
    return m;
}

void PrintToFile(int32_t n, const std::string& t, int32_t w) {
    FileEntry* e = Entry(n);
    if (!e) return;
    std::string out = w == 1 ? t : w == -1 ? "\"" + t + "\"\n" : t + "\n";
    if (gFileWriteHook) {
        // Text mode writes each line feed as two bytes.
        const auto feeds = e->text ? std::count(out.begin(), out.end(), '\n') : 0;
        gFileWriteHook(e->path, Position(*e), static_cast<int64_t>(out.size()) + feeds);
    }
    bool ok = WriteAll(*e, out) && std::fflush(e->stream) == 0;
    if (!ok) {
        NoteWriteError(*e, errno);
        SetFileLayerError(NormalizeFileError(errno));
        SetRuntimeErrorCode(kErrFailed);
    }
    int32_t code = TakeErrorCode();
    if (code != 0 && n < kFirstUntracedFileNo)
        TraceFileStatement("Wrt ERR" + NumToText(code) + NumToText(n) + t);
}

void PrintToScreen(const std::string& t, int32_t f) {
    std::fwrite(t.data(), 1, t.size(), stdout);
    if (f != 0) std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string ReadBytesFromFile(int32_t k, int32_t n) {
    FileEntry* e = Entry(n);
    if (k <= 0 || !e) return std::string();
    std::string t(static_cast<size_t>(k), ' ');
    size_t got = std::fread(t.data(), 1, t.size(), e->stream);
    if (got < t.size()) e->atEnd = true;
    return t;
}

int32_t ReadBytesIntoText(std::string& t, int32_t n) {
    FileEntry* e = Entry(n);
    if (!e || t.empty()) return 0;
    size_t got = std::fread(t.data(), 1, t.size(), e->stream);
    if (got == t.size()) return 1;
    if (std::ferror(e->stream)) return 0;
    e->atEnd = true;
    return 1;
}

int32_t FileLength(int32_t n) {
    FileEntry* e = Entry(n);
    if (!e) return 0;
    std::fflush(e->stream);
    int64_t here = Position(*e);
    bool wasEnd = e->atEnd;
    if (here < 0 || !Seek(*e, 0, SEEK_END)) return 0;
    int64_t len = Position(*e);
    Seek(*e, here, SEEK_SET);
    e->atEnd = wasEnd;
    return static_cast<int32_t>(len < 0 ? 0 : len);
}

int32_t FilePosition(int32_t n) {
    FileEntry* e = Entry(n);
    if (!e) return 0;
    int64_t p = Position(*e);
    return static_cast<int32_t>(p < 0 ? 0 : p);
}

bool EndOfFile(int32_t n) {
    FileEntry* e = Entry(n);
    if (!e) return true;
    int64_t p = Position(*e);
    if (p < 0) return true;
    // Besides the recorded length, a read that met the real end (a file
    // that shrank) or a Ctrl-Z ending a text file's data is the end too;
    // otherwise a reading loop would never see the end of such a file.
    return e->length - p <= 0 || e->atEnd || AtCtrlZ(*e);
}

int32_t FreeFileNo() {
    for (int32_t n = kFirstFileNo; n <= kLastFileNo; ++n) {
        if (!State().entries[static_cast<size_t>(n)].stream) {
            platform::SetLastErrorValue(platform::kErrorSuccess);
            return n;
        }
    }
    platform::SetLastErrorValue(platform::kErrorNoMoreFiles);
    return -1;
}

bool FileNoOpen(int32_t n) { return Entry(n) != nullptr; }

void RecordFileLength(int32_t n, int64_t length) {
    if (FileEntry* e = Entry(n)) e->length = length;
}

bool SeekFileNo(int32_t n, int64_t position) {
    FileEntry* e = Entry(n);
    return e && position >= 0 && Seek(*e, position, SEEK_SET);
}

void FlushFileNo(int32_t n) {
    if (FileEntry* e = Entry(n)) std::fflush(e->stream);
}

bool OwnerOnlyFileNo(int32_t n) {
    FileEntry* e = Entry(n);
    return e && ::fchmod(::fileno(e->stream), S_IRUSR | S_IWUSR) == 0;
}

const LastLineRecord& LastLineRead() { return State().lastLine; }

bool OverwriteLastLineStart(const std::string& t) {
    const LastLineRecord& last = State().lastLine;
    FileEntry* e = Entry(last.fileNo);
    if (!e || !Seek(*e, last.before, SEEK_SET)) return false;
    bool ok =
        std::fwrite(t.data(), 1, t.size(), e->stream) == t.size() && std::fflush(e->stream) == 0;
    if (!ok) NoteWriteError(*e, errno);
    return Seek(*e, last.after, SEEK_SET) && ok;
}

int32_t OpenBesideFileNo(const std::string& name, int32_t mode, int32_t& n) {
    n = 0;
    if (mode != OpenWrite && mode != OpenWriteBinary) return EINVAL;
    const std::string target = NativeFileName(name);
    if (target.empty()) return ENOENT;
    const int32_t free = FreeFileNo();
    if (free < 0) return EMFILE;
    std::string beside;
    int fd = -1;
    // Another name is drawn while one is taken; anything else is no chance
    // to be waited out.
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        beside = BesideName(target);
        fd = platform::OpenRegularFile(beside, O_WRONLY | O_CREAT | O_EXCL);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        ::unlink(beside.c_str());
        return err;
    }
    FileEntry& e = State().entries[static_cast<size_t>(free)];
    e = FileEntry{};
    e.stream = f;
    e.text = mode == OpenWrite;
    e.path = beside;
    e.beside = beside;
    e.target = target;
    n = free;
    return 0;
}

namespace {

// Writes a file opened beside its name out to the disk: empty when every
// write made to it since its opening is there, else the step that failed
// and the system's reason.
std::string WrittenOut(FileEntry& e) {
    int err = e.writeError;
    if (err == 0 && std::fflush(e.stream) != 0) err = errno;
    if (err == 0 && std::ferror(e.stream)) err = EIO;
    if (err != 0) {
        NoteWriteError(e, err);
        return std::string(" not written: ") + std::strerror(err);
    }
    if (::fsync(::fileno(e.stream)) != 0) {
        err = errno;
        NoteWriteError(e, err);
        return std::string(" not flushed to the disk: ") + std::strerror(err);
    }
    return std::string();
}

}  // namespace

std::string SyncFileNo(int32_t n) {
    FileEntry* e = Entry(n);
    if (!e || e->beside.empty()) return "no file to write out";
    const std::string failed = WrittenOut(*e);
    return failed.empty() ? failed : e->target + failed;
}

std::string PlaceFileNo(int32_t& n) {
    FileEntry* e = Entry(n);
    n = 0;
    if (!e || e->beside.empty()) return "no file to put in place";
    const std::string beside = e->beside, target = e->target;
    // The first failure says what failed; the file is closed whatever came.
    std::string failed = WrittenOut(*e);
    const bool closed = std::fclose(e->stream) == 0;
    const int closeErr = errno;
    *e = FileEntry{};
    if (failed.empty() && !closed) failed = std::string(" not closed: ") + std::strerror(closeErr);
    if (failed.empty() && ::rename(beside.c_str(), target.c_str()) != 0)
        failed = std::string(" not put in place: ") + std::strerror(errno);
    if (!failed.empty()) {
        ::unlink(beside.c_str());
        return target + failed;
    }
    if (const int dirErr = SyncDirectoryOf(target); dirErr != 0) {
        // A name the disk may not keep is not one to hand over.
        ::unlink(target.c_str());
        return target + " not flushed to the disk: " + std::strerror(dirErr);
    }
    return std::string();
}

void SetFileWriteHook(FileWriteHook hook) { gFileWriteHook = hook; }

void ClearFileNumberTable() {
    // Streams left open by an earlier engine instance cannot be reached any
    // more; closing them gives their handles back.
    State().reset();
}

}  // namespace nvx
