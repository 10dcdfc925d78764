/*
 * Serves a text file one line at a time. A directory or a failed read is logged and leaves the
 * reader at its end, so a caller can loop on AtEnd and Next without closing the file itself.
 */
#include "txn/receipt_text_files.h"

#include <filesystem>

#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/numbered_files.h"

namespace nvx {

namespace {

void LogUnreadable(const Text& path) { WriteLog("Text file not readable, skipped: " + path); }

}  // namespace

ReceiptTextFile::ReceiptTextFile(const Text& path) : path_(path) {
    if (path.empty()) return;
    std::error_code ec;
    if (std::filesystem::is_directory(NativeFileName(path), ec)) {
        // A directory opens for reading on this system, and fails only later.
        LogUnreadable(path);
        return;
    }
    int32_t n = 0;
    int32_t r = 0;
    OpenFileRetry(path, OpenRead, n, r);
    fileNo_ = r == 0 ? n : 0;
}

ReceiptTextFile::~ReceiptTextFile() { CloseFileNo(fileNo_); }

bool ReceiptTextFile::AtEnd() const { return fileNo_ == 0 || failed_ || EndOfFile(fileNo_); }

bool ReceiptTextFile::Next(Text& line, bool keepLineEnd) {
    line.clear();
    // At the plain end this returns true with an empty line, so true alone does not prove that a
    // line was read; after a failed read it stays false.
    if (AtEnd()) return !failed_;
    if (!ReadLineFromFile(line, kLineReadLimit, fileNo_)) {
        line.clear();
        failed_ = true;
        LogUnreadable(path_);
        return false;
    }
    if (!keepLineEnd) TrimLineEnd(line);
    return true;
}

}  // namespace nvx
