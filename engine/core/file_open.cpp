#include "core/file_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/console_entry.h"
#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/retry_question.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/text_services.h"
#include "platform/regular_file.h"

namespace nvx {

namespace {

constexpr int32_t kMsgFileError = 131;
constexpr int32_t kMsgDeviceError = 9;
constexpr int32_t kMsgPipeError = 99;
constexpr int32_t kMsgDeviceNames = 352;
constexpr int32_t kRetryWaitTicks = 90;
constexpr int32_t kBlockSize = 2048;
constexpr int32_t kBlockReadFailLine = 1132;
constexpr int32_t kBlockSeekFailLine = 1152;
constexpr int kCtrlZ = 26;

struct LineReaderState {
    bool modeTaken = false;
    int32_t lineMode = 0;
    std::string lineEnd = "\r";
    int32_t lineEndLength = 2;
    bool open = false;
    std::string name;
    int32_t fileNo = 0;
    std::string buffer;
    int32_t scan = 1;
    int64_t byteCount = 0;  // from the current block's start to the end of the file
    int32_t blockSize = kBlockSize;
    void reset() {
        int32_t n = fileNo;
        CloseFileNo(n);
        *this = LineReaderState{};
    }
};

LineReaderState& Reader() {
    static LineReaderState state;
    return state;
}

void ResetLineReader() { Reader().reset(); }
NVX_REGISTER_RESET(ResetLineReader);

void CloseReader(int32_t& f) {
    LineReaderState& st = Reader();
    st.open = false;
    st.buffer.clear();
    st.scan = 1;
    f = -1;
    st.name.clear();
    CloseFileNo(st.fileNo);
}

// Reads the next block; false when the reader was closed.
bool ReadBlock(int32_t& f) {
    LineReaderState& st = Reader();
    if (st.byteCount < st.blockSize) st.blockSize = static_cast<int32_t>(st.byteCount);
    if (st.blockSize < 1) {
        CloseReader(f);
        return false;
    }
    st.buffer.assign(static_cast<size_t>(st.blockSize), ' ');
    if (!ReadBytesIntoText(st.buffer, st.fileNo)) {
        SetFileLayerError(errno);
        RaiseIoError(kModuleNxDosq, kBlockReadFailLine);
    }
    st.scan = 1;
    return true;
}

// Binary reading: lines are cut out of 2048-byte blocks; a line that runs
// past a block is read again from its start with the next block.
void NextBinaryLine(int32_t& f, std::string& l) {
    LineReaderState& st = Reader();
    for (;;) {
        int32_t p = FindTextFrom(st.scan, st.buffer, st.lineEnd);
        if (p > 0) {
            l = MidText(st.buffer, st.scan, p - st.scan);
            st.scan = p + st.lineEndLength;
            return;
        }
        if (st.byteCount <= st.blockSize) {
            // The last line, which has no line end of its own.
            l = MidTextFrom(st.buffer, st.scan);
            if (!l.empty() && static_cast<unsigned char>(l.back()) == kCtrlZ) l.pop_back();
            CloseReader(f);
            return;
        }
        // The bytes after the last line end are read again with the next
        // block (a line end cut in two leaves a negative tail to skip).
        int32_t tail = st.blockSize + 1 - st.scan;
        if (tail >= st.blockSize) {
            // A line longer than a block comes in block-sized pieces.
            l = st.buffer;
            st.scan = st.blockSize + 1;
            return;
        }
        st.byteCount -= st.blockSize - tail;
        if (tail != 0 && !SeekFileNo(st.fileNo, FilePosition(st.fileNo) - tail)) {
            SetFileLayerError(errno);
            RaiseIoError(kModuleNxDosq, kBlockSeekFailLine);
        }
        st.blockSize = kBlockSize;
        if (!ReadBlock(f)) return;
    }
}

void NextLine(int32_t& f, std::string& l) {
    LineReaderState& st = Reader();
    if (st.lineMode == 0) {
        if (EndOfFile(st.fileNo)) {
            CloseReader(f);
            return;
        }
        int32_t m = 1;
        ReadFromFileNo(st.fileNo, l, m);
        return;
    }
    NextBinaryLine(f, l);
}

// The data directory the engine has seen in place: once seen, it is the
// merchant's, and a later open that finds it gone does not make it again.
struct SeenDataDirState {
    std::string dir;
    void reset() { dir.clear(); }
};

SeenDataDirState& SeenDataDir() {
    static SeenDataDirState state;
    return state;
}

void ResetSeenDataDir() { SeenDataDir().reset(); }
NVX_REGISTER_RESET(ResetSeenDataDir);

bool IsDirectoryPath(const std::string& dir) {
    struct stat st {};
    return ::stat(NativeFileName(dir).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks once for each data directory the engine is given whether it is
// there.
void NoteDataDirectory() {
    const std::string dataDir = ProcFetch(DataDir);
    if (dataDir.empty() || SeenDataDir().dir == dataDir) return;
    if (IsDirectoryPath(dataDir)) SeenDataDir().dir = dataDir;
}

bool DataDirectoryGone(const std::string& dataDir) {
    return SeenDataDir().dir == dataDir && !IsDirectoryPath(dataDir);
}

// Whether the system refuses the open of path in mode for good: the file
// (or, for one still to be made, its directory) cannot be read or written
// by this process at all, not merely while someone else holds it.
bool RefusalLasts(const std::string& path, int32_t mode) {
    const bool reading = mode == OpenRead || mode == OpenReadBinary;
    const int how = reading ? R_OK : mode == OpenUpdateBinary ? R_OK | W_OK : W_OK;
    const std::string native = NativeFileName(path);
    std::string target = native;
    if (::access(native.c_str(), F_OK) != 0) {
        const size_t slash = native.find_last_of('/');
        target = slash == std::string::npos ? std::string(".")
                 : slash == 0               ? std::string("/")
                                            : native.substr(0, slash);
    }
    if (::access(target.c_str(), how) == 0) return false;
    return errno == EACCES || errno == EROFS || errno == EPERM;
}

}  // namespace

void OpenFileRetry(const std::string& name, int32_t mode, int32_t& n, int32_t& r) {
    NoteDataDirectory();
    ProcStore(name, OpeningFileName);
    int32_t message = kMsgFileError;
    bool device = false;
    if (mode == OpenAppend) {
        int32_t len = TextLength(name);
        if (len >= 1 && len <= 5 &&
            FindText(MessageText(kMsgDeviceNames), UpperText(LeftText(name, 3))) > 0) {
            device = true;
            message = kMsgDeviceError;
        } else if (LeftText(name, 5) == "pipe:") {
            message = kMsgPipeError;
        }
    }
    bool taken = false;
    bool ok = false;
    for (int32_t attempt = 0;; ++attempt) {
        if (n > 0) {
            int32_t close = n;
            CloseFileNo(close);
        } else {
            n = FreeFileNo();
            if (n < 0) {
                // Every number is in use: nothing can be opened.
                n = 0;
                break;
            }
            taken = true;
        }
        std::string resolved = name;
        if (!device) {
            int32_t missing = 0;
            CheckFileExists(resolved, missing);
            if (missing != 0 &&
                (mode == OpenRead || mode == OpenReadBinary || mode == OpenUpdateBinary))
                break;
        }
        WriteLog("File:" + resolved + NumToText(n) + NumToText(mode));
        int32_t status = 0;
        OpenFileNo(resolved, mode, n, status);
        if (status == 0) {
            RecordFileLength(n, FileLength(n));
            SeekFileNo(n, 0);
            ok = true;
            break;
        }
        if (status == kErrNotFound) {
            std::string dataDir = ProcFetch(DataDir);
            if (attempt == 0 && !dataDir.empty() &&
                LeftText(resolved, TextLength(dataDir)) == dataDir) {
                // A data directory this engine has worked in and that is
                // gone now was removed: made again it would be an empty one,
                // without the merchant's batches and counters, and every
                // sale would go into it as into a new shop. Only one that
                // was never there is made.
                if (DataDirectoryGone(dataDir)) {
                    const std::string text = dataDir + " " + MessageText(kMsgFileError) + ": " +
                                             std::strerror(ENOENT);
                    ProcStore(text, FileErrorText);
                    WriteLog(text);
                    break;
                }
                MakePathDirs(dataDir);
                continue;
            }
            break;
        }
        std::string text = RightText(name, 20) + " " + MessageText(message) + NumToText(status) +
                           NumToText(attempt);
        ProcStore(text, FileErrorText);
        WriteLog(text);
        ShowStatus(text, 0, 0, 0);
        // A link or a pipe under the name was refused; waiting does not
        // make it a file, so it is not tried again.
        if (platform::RefusalOf(NativeFileName(resolved)) != platform::Refusal::None) break;
        // A file held by another program is let go in time; one that the
        // engine may not use here at all (a read-only file system, no
        // permission) stays so however long it waits: the retry question
        // comes at once, and without a console the open fails at once.
        const bool lasting = !device && RefusalLasts(resolved, mode);
        int32_t limit = kRetryWaitTicks;
        std::string key;
        if (!lasting) WaitKeyOrTimeout(limit, key, 1);
        if (lasting || attempt > 2 || key == std::string(1, '\x1b')) {
            int32_t answer = 0;
            AskRetry(-status, 0, answer);
            if (answer == 0) break;
        }
    }
    r = ok ? 0 : -1;
    if (!ok && taken) n = 0;
    ProcStore(std::string(), OpeningFileName);
}

void CheckFileExists(std::string& v, int32_t& f) {
    ResolveDataPath(v, 0, kBaseDataDir);
    if (TestFileExists(v)) {
        f = 0;
        return;
    }
    f = -1;
    WriteLog("no file:" + v);
}

void MakePathDirs(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    std::string prefix;
    std::string rest = p;
    if (p.rfind("//", 0) == 0) {
        // Network form: the server name is part of the prefix.
        rest = p.substr(2);
        size_t slash = rest.find('/');
        prefix = "//" + rest.substr(0, slash) + "/";
        rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    } else if (p.find(":/") != std::string::npos) {
        prefix = p.substr(0, 3);
        rest = p.substr(3);
    } else if (!p.empty() && p[0] == '/') {
        prefix = "/";
        rest = p.substr(1);
    }
    size_t at;
    while ((at = rest.find('/')) != std::string::npos) {
        std::string part = rest.substr(0, at);
        rest = rest.substr(at + 1);
        if (part.empty()) continue;
        if (!prefix.empty() && prefix.back() != '/') prefix += "/";
        prefix += part;
        // A level that exists already only leaves an error code nobody takes.
        MakeDirectory(prefix);
    }
}

void ReadFileLine(const std::string& name, int32_t& f, std::string& l) {
    LineReaderState& st = Reader();
    l.clear();
    if (name.empty()) {
        CloseReader(f);
        return;
    }
    if (!st.modeTaken) {
        st.lineMode = ProcFetchNum(CharMode);
        st.modeTaken = true;
    }
    if (st.open && st.name == name) {
        NextLine(f, l);
        return;
    }
    st.lineEnd = st.lineMode > 0 ? "\n" : "\r";
    st.lineEndLength = st.lineMode > 0 ? 1 : 2;
    st.buffer.clear();
    st.scan = 1;
    OpenFileRetry(name, st.lineMode != 0 ? OpenReadBinary : OpenRead, st.fileNo, f);
    if (f != 0) {
        CloseReader(f);
        return;
    }
    st.open = true;
    st.name = name;
    if (st.lineMode == 0) {
        NextLine(f, l);
        return;
    }
    st.byteCount = FileLength(st.fileNo);
    if (st.byteCount == 0) {
        CloseReader(f);
        return;
    }
    st.blockSize = kBlockSize;
    if (!ReadBlock(f)) return;
    NextBinaryLine(f, l);
}

std::string BuildStampLetters(const FileDateRecord& r) {
    std::string s;
    for (int32_t v : {r[FdYear] % 10, r[FdMonth], r[FdDay], r[FdHour], r[FdMinute]})
        s.push_back(static_cast<char>(v + 64));
    return s;
}

std::string BuildDateDigits(const FileDateRecord& r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", r[FdMonth] % 100, r[FdDay] % 100,
                  r[FdYear] % 100);
    return buf;
}

void ProgramBuildInfo(std::string& name, std::string& directory, std::string& stamp) {
    name = UpperText(ProgramFileName());
    directory = CurrentDirectory();
    FileDateRecord r{};
    FileDateTime(name, r);
    stamp = BuildStampLetters(r);
    ProcStore(BuildDateDigits(r), BuildDate);
    if (LeftText(name, 1) == "\\") name = MidTextFrom(name, 2);
    name = LeftText(name, TextLength(name) - 4);
}

}  // namespace nvx
