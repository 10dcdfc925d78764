// A settlement file that a host module writes instead of sending: it is
// written under a temporary name, readable by its owner only (it holds card
// numbers), and renamed over its final name once complete, so a run that
// breaks off never leaves a file that looks finished, and a rerun replaces
// the file rather than adding a second copy behind the first.
#pragma once
#include <cstdint>
#include <string>

namespace nvx::hostrec {

class SettleFile {
  public:
    // Opens the file name (resolved in the working directory) for a new
    // run; a file this object still held open from a run that broke off is
    // closed and dropped first. False when it cannot be opened.
    bool Open(const std::string& name);
    bool IsOpen() const { return file_ != 0; }
    // Writes the text as it is (no line end of its own).
    void Write(const std::string& text);
    // Closes the file and gives it its final name; false when that failed
    // (the temporary file is dropped then).
    bool Finish();
    // Closes the file and drops what was written.
    void Abandon();
    // The final path of the last file opened.
    const std::string& Path() const { return path_; }

  private:
    int32_t file_ = 0;
    std::string path_;
};

// Refuses the settlement run: the reason is logged, nothing more goes out and
// the batch stays open as it is.
void RefuseSettleFile(const std::string& why);

}  // namespace nvx::hostrec
