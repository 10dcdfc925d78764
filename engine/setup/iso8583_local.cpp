#include "setup/iso8583_local.h"

#include <algorithm>

#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/numbered_files.h"

namespace nvx::iso_local {

namespace {

// The character tables, kept for the life of the library.
struct CharsetState {
    bool tried = false;
    Text outwardTable;
    Text inwardTable;
    void reset() { *this = CharsetState(); }
};

CharsetState& State() {
    static CharsetState s;
    return s;
}

void ResetCharsetState() { State().reset(); }
NVX_REGISTER_RESET(ResetCharsetState);

constexpr int32_t kCharTableMessage = 503;
constexpr int32_t kTableSize = 256;

void LoadTables(CharsetState& s) {
    // The file opener takes a negative message number as the file named by
    // that message in the data path.
    int32_t fileNo = 0;
    int32_t result = 0;
    OpenFileRetry(NumToText(-kCharTableMessage), OpenReadBinary, fileNo, result);
    if (result != 0) return;
    const int32_t length = std::max(FileLength(fileNo), 0);
    const int32_t first = std::min(length, kTableSize);
    const int32_t second = std::min(length - first, kTableSize);
    if (first > 0) s.outwardTable = ReadBytesFromFile(first, fileNo);
    if (second > 0) s.inwardTable = ReadBytesFromFile(second, fileNo);
    CloseFileNo(fileNo);
}

}  // namespace

Text TranslateCharset(const Text& t, int32_t flag) {
    CharsetState& s = State();
    if (!s.tried) {
        s.tried = true;
        LoadTables(s);
    }
    const Text& table = flag != 0 ? s.outwardTable : s.inwardTable;
    Text out = t;
    for (char& c : out) {
        const size_t i = static_cast<unsigned char>(c);
        c = i < table.size() ? table[i] : '\0';
    }
    return out;
}

}  // namespace nvx::iso_local
