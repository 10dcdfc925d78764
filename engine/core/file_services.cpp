/*
 * Finds, tests, deletes, renames, lists and dates files for callers that write names with either
 * path character. Names go through the case-blind lookup before use, except that a new directory
 * is made under the name as given. A failed delete, rename or directory creation sets both the
 * normalised file error and the run-time error code. The running listing, the remembered current
 * directory and the engine data path share one state, which a registered reset clears.
 */
#include "core/file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/engine_reset.h"
#include "core/runtime_error.h"
#include "platform/files.h"

namespace nvx {

namespace {

struct FileServicesState {
    // Filled completely when a listing starts, so files that come or go between two calls do not
    // change the names still to be returned.
    std::vector<std::string> listing;  // names of the running listing
    size_t listed = 0;
    bool listing_running = false;
    std::string currentDirectory;  // taken at the first call
    bool haveCurrentDirectory = false;
    std::string engineDataPath;
    void reset() {
        listing.clear();
        listed = 0;
        listing_running = false;
        currentDirectory.clear();
        haveCurrentDirectory = false;
        engineDataPath.clear();
    }
};

FileServicesState& State() {
    static FileServicesState state;
    return state;
}

void ResetFileServices() { State().reset(); }
NVX_REGISTER_RESET(ResetFileServices);

std::string Slashes(const std::string& name) {
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

bool Exists(const std::string& path) {
    struct stat sb;
    return !path.empty() && ::stat(path.c_str(), &sb) == 0;
}

// Reads errno, so it has to follow the failing system call directly, before another call can
// change the value.
void Failed() {
    SetFileLayerError(NormalizeFileError(errno));
    SetRuntimeErrorCode(kErrFailed);
}

// The date the library was built, from the compiler's stamp.
void BuildStamp(FileDateRecord& r) {
    static constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;  // "Mmm dd yyyy"
    const char* time = __TIME__;  // "hh:mm:ss"
    // The offset in the list gives the month: "Mar" is found at 6, and 6 / 3 + 1 is 3.
    const char* m = std::strstr(kMonths, std::string(date, 3).c_str());
    r[FdYear] = std::atoi(date + 7);
    r[FdMonth] = m ? static_cast<int32_t>((m - kMonths) / 3 + 1) : 1;
    r[FdDay] = std::atoi(date + 4);
    r[FdHour] = std::atoi(time);
    r[FdMinute] = std::atoi(time + 3);
    r[FdSecond] = std::atoi(time + 6);
    r[FdSize] = 0;
    r[FdAttributes] = 0;
}

}  // namespace

std::string NativeFileName(const std::string& name) {
    if (name.empty()) return name;
    return platform::ResolveNoCase(Slashes(name));
}

int32_t TestFileExists(const std::string& name) { return Exists(NativeFileName(name)) ? 1 : 0; }

void EraseFile(const std::string& name) {
    std::string path = NativeFileName(name);
    // A file that is not there counts as erased and sets no error.
    if (!Exists(path)) return;
    if (std::remove(path.c_str()) != 0) Failed();
}

void RenameFileIfFree(const std::string& oldName, const std::string& newName) {
    std::string from = NativeFileName(oldName);
    std::string to = NativeFileName(newName);
    if (!Exists(from) || to.empty() || Exists(to)) {
        // A missing source gives 2; an empty or already taken target name gives 13.
        SetFileLayerError(Exists(from) ? 13 : 2);
        SetRuntimeErrorCode(kErrFailed);
        return;
    }
    // A link followed by an unlink never replaces a file that appeared
    // meanwhile; rename is the fallback where links are not possible.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return;
    }
    // The target appeared after the test above. Stopping here matters, because the rename below
    // would replace it.
    if (errno == EEXIST) {
        Failed();
        return;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) Failed();
}

int32_t RenameFileChecked(const std::string& oldName, const std::string& newName, int32_t& c) {
    RenameFileIfFree(oldName, newName);
    c = TakeErrorCode();
    return c;
}

// Makes one level only: the parent must exist, and a directory that is already there also gives
// -1.
int32_t MakeDirectory(const std::string& name) {
    std::string path = Slashes(name);
    if (path.empty() || ::mkdir(path.c_str(), 0777) != 0) {
        Failed();
        return -1;
    }
    return 0;
}

std::string DirText(const std::string& pattern) {
    FileServicesState& st = State();
    if (!pattern.empty()) {
        // There is one listing at a time, so a new pattern drops whatever an unfinished one had
        // left.
        st.listing.clear();
        st.listed = 0;
        st.listing_running = true;
        std::string p = Slashes(pattern);
        size_t slash = p.rfind('/');
        // "DATA\*.TBL" lists "DATA" with the mask "*.TBL", "\X" lists the root, and a pattern
        // without a path lists the current directory.
        std::string dir =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
        std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
        // "*.*" meant every name, with or without a dot.
        if (mask == "*.*") mask = "*";
        dir = NativeFileName(dir);
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* ent = ::readdir(d)) {
                std::string n = ent->d_name;
                if (n == "." || n == "..") continue;
                if (::fnmatch(mask.c_str(), n.c_str(), FNM_CASEFOLD) == 0) st.listing.push_back(n);
            }
            ::closedir(d);
        }
        // The system returns directory entries in no fixed order; sorting makes the sequence
        // repeatable.
        std::sort(st.listing.begin(), st.listing.end());
    }
    // Reached by both kinds of call. Once the names run out, further empty patterns keep returning
    // an empty text until a new pattern starts.
    if (!st.listing_running || st.listed >= st.listing.size()) {
        st.listing.clear();
        st.listed = 0;
        st.listing_running = false;
        return std::string();
    }
    return st.listing[st.listed++];
}

