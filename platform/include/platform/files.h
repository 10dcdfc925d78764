// File-system helpers for data files written by a program whose file names
// were not case-sensitive and whose lines ended in CR LF.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Resolves a path whose components may differ from the disk only in case.
// The exact name wins; otherwise each component is matched without regard to
// case. Returns nothing when no file or directory matches.
std::optional<std::string> FindFileNoCase(const std::string& path);

// The path to open: the case-insensitive match when there is one, else the
// name as given (so that files about to be created keep the caller's name).
std::string ResolveNoCase(const std::string& path);

// The mode every file the engine creates gets: its batches, archives,
// answer and request files and host message files hold card data, so they
// are for the user that runs the engine alone. A file that exists already
// keeps the mode it has.
constexpr unsigned kOwnerOnlyFileMode = 0600;

enum class LineEnd { LF, CRLF };

// Splits text into lines. A line ends at LF or CR LF; a Ctrl-Z (0x1A) ends
// the text (old editors appended one); a last line without line end counts.
std::vector<std::string> SplitLines(const std::string& text);
// The same lines seen where they stand in the text, which must outlive them.
std::vector<std::string_view> SplitLineViews(const std::string& text);

// Reads a whole file; nothing when it cannot be opened or read. A link or
// any other name that is not a regular file is refused (OpenRegularFile).
// With error given, the reason (errno) of a read that failed goes there.
std::optional<std::string> ReadWholeFile(const std::string& path, int* error = nullptr);
// Reads a file as lines (SplitLines); nothing when it cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::string& path);

// Joins lines, each followed by the chosen line end.
std::string JoinLines(const std::vector<std::string>& lines, LineEnd end);

// Writes the content beside the target, flushes it to disk and renames it
// over the target, so that a crash or failure leaves either the old file or
// the new one whole, never a mixture. The new file keeps the mode of the one
// it replaces, or is owner-only when there was none (or a link stood under
// the name: the link is replaced, its target never written). The file beside
// has a unique name (CreateUniqueBeside), so writers of one target at once
// never write into or rename each other's; after the rename the directory
// is flushed too. Returns false and leaves the old file when anything up to
// the rename fails; true once the new file has taken the target's place.
bool WriteFileAtomic(const std::string& path, const std::string& content);
// The same, with the content given piece by piece: fill calls its argument
// with each piece in turn (a piece that cannot be written makes it return
// false) and returns false to give the write up. A large file is written
// without being held whole in memory first.
bool WriteFileAtomicFrom(const std::string& path,
                         const std::function<bool(const std::function<bool(std::string_view)>&)>& fill);

// Creates a new file beside path under a name no other write uses (the
// target's name, the process and a count of its own, ".nvxtmp"), opened for
// writing with O_EXCL through OpenRegularFile; its name goes into name.
// Returns the descriptor, or -1 with errno set.
int CreateUniqueBeside(const std::string& path, std::string& name);

// Flushes the directory that holds path, so that a rename or a new file in
// it survives a crash; false when it cannot be opened or flushed.
bool SyncDirectoryOf(const std::string& path);

// Renames from over to (replacing to when it exists) without first deleting
// the target; false leaves both as they were.
bool ReplaceFile(const std::string& from, const std::string& to);

}  // namespace platform
