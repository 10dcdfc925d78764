// The sequence-number files belong to the batch side. Until its routine is
// part of the engine, these tests take this small counter in its place: a
// weak definition, so that the engine's own takes over as soon as it is
// linked, and the tests then run against it. It keeps what the modules rely
// on: mode 0 reads the next number without writing, -1 moves on and writes,
// -2 moves back and writes, 2 writes the number given (under slot 78's name).
#include <string>

#include "core/core.h"
#include "platform/files.h"
#include "txn/batch_line.h"

namespace nvx {

[[gnu::weak]] void SeqNumberFile(std::string& value, std::string& second, int32_t mode) {
    const std::string name = mode == 2 ? ProcFetch(SeqFileName) : value;
    const std::string path = BatchDataPath(name + ".SEQ");
    std::string stored = "0";
    if (auto content = platform::ReadWholeFile(path)) {
        const auto lines = platform::SplitLines(*content);
        if (!lines.empty() && !lines[0].empty()) stored = lines[0];
    }
    std::string next;
    switch (mode) {
        case 0:
            value = FormatSignedAmount(AddNumText(stored, "1"), 6);
            return;
        case -2:
            next = SubNumText(stored, "1");
            break;
        case 2:
            next = value;
            break;
        default:
            next = TextToNum(stored) >= 999999 ? "0" : AddNumText(stored, "1");
            break;
    }
    value = FormatSignedAmount(next, 6);
    platform::WriteFileAtomic(path, value + "\r\n" + second + "\r\n");
}

}  // namespace nvx
