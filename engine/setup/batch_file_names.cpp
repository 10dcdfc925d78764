#include <optional>
#include <string>

#include "batchfile/batch_door.h"
#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "setup/setup.h"

namespace nvx {
namespace {

// The live names in force before a switch to demonstration or training, so
// that the switch back restores them.
struct BatchNameState {
    std::string savedInbound;
    std::string savedOutbound;
    void reset() { *this = BatchNameState{}; }
};
BatchNameState gNames;
void ResetBatchNames() { gNames.reset(); }
NVX_REGISTER_RESET(ResetBatchNames);

}  // namespace

void SetBatchFileNames() {
    const int32_t mode = ProcFetchNum(OperatingMode);
    const std::string prefix = ProcFetch(FilePrefix);
    std::string base;
    if (mode == -1) {
        base = LeftText(prefix, 3) + "DEMO";
    } else if (mode == 1) {
        base = LeftText(prefix, 3) + "TRAI";
    } else {
        std::string word = MidText(prefix, 4, 4);
        int32_t dot = FindText(word, ".");
        if (dot > 0) word = LeftText(word, dot - 1);
        base = LeftText(prefix, 3) + word;
    }
    std::string inbound = ProcFetch(InboundBatchFile);
    std::string outbound = ProcFetch(OutboundBatchFile);
    if ((mode == -1 || mode == 1) && ProcFetchNum(BatchFileOverride) == 0) {
        gNames.savedInbound = inbound;
        gNames.savedOutbound = outbound;
        inbound = base + ".INB";
        outbound = base + ".OTB";
    } else if (!gNames.savedInbound.empty()) {
        inbound = gNames.savedInbound;
        outbound = gNames.savedOutbound;
    }
    ResolveDataPath(inbound, 0, kBaseDataDir);
    ResolveDataPath(outbound, 0, kBaseDataDir);

    const std::string letters = ProcFetch(MerchantLetters);
    for (char letter : letters) {
        if (letter == ' ') continue;
        std::string name = base + letter + ".000";
        ResolveDataPath(name, 0, kBaseDataDir);
        // A batch that a rollover cut short left under its backup name is
        // put back before a new one could take its place.
        if (!setup::FileExists(name)) RepairRolloverLeftovers(NativeFileName(name));
        if (setup::FileExists(name)) continue;
        // A new open batch starts with today's date as its only line; one
        // that another program made meanwhile (a till's first sale) is kept.
        const std::string dateLine = "\"" + ProcFetch(CurrentDate) + "\"\n";
        const batchfile::Result made = batchfile::Rewrite(
            NativeFileName(name),
            [&](const std::optional<std::string>& now, std::string& next, std::string&) {
                if (now) return batchfile::Verdict::Keep;
                next = dateLine;
                return batchfile::Verdict::Write;
            });
        if (!made.ok()) WriteLog("no file: " + name + " " + made.why);
    }
    ProcStore(outbound, OutboundBatchFile);
    ProcStore(inbound, InboundBatchFile);
    ProcStore(base, BatchBase);
}

}  // namespace nvx
