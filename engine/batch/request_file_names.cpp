// The one rule for file and printer names that arrive in a request: such a
// name is outside input, so it may name a file of the engine's own
// directories and nothing else.
#include <string>

#include "batch/batch.h"
#include "core/engine_log.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kLongestName = 255;

bool SafeNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

void Refused(const std::string& what, const std::string& name) {
    WriteLog("Name from a request refused:" + what + " " + LeftText(name, 80));
}

// The directory of base as ResolveDataPath puts it before a plain name.
std::string BaseDirectory(int32_t base) {
    std::string probe = "X";
    ResolveDataPath(probe, 0, base);
    return LeftText(probe, TextLength(probe) - 1);
}

}  // namespace

bool RequestedFileName(std::string& name, int32_t base) {
    std::string given = TrimLeftText(TrimRightText(name));
    // A full name passes only when its directory is the base directory
    // itself, as the graphical program names the report file it reads: the
    // plain name after it is then held to the rules below.
    const size_t lastSep = given.find_last_of("/\\");
    if (lastSep != std::string::npos) {
        const std::string dir = BaseDirectory(base);
        if (dir.empty() || dir.back() != given[lastSep] || given.compare(0, lastSep + 1, dir) != 0) {
            Refused("file", name);
            return false;
        }
        given = given.substr(lastSep + 1);
    }
    if (given.empty() || TextLength(given) > kLongestName ||
        given.find("..") != std::string::npos || given.find_first_of("/\\:") != std::string::npos) {
        Refused("file", name);
        return false;
    }
    for (char c : given) {
        // Control characters and quotes have no place in a file name.
        if (static_cast<unsigned char>(c) < ' ' || c == '"' || c == '*' || c == '?') {
            Refused("file", name);
            return false;
        }
    }
    std::string resolved = given;
    ResolveDataPath(resolved, 0, base);
    name = resolved;
    return true;
}

bool RequestedPrinterName(std::string& name) {
    const std::string given = TrimLeftText(TrimRightText(name));
    if (LeftText(given, 3) == "lp:") {
        const std::string queue = MidTextFrom(given, 4);
        for (char c : queue) {
            if (!SafeNameChar(c)) {
                Refused("printer", name);
                return false;
            }
        }
        // A queue name never begins like an option of the print command.
        if (LeftText(queue, 1) == "-") {
            Refused("printer", name);
            return false;
        }
        name = given;
        return true;
    }
    return RequestedFileName(name, kBaseDataDir);
}

}  // namespace nvx
