/*
 * Appends time-stamped lines to the log file and wipes sensitive strings. The file is opened and
 * closed for each line, and failure to open it drops the line silently.
 */
#include "library_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/regular_file.h"

namespace nvxapi {

void LibraryLog(const std::string& line) {
    // The lock keeps lines from the poll thread and from callers apart.
    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    const char* env = std::getenv("NVX_PINPAD_LOG");
    const char* path = (env && *env) ? env : "nvxapi.log";
    // The log is the user's alone; a link under its name is refused.
    std::FILE* f = platform::OpenRegularStream(path, "ab");
    if (!f) return;
    platform::KeepOwnerOnly(::fileno(f));
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(f, "%s %s\n", stamp, line.c_str());
    std::fclose(f);
}

void WipeText(std::string& text) {
    // Writing through volatile keeps the compiler from dropping the zeroing as unused stores.
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

}  // namespace nvxapi