void FileDateTime(const std::string& name, FileDateRecord& r) {
    if (name == kProgramFileName) {
        BuildStamp(r);
        return;
    }
    std::string path = NativeFileName(name);
    struct stat sb;
    if (path.empty() || ::stat(path.c_str(), &sb) != 0) {
        // Only the year is written, so year 0 marks failure and the other fields keep what the
        // caller had in them.
        r[FdYear] = 0;
        return;
    }
    // The creation time where the file system keeps one, else the time of
    // the last change.
    time_t when = sb.st_mtime;
    struct statx sx;
    // The call can succeed without a creation time, so the mask bit has to be tested before the
    // field is used.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        when = static_cast<time_t>(sx.stx_btime.tv_sec);
    std::tm tm{};
    localtime_r(&when, &tm);
    r[FdYear] = tm.tm_year + 1900;
    r[FdMonth] = tm.tm_mon + 1;
    r[FdDay] = tm.tm_mday;
    r[FdHour] = tm.tm_hour;
    r[FdMinute] = tm.tm_min;
    r[FdSecond] = tm.tm_sec;
    // The size field has 32 bits: a file of 3,000,000,000 bytes is recorded as 2147483647.
    r[FdSize] = static_cast<int32_t>(std::min<off_t>(sb.st_size, INT32_MAX));
    int32_t attr = S_ISDIR(sb.st_mode) ? kAttrDirectory : kAttrArchive;
    if (::access(path.c_str(), W_OK) != 0) attr |= kAttrReadOnly;
    r[FdAttributes] = attr;
}

std::string ProgramFileName() { return kProgramFileName; }

std::string CurrentDirectory() {
    FileServicesState& st = State();
    // Asked of the system once; a later change of directory is not seen until the state is reset.
    if (!st.haveCurrentDirectory) {
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).string();
        while (cwd.size() > 1 && cwd.back() == '/') cwd.pop_back();
        st.currentDirectory = cwd;
        st.haveCurrentDirectory = true;
    }
    return st.currentDirectory;
}

std::string EngineDataPath() { return State().engineDataPath; }
void SetEngineDataPath(const std::string& path) { State().engineDataPath = path; }

}  // namespace nvx
