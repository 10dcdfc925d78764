// Rewriting a batch file through its work file: the lines of the batch are
// copied to the work file byte for byte, changed ones written anew; the work
// file is flushed and renamed over the batch, or left beside it for the
// caller. The batch's lock is held from the reading of the batch to the
// rename, so that an append never falls between the two.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "batch/batch.h"

namespace nvx {

// Work files left by earlier searches belong to the requests that made them:
// a new search removes them, so that no later step puts a stale one in place.
void ForgetLeftWorkFiles();

class BatchRewrite {
  public:
    // batchPath: the batch file as the system names it; workPath its work
    // file. Takes the batch's lock and creates the work file empty.
    BatchRewrite(const std::string& batchPath, const std::string& workPath);
    ~BatchRewrite();
    BatchRewrite(const BatchRewrite&) = delete;
    BatchRewrite& operator=(const BatchRewrite&) = delete;

    bool Open() const { return fd_ >= 0; }
    // The batch's content as it stands under the lock; false when it cannot
    // be read (a missing batch reads as empty and true).
    bool ReadBatch(std::string& content);
    // Appends bytes to the work file (and to the save copy when one is kept).
    void Write(const char* data, size_t size);
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    // Keeps a copy of everything written for the save file.
    void KeepSaveCopy(const std::string& firstLine);
    const std::string& SaveCopy() const { return save_; }
    enum class End { Discard, Leave, Replace };
    // Flushes the work file to the disk and closes it; then removes it
    // (nothing changed), leaves it beside the batch for the caller, or
    // renames it over the batch. False when any step failed (the batch then
    // stays as it was).
    bool Finish(End end);

  private:
    bool Flush();

    std::string batchPath_;
    std::string workPath_;
    std::unique_ptr<BatchFileLock> lock_;
    int fd_ = -1;
    bool failed_ = false;
    bool keepSave_ = false;
    std::string buffer_;
    std::string save_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = 0;
    bool known_ = false;
};

}  // namespace nvx
