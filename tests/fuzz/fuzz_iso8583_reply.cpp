// Host replies from outside through the ISO 8583 reply reader: the reply is
// converted from the wire form, every field is read, a field is written into
// the result, and the result goes back to the wire form. The first byte picks
// the definition and the letter; with the mode 3 the rest of the input is a
// definition file of its own, followed after a NUL by the reply.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/card_masking.h"
#include "setup/iso8583_codec.h"

namespace {

const std::vector<std::string> kReference = [] {
    std::vector<std::string> lines = {
        "-1,MTI,n4", "0,Bitmap,b8", "1,Bitmap,b8", "2,PAN,ll", "3,,n6",   "4,,n12",
        "7,,n10",    "11,,n6",      "12,,n6",      "13,,n4",   "14,,n4",  "22,,n3",
        "28,,N8",    "35,,ll",      "37,,a12",     "38,,a6",   "39,,a2",  "41,,a8",
        "42,,a15",   "44,,ll",      "48,,lll",     "52,,b8",   "60,,lll", "63,,lll",
        "64,,b8",    "70,,n3",      "97,,N16",     "100,,ll",  "128,,b8"};
    return lines;
}();

const std::vector<std::string> kAllCodes = {
    "-1,MTI,n4", "0,B,b8", "1,B,b8",  "2,,eee",  "3,,ll",  "4,,lll", "5,,zz",   "6,,ss",
    "7,,ZZ",     "8,,SS",  "9,,LL",   "10,,LLL", "11,,n6", "12,,n5", "13,,N12", "14,,N5",
    "41,,a8",    "44,,a5", "60,,lll", "70,,n3",  "90,,N1", "128,,b8"};

nvx::IsoCodecHooks Hooks() {
    nvx::IsoCodecHooks h;
    // A translation that is not the identity, so translated paths run.
    h.translate = [](const std::string& t, int32_t flag) {
        std::string out = t;
        for (char& c : out) c = static_cast<char>(flag ? c + 1 : c - 1);
        return out;
    };
    h.trace = [](const std::string&, const std::string& data) { (void)nvx::MaskCardNumbers(data); };
    return h;
}

void ReadReply(const std::string& compiled, char letter, const std::string& reply) {
    const nvx::IsoCodecHooks hooks = Hooks();
    std::string msg = reply;
    std::string working;
    nvx::IsoApplyField(compiled, letter, nvx::kIsoFromWire, msg, working, hooks);
    // The conversion walked every field already; the reads take the field
    // operations through the fields the modules read and one past the end.
    for (int32_t f : {0, 1, 2, 4, 13, 35, 39, 44, 60, 70, 97, 128, 130}) {
        std::string m = working;
        std::string v;
        nvx::IsoApplyField(compiled, letter, f, m, v, hooks);
    }
    std::string v = "4111111111111111=2512";
    nvx::IsoApplyField(compiled, letter, -35, working, v, hooks);
    v = "301";
    nvx::IsoApplyField(compiled, letter, -70, working, v, hooks);
    // The codec keeps where the fields of the message it walked last stand
    // and moves them with each write: what it reads right after the writes
    // must be what a walk of the message from scratch reads.
    std::vector<std::string> warm;
    for (int32_t f = 0; f <= 128; ++f) {
        std::string m = working;
        nvx::IsoApplyField(compiled, letter, f, m, warm.emplace_back(), hooks);
    }
    std::string other = "0800", ignored;
    nvx::IsoApplyField(compiled, letter, 3, other, ignored, hooks);
    for (int32_t f = 0; f <= 128; ++f) {
        std::string m = working, cold;
        nvx::IsoApplyField(compiled, letter, f, m, cold, hooks);
        if (cold != warm[static_cast<size_t>(f)]) __builtin_trap();
    }
    std::string wire;
    nvx::IsoApplyField(compiled, letter, nvx::kIsoToWire, working, wire, hooks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::string reference = nvx::IsoCompileDefinition(kReference);
    static const std::string allCodes = nvx::IsoCompileDefinition(kAllCodes);
    static const char kLetters[] = {'A', 'G', 'H', 'I'};
    const uint8_t mode = data[0];
    const char letter = kLetters[(mode >> 2) & 3];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (mode & 3) {
        case 0:
            ReadReply(reference, letter, rest);
            break;
        case 1:
        case 2:
            ReadReply(allCodes, letter, rest);
            break;
        default: {
            const size_t nul = rest.find('\0');
            const std::string definition = rest.substr(0, nul);
            const std::string reply =
                nul == std::string::npos ? std::string() : rest.substr(nul + 1);
            std::vector<std::string> lines;
            size_t start = 0;
            while (start <= definition.size()) {
                const size_t end = definition.find('\n', start);
                lines.push_back(definition.substr(
                    start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
            ReadReply(nvx::IsoCompileDefinition(lines), letter, reply);
            break;
        }
    }
    return 0;
}
