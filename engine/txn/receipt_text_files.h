// Reading the text files that receipts and sample lines are made of. A file
// that does not open, or that fails while it is read, ends with a line in
// the engine log; it never ends the request, so that a damaged receipt text
// cannot turn an approved transaction into a refused request.
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

class ReceiptTextFile {
  public:
    // Opens the file at path under a free file number.
    explicit ReceiptTextFile(const Text& path);
    ~ReceiptTextFile();
    ReceiptTextFile(const ReceiptTextFile&) = delete;
    ReceiptTextFile& operator=(const ReceiptTextFile&) = delete;

    bool IsOpen() const { return fileNo_ != 0; }
    // True once nothing more can be read (also after a failed read).
    bool AtEnd() const;
    // The next line, at most 4095 characters; with keepLineEnd its line end
    // stays. False on a read error, which is logged and ends the file.
    bool Next(Text& line, bool keepLineEnd);
    // Whether a read failed.
    bool Failed() const { return failed_; }

  private:
    Text path_;
    int32_t fileNo_ = 0;
    bool failed_ = false;
};

}  // namespace nvx
