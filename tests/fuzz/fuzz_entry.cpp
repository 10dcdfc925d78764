// Feeds arbitrary request lines to the exported entry of an engine that a
// real start-up made from the shipped data files and the demonstration
// directory: the time-stamp cut, the command code and its tokens, the port
// name check of "W2", the programs behind every other code and the copy of
// the answer into buffers of every small capacity and into an allocated one.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine_reset.h"
#include "nvxdll32.h"

namespace {

namespace fs = std::filesystem;

std::string gWork;

int32_t Send(const std::string& line, char* buffer, uint16_t capacity) {
    EngineRequest r{};
    r.request = line.c_str();
    r.answerBuffer = buffer;
    r.answerCapacity = capacity;
    const int32_t result = D32NXProcess(&r);
    if (!buffer && r.answerBuffer) NXSFreeResult(r.answerBuffer);
    return result;
}

void Start() {
    nvx::ResetEngineForTests();
    char answer[64];
    Send("\"I1\",\"-D -E" + gWork + "\"", answer, sizeof answer);
}

void SetUpOnce() {
    std::string tmpl = (fs::temp_directory_path() / "nvxfuzz.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    gWork = tmpl;
    for (const char* from : {NVX_DATA_DIR, NVX_DEMO_DIR})
        for (const auto& e : fs::directory_iterator(from))
            if (e.is_regular_file())
                fs::copy(e.path(), fs::path(gWork) / e.path().filename(),
                         fs::copy_options::overwrite_existing);
    fs::current_path(gWork);
    Start();
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(gWork, ec);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (SetUpOnce(), true);
    (void)ready;
    if (size == 0) return 0;
    // The first byte chooses the answer buffer: none (the engine allocates
    // one), or a capacity of 0 to 5 or a whole buffer.
    const uint8_t choice = data[0] % 8;
    std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);
    line = line.substr(0, line.find('\0'));
    std::vector<char> buffer(choice == 7 ? 4096 : choice, '\x7f');
    const uint16_t capacity = static_cast<uint16_t>(buffer.size());
    const int32_t result = Send(line, choice == 6 ? nullptr : buffer.data(), capacity);
    // The answer never runs past the buffer and is always terminated.
    if (capacity > 0 && choice != 6 && std::memchr(buffer.data(), '\0', capacity) == nullptr)
        std::abort();
    // After a fatal error every request would answer NINVALID: start again
    // so that later inputs reach the programs.
    if (result == -1) Start();
    return 0;
}
