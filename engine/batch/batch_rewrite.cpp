#include "batch/batch_rewrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>
#include <vector>

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/small_helpers.h"
#include "core/text_services.h"
#include "platform/regular_file.h"
#include "txn/batch_line.h"

namespace nvx {

namespace {

constexpr size_t kWriteChunk = 1 << 20;
constexpr const char* kLockSuffix = ".LCK";

// A work file left beside its batch for the caller: what the batch was when
// the work file was made, so that the commit can tell appends from a rewrite.
struct LeftWorkFile {
    std::string workPath;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
};

struct RewriteState {
    std::map<std::string, LeftWorkFile> left;
    void reset() { left.clear(); }
};

RewriteState& State() {
    static RewriteState state;
    return state;
}

void ResetRewrites() { State().reset(); }
NVX_REGISTER_RESET(ResetRewrites);

bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd, data + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// A rename is durable only once the directory that holds both names is.
void SyncDirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool ReadRange(const std::string& path, off_t from, std::string& out) {
    out.clear();
    const int fd = platform::OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    size_t have = 0;
    const size_t want = st.st_size > from ? static_cast<size_t>(st.st_size - from) : 0;
    out.resize(want);
    for (;;) {
        if (have == out.size()) out.resize(out.size() + 65536);
        const ssize_t r =
            ::pread(fd, &out[have], out.size() - have, from + static_cast<off_t>(have));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ::close(fd);
            out.clear();
            return false;
        }
        if (r == 0) break;
        have += static_cast<size_t>(r);
    }
    out.resize(have);
    ::close(fd);
    return true;
}

}  // namespace

void ForgetLeftWorkFiles() {
    for (const auto& [batch, left] : State().left) ::unlink(left.workPath.c_str());
    State().left.clear();
}

BatchFileLock::BatchFileLock(const std::string& batchPath) {
    const std::string name = batchPath + kLockSuffix;
    fd_ = platform::OpenRegularFile(name, O_RDWR | O_CREAT);
    if (fd_ < 0) {
        WriteLog("Batch lock not taken:" + name + NumToText(errno));
        return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        WriteLog("Batch lock not taken:" + name + NumToText(errno));
        ::close(fd_);
        fd_ = -1;
        return;
    }
}

BatchFileLock::~BatchFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

BatchRewrite::BatchRewrite(const std::string& batchPath, const std::string& workPath)
    : batchPath_(batchPath),
      workPath_(workPath),
      lock_(std::make_unique<BatchFileLock>(batchPath)) {
    fd_ = platform::OpenRegularFile(workPath, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd_ < 0) WriteLog("Work file not opened:" + workPath + NumToText(errno));
}

BatchRewrite::~BatchRewrite() {
    if (fd_ >= 0) ::close(fd_);
}

bool BatchRewrite::ReadBatch(std::string& content) {
    content.clear();
    struct stat st {};
    if (::stat(batchPath_.c_str(), &st) != 0) return errno == ENOENT;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    known_ = true;
    if (!ReadRange(batchPath_, 0, content)) return false;
    size_ = static_cast<off_t>(content.size());
    return true;
}

void BatchRewrite::KeepSaveCopy(const std::string& firstLine) {
    keepSave_ = true;
    save_ = firstLine;
}

void BatchRewrite::Write(const char* data, size_t size) {
    if (keepSave_) save_.append(data, size);
    buffer_.append(data, size);
    if (buffer_.size() >= kWriteChunk) Flush();
}

bool BatchRewrite::Flush() {
    if (fd_ < 0 || failed_) {
        buffer_.clear();
        return false;
    }
    if (!WriteAll(fd_, buffer_.data(), buffer_.size())) {
        WriteLog("Work file not written:" + workPath_ + NumToText(errno));
        failed_ = true;
    }
    buffer_.clear();
    return !failed_;
}

bool BatchRewrite::Finish(End end) {
    if (end == End::Discard) {
        // A pass that found nothing leaves no work file behind that someone
        // could take for a change.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        buffer_.clear();
        ::unlink(workPath_.c_str());
        return true;
    }
    bool ok = Flush() && ::fsync(fd_) == 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!ok) {
        WriteLog("Work file not written:" + workPath_ + NumToText(errno));
        return false;
    }
    if (end == End::Leave) {
        // The caller puts the work file in place later; what the batch was
        // now lets that step keep whatever is appended meanwhile.
        LeftWorkFile left;
        left.workPath = workPath_;
        left.device = device_;
        left.inode = known_ ? inode_ : 0;
        left.size = size_;
        State().left[batchPath_] = left;
        return true;
    }
    State().left.erase(batchPath_);
    if (::rename(workPath_.c_str(), batchPath_.c_str()) != 0) {
        WriteLog("Batch not replaced:" + batchPath_ + NumToText(errno));
        return false;
    }
    SyncDirectoryOf(batchPath_);
    return true;
}

namespace {

bool CommitOne(const std::string& batchPath, const std::string& workPath) {
    BatchFileLock lock(batchPath);
    RewriteState& st = State();
    auto it = st.left.find(batchPath);
    struct stat work {};
    if (it == st.left.end() || it->second.workPath != workPath ||
        ::stat(workPath.c_str(), &work) != 0) {
        WriteLog("No work file to put in place:" + workPath);
        if (it != st.left.end()) st.left.erase(it);
        return false;
    }
    const LeftWorkFile left = it->second;
    st.left.erase(it);
    struct stat now {};
    const bool exists = ::stat(batchPath.c_str(), &now) == 0;
    if (exists &&
        (now.st_dev != left.device || now.st_ino != left.inode || now.st_size < left.size)) {
        // Another pass rewrote the batch since: putting this work file in
        // place would undo that change.
        WriteLog("Batch changed since its work file was made; work file left:" + workPath);
        return false;
    }
    std::string tail;
    if (exists && now.st_size > left.size && !ReadRange(batchPath, left.size, tail)) {
        WriteLog("Batch not read:" + batchPath + NumToText(errno));
        return false;
    }
    const int fd = platform::OpenRegularFile(workPath, O_WRONLY | O_APPEND);
    if (fd < 0) {
        WriteLog("Work file not opened:" + workPath + NumToText(errno));
        return false;
    }
    // Lines appended to the batch after the work file was made belong to it.
    const bool ok = WriteAll(fd, tail.data(), tail.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(workPath.c_str(), batchPath.c_str()) != 0) {
        WriteLog("Batch not replaced:" + batchPath + NumToText(errno));
        return false;
    }
    SyncDirectoryOf(batchPath);
    WriteLog("Work file put in place:" + workPath + " -> " + batchPath);
    return true;
}

}  // namespace

bool BatchWorkFileLeft() { return !State().left.empty(); }

bool CommitBatchWorkFile(const std::string& batchName) {
    if (!batchName.empty())
        return CommitOne(BatchDataPath(batchName), BatchDataPath(ChangeExtension(batchName)));
    // Every work file this engine left, normally the one of the last search.
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& [batch, left] : State().left) all.emplace_back(batch, left.workPath);
    if (all.empty()) {
        WriteLog("No work file to put in place");
        return false;
    }
    bool ok = true;
    for (const auto& [batch, work] : all) ok = CommitOne(batch, work) && ok;
    return ok;
}

}  // namespace nvx
