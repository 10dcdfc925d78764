// A settlement file that a host module writes instead of sending: it is
// written beside its final name under a unique name of its own, readable by
// its owner only (it holds card numbers), and put in place once complete,
// every write checked and the file on the disk first, so a run that breaks
// off or meets a full disk never leaves a file that looks finished, and a
// rerun replaces the file rather than adding a second copy behind the
// first.
#pragma once
#include <cstdint>
#include <string>

namespace nvx::hostrec {

class SettleFile {
  public:
    // Opens the file name (resolved in the working directory) for a new
    // run; a file this object still held open from a run that broke off is
    // closed and dropped first. False when it cannot be opened (Failure
    // says why).
    bool Open(const std::string& name);
    bool IsOpen() const { return file_ != 0; }
    // Writes the text as it is (no line end of its own).
    void Write(const std::string& text);
    // Writes the file out to the disk and keeps it beside its name, for a
    // file that waits for the host's word (SyncFileNo); false when a write
    // or the flush failed, and Failure says what failed.
    bool Sync();
    // Puts the file in place under its final name (PlaceFileNo); false when
    // a write, the flush, the close or the rename failed, nothing of the
    // file left then, and Failure says what failed.
    bool Finish();
    // Closes the file and drops what was written.
    void Abandon();
    // The final path of the last file opened.
    const std::string& Path() const { return path_; }
    // What failed in the last Open or Finish that failed (the file, the
    // step and the system's reason).
    const std::string& Failure() const { return failure_; }

  private:
    int32_t file_ = 0;
    std::string path_;
    std::string failure_;
};

// Refuses the settlement run: the reason is logged, nothing more goes out and
// the batch stays open as it is. The file modules q, A and 9, D and p and
// the UK files refuse their runs here.
void RefuseSettleFile(const std::string& why);

}  // namespace nvx::hostrec
