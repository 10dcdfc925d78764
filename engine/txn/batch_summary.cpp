/*
 * Puts the count and amount of each merchant's batch on the console before a batch command goes
 * on. The command check sets the settle flag and starts the summary, which may first ask about an
 * inbound file that holds data. One pass over the merchant positions follows, or one pass per
 * scheduled setup when the schedule option is negative. Within a pass the merchant index must be
 * stored before the batch operation, and the line is built after it from the total slots.
 */
#include "txn/batch_summary.h"

#include "batch/batch.h"
#include "core/amounts.h"
#include "core/answer_table.h"
#include "core/engine_log.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "setup/setup.h"
#include "txn/check_step.h"
#include "txn/entry_helpers.h"
#include "txn/op_data_file.h"
#include "txn/saved_requests.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kMsgSummaryDone = 42;
constexpr int32_t kMsgInboundHoldsData = 49;
constexpr int32_t kMsgCount = 430;
constexpr int32_t kMsgItems = 431;
constexpr int32_t kMsgBatch = 614;
constexpr int32_t kMerchantNameSection = 5;
constexpr int32_t kLastPosition = 11;
constexpr int32_t kSkippedSettingValue = 52;
constexpr int32_t kNameWidth = 14;

// Mode 0 is used on the way in and mode 1 on the way out. BatchSummary has no return between its
// two calls, so a refusal or a failed pass reaches the second one too; an early return there would
// skip it.
void Park(int32_t mode) {
    std::string tag = kContextTagSummary;
    SaveRequestContext(tag, mode);
}

// Whether position p of the merchant letters is left out of the summary:
// position 7 always, position 6 under the setting of slots 495 and 496 or
// when its letter is "C".
bool PositionSkipped(int32_t p) {
    if (p == 7) return true;
    if (p == 6) {
        if (MidText(ProcFetch(MerchantLetters), 6, 1) == "C") return true;
        // Only the first slot at 52 drops the position: with both slots at 52 it stays in.
        return ProcFetchNum(SummarySetupA) == kSkippedSettingValue &&
               ProcFetchNum(SummarySetupB) != kSkippedSettingValue;
    }
    return false;
}

// One pass over the merchant positions; false when an operation failed.
bool SummarizePositions(bool entryLabel, int32_t& line) {
    bool ok = true;
    for (int32_t p = 1; p <= kLastPosition; ++p) {
        if (PositionSkipped(p)) continue;
        std::string name, period;
        OperationFileName(name, p, period);
        if (TrimLeftText(name).empty()) continue;
        // Positions count from 1 and merchant numbers from 0, so position 4 is merchant 3.
        ProcStoreNum(p - 1, MerchantIndex);
        ProcStoreNum(line - 1, StatusRow);
        int32_t result = 0;
        std::string su = "SU";
        BatchOperation(su, result);
        // A failure is only remembered: the remaining positions are still run and shown, and the
        // caller stops after this pass.
        if (result != 0) ok = false;
        ProcStoreNum(0, PurchaseCardFlag);
        ShowPromptLine(BatchSummaryLine(p - 1, entryLabel));
        ProcStoreNum(++line, ConsoleLine);
    }
    return ok;
}

}  // namespace

std::string BatchSummaryLine(int32_t m, bool entryLabel) {
    std::string label = entryLabel ? ZeroPadText(std::to_string(m), 2)
                                   : MidText(ProcFetch(MerchantLetters), m + 1, 1);
    std::string line = label + ":" + std::string(17, ' ') + MessageText(kMsgBatch) + "=" +
                       ProcFetch(CurrencyText) + FormatAmountText2(ProcFetch(BatchTotalAmount)) +
                       MessageText(kMsgCount) + ProcFetch(BatchTotalCount) + MessageText(kMsgItems);
    std::string name = ":" + KeyedText(kMerchantNameSection, m);
    // The name keeps 13 characters after its colon and is padded to 14. Written from position 4,
    // it covers positions 4 to 17, so the message text behind the 17 blanks stays in place under a
    // one-letter and a two-digit label alike.
    name = LeftText(name, kNameWidth);
    name.resize(kNameWidth, ' ');
    SetMidText(line, 4, kNameWidth, name);
    return line;
}

void BatchSummary(int32_t& result) {
    Park(0);
    result = 0;
    const std::string inbound = ProcFetch(InboundBatchFile);
    // Stays -1 when no inbound file is named, so the question is asked only after a test that gave
    // 0.
    int32_t empty = -1;
    if (!inbound.empty()) TestOpenFile(inbound, empty);
    bool refused = false;
    if (empty == 0) {
        int32_t answer = 0;
        AskRetry(kMsgInboundHoldsData, 0, answer);
        if (answer == -2) {
            result = 1;
            refused = true;
        } else if (answer == -1) {
            CreateEmptyFile(inbound);
        }
    }
    if (!refused) {
        const int32_t firstLine = ProcFetchNum(ConsoleLine);
        std::string tnr = "TNR";
        FindTagValue(tnr);
        const bool entryLabel = !tnr.empty();
        const std::string setFile = ProcFetch(CurrentSetFile);
        const int32_t entryMode = ProcFetchNum(ScheduleOption);
        bool ok = true;
        std::string entryName;
        // With a schedule option of 0 or more, found stays false and the loop ends after one pass.
        // With a negative one it runs until no entry name comes back, the setup read gives a lone
        // quote, or a pass fails.
        for (;;) {
            bool found = false;
            if (entryMode < 0) {
                int32_t m = 4, a = 0, b = 0, c = 0;
                ScheduleFile(m, entryName, a, b, c);
                found = !entryName.empty();
                if (found) {
                    std::string section = entryName;
                    ReadSetup(section);
                    if (section == "\"") break;
                    ProcStoreNum(entryMode, ScheduleOption);
                }
            }
            if (entryMode >= 0 || found) {
                // Every pass starts again at the same console line, whatever number of lines the
                // previous setup took.
                int32_t line = firstLine;
                ProcStoreNum(line, ConsoleLine);
                if (!SummarizePositions(entryLabel, line)) ok = false;
            }
            if (!found || !ok) break;
        }
        if (ok) {
            ShowStatus(MessageText(kMsgSummaryDone), 1, 0, 0);
            if (entryMode < 0) {
                std::string section = setFile;
                ReadSetup(section);
            }
        }
    }
    Park(1);
    int32_t mode = -3;
    Showf(mode);
}

bool SummaryBeforeBatchCommand(CheckShared& s) {
    static const char* const kCommands[] = {"ST", "SR", "St", "SF", "U1", "U3"};
    if (ProcFetchNum(ConsoleMode) == 0 || ProcFetchNum(RequestSource) != 0) return false;
    const std::string code = ProcFetch(RequestText);
    bool command = false;
    for (const char* c : kCommands) command |= code == c;
    if (!command) return false;
    ProcStoreNum(-1, SettleFlag);
    int32_t result = 0;
    BatchSummary(result);
    // False also covers a summary that ran, so the command goes on; only a refusal sets the route.
    if (result == 0) return false;
    s.stepRoute = result;
    return true;
}

}  // namespace nvx
