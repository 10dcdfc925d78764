/*
 * Pauses in rounds: each round polls for a key where allowed, sleeps if none came, then tests for
 * an ending key before the time limit.
 */
#include "core/console_entry.h"

#include "core/clock_services.h"
#include "core/slot_store.h"

namespace nvx {

namespace {

constexpr int32_t kRoundTicks = 18;
constexpr int32_t kCtrlX = 24;

}  // namespace

void WaitKeyOrTimeout(int32_t& limit, std::string& key, int32_t mode) {
    // Cleared before the early return, so a skipped wait hands back no old key.
    key.clear();
    if (mode == 2 &&
        ((ProcFetchNum(ReloadSetupSwitch) != 0 && ProcFetchNum(ConsoleMenuFlag) != 0) ||
         ProcFetchNum(SettleFlag) != 0))
        return;
    std::string start;
    ElapsedTicks(start);
    for (;;) {
        key.clear();
        if (mode != 0 && ProcFetchNum(ConsoleMode) != 0) {
            int32_t m = 0;
            ReadKeyText(key, m);
        }
        if (key.empty()) SleepTicks(kRoundTicks);
        // The console's date and time display does not exist in the library.
        int32_t code = key.size() == 1 ? static_cast<unsigned char>(key[0]) : -1;
        if (code == kCtrlX && ProcFetchNum(OperatingMode) != 0) break;
        if (code == kEscKey) break;
        // Tested only after a round's sleep, so a keyless wait overruns: limit 40 ends after three
        // rounds, about 54 ticks.
        if (ElapsedTicks(start) > limit) break;
    }
}

}  // namespace nvx
