// Every fuzz target lives in one binary, linked once with the whole engine;
// each target's name is a link to it, and the name it is started under picks
// the target (bin/fuzz_visa_reply crash-file replays a find as before).
#include <errno.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define NVX_FUZZ_TARGET(name) extern "C" int NvxFuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef NVX_FUZZ_TARGET

namespace {

using Target = int (*)(const uint8_t*, size_t);

struct Entry {
    const char* name;
    Target run;
};

const Entry kTargets[] = {
#define NVX_FUZZ_TARGET(name) {#name, NvxFuzz_##name},
#include "fuzz_targets.inc"
#undef NVX_FUZZ_TARGET
};

Target Chosen() {
    static const Target chosen = [] {
        const char* self = program_invocation_short_name;
        for (const Entry& e : kTargets)
            if (std::strcmp(e.name, self) == 0) return e.run;
        std::fprintf(stderr, "%s: not the name of a fuzz target; start it under one of:\n", self);
        for (const Entry& e : kTargets) std::fprintf(stderr, "  %s\n", e.name);
        std::exit(2);
        return Target{};
    }();
    return chosen;
}

}  // namespace

// libFuzzer calls this before its first input: a wrong name ends the run
// with its message, not with a crash file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Chosen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return Chosen()(data, size);
}
