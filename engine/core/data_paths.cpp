/*
 * Turns engine names and message numbers into full paths, then opens or probes what they name.
 * ResolveDataPath edits the name in place, while OpenDataFile uses the name as given, so a caller
 * that needs a directory in front resolves first. The directories and the path character are
 * fetched from slots on each call and not kept here.
 */
#include "core/data_paths.h"

#include <cstdlib>

#include "core/file_open.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kMsgProbeFile = 537;
constexpr int32_t kFirstFileMessage = 301;
constexpr int32_t kLastFileMessage = 999;

bool EndsWithSeparator(const std::string& t) {
    return !t.empty() && (t.back() == '/' || t.back() == '\\');
}

}  // namespace

std::string PathCharText() {
    int32_t code = ProcFetchNum(PathChar);
    return std::string(1, code > 0 && code < 256 ? static_cast<char>(code) : '/');
}

void ResolveDataPath(std::string& name, int32_t addSeparator, int32_t base) {
    if (TrimLeftText(name).empty()) return;
    int32_t n = TextToNum(name);
    // The number test comes first, so text built from a message goes through the same
    // relative-path test as a plain name. -412 becomes the data path followed by message 412; 300
    // is out of range and stays a name.
    int32_t a = std::abs(n);
    if (a >= kFirstFileMessage && a <= kLastFileMessage)
        name = ProcFetch(n > 0 ? FilePrefix : DataPath) + MessageText(a);
    std::string sep = PathCharText();
    // "/" at the start is a full path on this system, like a drive or a
    // network name on the one the settings were written for.
    bool relative = LeftText(name, 2) != "\\\\" && FindText(name, ":") == 0 && name[0] != '/';
    if (relative) {
        int32_t slot = base == kBaseProgramDir   ? ProgramDir
                       : base == kBaseRequestDir ? RequestDir
                                                 : DataDir;
        std::string dir = ProcFetch(slot);
        if (LeftText(name, 1) == sep) {
            if (ProcFetchNum(CharMode) < 0) name = LeftText(dir, 2) + name;
        } else {
            // A directory without its closing separator still names a
            // directory, not the start of a file name.
            if (!dir.empty() && !EndsWithSeparator(dir)) dir += sep;
            name = dir + name;
        }
    }
    if (addSeparator != 0 && RightText(name, 1) != sep) name += sep;
}

void OpenDataFile(std::string& name, int32_t mode, int32_t& fileNo, int32_t& error) {
    if (mode == -1) {
        std::string probe = name + PathCharText() + MessageText(kMsgProbeFile);
        int32_t r = 0;
        // Whether the directory is usable is learned by opening a file in it. Only when that fails
        // is the directory made, and error is then MakeDirectory's result.
        OpenFileRetry(probe, OpenAppend, fileNo, r);
        if (r != 0) {
            error = MakeDirectory(name);
            return;
        }
        CloseFileNo(fileNo);
        EraseFile(probe);
        TakeErrorCode();
        error = 0;
        return;
    }
    int32_t missing = 0;
    CheckFileExists(name, missing);
    if (missing != 0) {
        error = -1;
        return;
    }
    int32_t r = 0;
    OpenFileRetry(name, mode, fileNo, r);
    // Length zero counts as a failure only for reading, and the length is asked for only once the
    // open has succeeded.
    error = r != 0 || (mode == OpenRead && FileLength(fileNo) == 0) ? -1 : 0;
}

}  // namespace nvx
