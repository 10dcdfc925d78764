#include "core/message_table.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/memory_block_store.h"
#include "core/program_entries.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/text_services.h"

namespace nvx {

namespace {

enum class Phase { Primary, Secondary, Replacement };

struct MessageTableState {
    int32_t blockSize = 0;  // 0 until the first load
    int32_t handle = 0;     // the memory block of the texts
    int32_t fill = 0;
    std::array<int32_t, kLastMessage + 1> index{};
    // Offset 0 is a real entry (the first one stored), so presence is kept
    // apart from the offset: a file that does not begin with message 1 does
    // not make its first text message 1.
    std::array<bool, kLastMessage + 1> present{};
    // How many text bytes each entry has room for, so that a replacement can
    // be written over the old entry instead of after the last one.
    std::array<int32_t, kLastMessage + 1> room{};
    Phase phase = Phase::Primary;
    std::string loading;
    std::string helpFile;
    void reset() { *this = MessageTableState{}; }
};

MessageTableState& State() {
    static MessageTableState state;
    return state;
}

void ResetMessageTable() { State().reset(); }
NVX_REGISTER_RESET(ResetMessageTable);

std::string Placeholder(int32_t n) { return "msg#" + NumToText(n); }

// A replacement that fits the old entry's room is written over it, and one
// that does not moves once to an entry with room for the longest text; so a
// message replaced again and again (the currency messages at every start, a
// desk's "U4" requests) holds the table at a fixed size instead of filling it
// up until the engine stops.
void StoreEntry(int32_t number, const std::string& text, bool replacing) {
    MessageTableState& st = State();
    int32_t len = TextLength(text);
    int32_t a = std::abs(number);
    std::string entry(1, static_cast<char>(len % 256));
    entry += LeftText(text, kMessageTextLimit);
    const int32_t stored = TextLength(entry) - 1;
    if (replacing && a <= kLastMessage && st.present[static_cast<size_t>(a)] &&
        stored <= st.room[static_cast<size_t>(a)]) {
        // The store writes a whole window: the bytes after this entry (the
        // next entries) are read first and written back unchanged.
        const int32_t at = st.index[static_cast<size_t>(a)];
        std::string window;
        MemoryBlockStore(0, st.handle, window, at);
        window.replace(0, entry.size(), entry);
        window.resize(kBlockWindow);
        MemoryBlockStore(st.blockSize, st.handle, window, at);
        return;
    }
    const int32_t reserved = replacing ? kMessageTextLimit : len;
    if (st.fill + reserved >= st.blockSize || a > kLastMessage) {
        ProcStore("MESSAGES " + NumToText(st.fill) + NumToText(len) + NumToText(st.blockSize) +
                      NumToText(number) + NumToText(kLastMessage),
                  FileErrorText);
        RaiseAppError(kAppErrorFatal);
    }
    MemoryBlockStore(st.blockSize, st.handle, entry, st.fill);
    st.index[static_cast<size_t>(a)] = st.fill;
    st.present[static_cast<size_t>(a)] = true;
    st.room[static_cast<size_t>(a)] = replacing ? kMessageTextLimit : stored;
    st.fill += reserved + 1;
}

std::string MessageFileName(const std::string& extension) {
    // A bare name is taken from the program directory; the R switch may
    // name another file.
    std::string name = ProcFetch(FilePrefix) + extension;
    if (FileNameOverride override = RegisteredFileNameOverride()) {
        const int32_t letter = 'R';
        override(name, letter);
    }
    ResolveDataPath(name, 0, 0);
    return name;
}

std::string Load() {
    MessageTableState& st = State();
    st.index.fill(0);
    st.present.fill(false);
    st.phase = Phase::Primary;
    st.loading = MessageFileName("MSG");
    FileDateRecord r{};
    FileDateTime(st.loading, r);
    int32_t size = r[FdYear] == 0 ? 0 : r[FdSize];
    st.blockSize = static_cast<int32_t>((static_cast<int64_t>(size) * 2 / 1024 + 2) * 1024);
    st.helpFile = LeftText(st.loading, TextLength(st.loading) - 3) + "HLP";
    std::string result;
    // Each file is looked up once, when its turn comes, not once per line.
    bool checked = false;
    for (;;) {
        if (!checked) {
            int32_t missing = 0;
            CheckFileExists(st.loading, missing);
            if (missing != 0) {
                result = st.loading;
                break;
            }
            checked = true;
        }
        int32_t f = 0;
        std::string line;
        ReadFileLine(st.loading, f, line);
        if (f == -1 && line.empty()) {
            if (st.phase == Phase::Secondary) break;
            st.loading = MessageFileName("MSH");
            st.phase = Phase::Secondary;
            checked = false;
            continue;
        }
        int32_t comma = FindText(line, ",");
        if (comma > 0) {
            int32_t number = TextToNum(LeftText(line, comma - 1));
            std::string text = MidText(line, comma + 2, TextLength(line) - comma - 2);
            if (number == 0) {
                ProcStore(text, AnswerLetters);
            } else {
                StoreEntry(number, text, false);
            }
        }
        if (f == -1) {
            // The last line came without a line end; the file is done.
            if (st.phase == Phase::Secondary) break;
            st.loading = MessageFileName("MSH");
            st.phase = Phase::Secondary;
            checked = false;
        }
    }
    st.loading.clear();
    return result;
}

}  // namespace

std::string MessageText(int32_t n) {
    MessageTableState& st = State();
    if (n == 0) {
        if (st.blockSize != 0) return Placeholder(0);
        return Load();
    }
    if (n < 0) {
        st.phase = Phase::Replacement;
        StoreEntry(n, ProcFetch(ResultText), true);
        return std::string();
    }
    if (n > kLastMessage || !st.present[static_cast<size_t>(n)]) return Placeholder(n);
    // The length byte and the text are read where they stand: the approval
    // words are read for every record of a batch pass.
    std::string spare;
    const std::string_view window =
        MemoryBlockWindow(st.handle, st.index[static_cast<size_t>(n)], spare);
    int32_t len = static_cast<unsigned char>(window[0]);
    if (len > kMessageTextLimit) len = kMessageTextLimit;
    return std::string(window.substr(1, static_cast<size_t>(len)));
}

std::string MessageHelpFileName() { return State().helpFile; }

}  // namespace nvx
