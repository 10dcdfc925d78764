// The engine's numbered files: modules open files under the numbers 1 to 19,
// read them by line or by input field, write lines and close them by number.
// Text mode reads a CR LF as one line feed and ends the data at a Ctrl-Z;
// it writes every line feed as CR LF, as the engine's data files have it.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

constexpr int32_t kFirstFileNo = 1;
constexpr int32_t kLastFileNo = 19;
// Numbers from here on never show in the file-statement traces.
constexpr int32_t kFirstUntracedFileNo = 14;
// The longest line a line read takes in one piece is one less than this.
constexpr int32_t kLineReadLimit = 4096;

// Open modes.
enum OpenMode : int32_t {
    OpenRead = 0,    // text
    OpenWrite = 1,   // text, created or emptied
    OpenAppend = 2,  // text
    OpenReadBinary = 3,
    OpenUpdateBinary = 4,  // read and write; created when missing
    OpenWriteBinary = 5,
};

// Opens name under number n (whose entry must be free). Status and result:
// 0 opened, 76 not found, 70 refused or invalid; any other failure is fatal.
int32_t OpenFileNo(const std::string& name, int32_t mode, int32_t n, int32_t& status);
// Closes file v when open; v becomes 0 in every case.
void CloseFileNo(int32_t& v);
// m not 0: next line without its line end; m = 0: next input field.
// Afterwards m (and the result) is -1 at the end of the file, else 0.
int32_t ReadFromFileNo(int32_t n, std::string& t, int32_t& m);
// One input field of file n: a quoted value without its quotes, or a plain
// value to the end of its line. Result 0 when n holds no stream.
int32_t ReadFieldFromFile(int32_t n, std::string& t);
// Up to k - 1 characters through the next line feed (kept). Result 0 on a
// read error or when n holds no stream, otherwise 1.
int32_t ReadLineFromFile(std::string& t, int32_t k, int32_t n);
// w = 1: t as is; w = -1: t in double quotes and a line end; else t and a
// line end.
void PrintToFile(int32_t n, const std::string& t, int32_t w);
void PrintToScreen(const std::string& t, int32_t f);
// Exactly k bytes from the current position; blanks past the end.
std::string ReadBytesFromFile(int32_t k, int32_t n);
// Fills t from file n (bytes not read keep their value). 1 when all were
// read or the end was reached; 0 on a read error, an empty t or no stream.
int32_t ReadBytesIntoText(std::string& t, int32_t n);
int32_t FileLength(int32_t n);
int32_t FilePosition(int32_t n);
bool EndOfFile(int32_t n);
// Lowest free number with the last error set to success; -1 with the last
// error set to "no more files" when all are taken.
int32_t FreeFileNo();

// Whether number n holds an open stream.
bool FileNoOpen(int32_t n);
// The length that the end-of-file test compares with; recorded by the file
// opener after a successful open.
void RecordFileLength(int32_t n, int64_t length);
// Moves file n to a byte position from its start; false when it cannot.
bool SeekFileNo(int32_t n, int64_t position);
// Writes any pending output of file n to the system.
void FlushFileNo(int32_t n);
// Makes the file open under number n readable and writable by its owner
// only (0600), through its descriptor, so that no name changed meanwhile is
// followed. False when n holds no stream or the mode cannot be set.
bool OwnerOnlyFileNo(int32_t n);

// What the last line read by ReadFromFileNo was and where it stood.
struct LastLineRecord {
    int32_t fileNo = 0;  // 0 when no line was read
    int64_t before = 0;  // position before the line
    int64_t after = 0;   // position after it
    std::string line;    // as read, line end included
};
const LastLineRecord& LastLineRead();
// Overwrites the start of the last line read with t (the batch transmit marks
// lines this way) and returns to where reading stopped. False when the file
// is no longer open or the write fails.
bool OverwriteLastLineStart(const std::string& t);

// ---- Files that stand under their name whole or not at all ----------------
// A file written for someone else to take (a settlement file, a request to
// a host's program) must never be seen half written under its name.

// Opens under a free number (stored into n) a new file that is to stand
// under name once complete (PlaceFileNo). It is made beside the name under
// a unique name of its own, created exclusively, so that nothing a link or
// another process put anywhere is written through, and it is owner-only.
// mode is OpenWrite (text) or OpenWriteBinary. 0 when opened, else the
// system's error number with n = 0. Closed by CloseFileNo, the file goes.
int32_t OpenBesideFileNo(const std::string& name, int32_t mode, int32_t& n);
// Writes file n, opened by OpenBesideFileNo, out to the disk and keeps it
// open beside its name, for a file that waits for someone's word before it
// is placed: empty when every write made to it is on the disk, else what
// failed (the name, the step and the system's reason).
std::string SyncFileNo(int32_t n);
// Puts file n, opened by OpenBesideFileNo, in place: every write made to it
// must have reached it (a failed write is kept until here, whatever the
// statement that made it went on with), then it is flushed to the disk,
// closed, renamed over its name and the directory flushed. Empty when the
// file stands complete under its name; else what failed (the name, the step
// and the system's reason), and no part of the file is left under either
// name. n becomes 0 in every case.
std::string PlaceFileNo(int32_t& n);

// Called before each line or text PrintToFile writes, with the name the file
// was opened under (a file beside its name: its own unique name), the bytes
// it holds and the bytes about to be written; a test fills the disk there,
// when the write needs a new block.
using FileWriteHook = void (*)(const std::string& path, int64_t size, int64_t bytes);
void SetFileWriteHook(FileWriteHook hook);

// Empties the table at engine initialisation; streams still open are closed.
void ClearFileNumberTable();

}  // namespace nvx
