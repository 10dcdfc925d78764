// The batches between settlement requests: the automatic close of letters
// whose processor closes its batches by itself, the test whether a letter has
// something to settle, the daily rollover of a batch opened on an earlier
// day with a fresh date line, the automatic-settlement state, and the hourly
// walk over the setup schedule.
#include <optional>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/batch_helpers.h"
#include "batch/report_routines.h"
#include "batch/settlement.h"
#include "batch/settlement_internal.h"
#include "batchfile/batch_door.h"
#include "core/clock_services.h"
#include "core/data_paths.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/merchant_walk.h"
#include "core/message_table.h"
#include "core/program_entries.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "platform/regular_file_stream.h"
#include "setup/setup.h"
#include "txn/batch_append.h"
#include "txn/counter_file.h"
#include "txn/entry_helpers.h"
#include "txn/saved_requests.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t MsgAutoCloseProcessors = 350;
constexpr int32_t MsgAutoSettleTag = 425;
constexpr int32_t MsgSettleDueNoFile = 141;
constexpr int32_t MsgSettleDue = 149;

int32_t gRememberedHour = -1;

void ResetAutoSettle() { gRememberedHour = -1; }
NVX_REGISTER_RESET(ResetAutoSettle);

Text PcText(int32_t pc) { return Text(1, static_cast<char>(pc)); }

// The weekday of a date in the configured form: 0 Saturday, 3 Tuesday.
int32_t Weekday(const Text& today) {
    int32_t dayOfYear = 0, dayNumber = 0;
    SplitDate(today, dayOfYear, dayNumber);
    const int32_t y = TextToNum(MidText(DateDigits(today), 5, 2));
    return (dayOfYear + y + (y - 1) / 4) % 7;
}

bool ClosesByItself(int32_t n, int32_t pc, const Text& today) {
    const int32_t hour = ProcFetchNum(SettleHour);
    if (n == 6) return pc != 'X' || Weekday(today) == 3;
    if (n == 5) return pc == '4' || pc == 'g';
    if (n <= 4 && hour == 55) return true;
    if ((pc == '7' && ProcFetchNum(IndustryClass) == Industry::Restaurant) ||
        (pc == 'I' && ProcFetchNum(PurchaseCardLevel) != 0))
        return false;
    if (hour <= 0 || (hour >= 24 && hour <= 56))
        return FindText(MessageText(MsgAutoCloseProcessors), PcText(pc) + "u") > 0;
    return false;
}

// The first line of a batch file and whether the read met the end of it.
bool FirstLine(const std::string& path, Text& line, bool& ended) {
    platform::InFile in(path, std::ios::binary);
    if (!in) return false;
    std::string l;
    std::getline(in, l);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.size() >= 2 && l.front() == '"') {
        const size_t close = l.find('"', 1);
        l = l.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    line = l;
    std::string rest;
    ended = !std::getline(in, rest) || (rest.empty() && in.peek() == EOF);
    return true;
}

// Writes today's date line in place of the first line, in front of the
// records the batch holds as it is now: an empty or an old date line must
// not cost the records behind it.
void FreshDateLine(const std::string& path, const Text& today) {
    const batchfile::Result r = batchfile::Rewrite(
        path, [&](const std::optional<std::string>& now, std::string& next, std::string&) {
            next = "\"" + today + "\"\r\n";
            if (now) {
                const std::vector<std::string_view> lines = platform::SplitLineViews(*now);
                for (size_t i = 1; i < lines.size(); ++i)
                    if (!lines[i].empty()) {
                        next += lines[i];
                        next += "\r\n";
                    }
            }
            return now && *now == next ? batchfile::Verdict::Keep : batchfile::Verdict::Write;
        });
    if (!r.ok()) WriteLog("no file: " + path + " " + r.why);
}

// The request being served when the day's work runs inside it (the first
// request after a date change): its code, every field and the extension
// slots, put back exactly as they were. The parked record of the saved
// context keeps fields 0 to 20 only and lays its extension into the fields
// behind them, which a form of fewer fields would take for values of its
// own.
class ServedRequest {
  public:
    ServedRequest() {
        for (int slot : Slots()) values_.push_back(ProcFetch(slot));
    }
    void PutBack() const {
        const std::vector<int> slots = Slots();
        for (size_t i = 0; i < slots.size(); ++i) ProcStore(values_[i], slots[i]);
    }

  private:
    static std::vector<int> Slots() {
        std::vector<int> slots{RequestText, TxnDate,   TxnTime,      ResponseText,
                               TxnStatus,   RecordKey, ReceiptBlock, SequenceNumber};
        for (int k = 0; k < kRequestFieldCount; ++k) slots.push_back(RequestField0 + k);
        return slots;
    }
    std::vector<std::string> values_;
};

// Whether a start has anything to do with a letter's batch: a first line
// that is not today's date (or none), or what a rollover cut short left.
// Looked at without a lock; the work itself looks again under the letter's.
bool DayWorkDue(const std::string& path, const Text& today) {
    Text first;
    bool ended = true;
    if (!FirstLine(path, first, ended)) return true;
    return first.empty() || first != today || RolloverLeftoversStand(path);
}

}  // namespace

void AutoSettle() {
    // The request this work may run inside is put back as it came.
    const ServedRequest served;
    // What a crash left unfinished comes first: a twin merge, a close-out,
    // then a daily rollover. The start says what it repaired, in the log
    // and in its status (the rollover's repair says so itself).
    std::vector<std::string> repaired;
    for (char letter : ProcFetch(MerchantLetters)) {
        if (letter == ' ' || ProcFetch(BatchBase).empty()) continue;
        const std::string said = CompleteTwinMerge(settle::DataFile(ProcFetch(BatchBase) + letter + ".000"));
        if (!said.empty()) repaired.push_back(said);
    }
    CompletePendingCloseOuts();
    const Text today = TodayDate();
    std::string tag = MessageText(MsgAutoSettleTag);
    int32_t push = 0;
    SaveRequestContext(tag, push);
    const Text kept33 = ProcFetch(MerchantIndex), kept166 = ProcFetch(SettleFlag), kept238 = ProcFetch(ConsoleMode);
    ProcStore("." + MidText(DateWithSlash(today), 2, 3), ArchiveExtension);
    ProcStoreNum(0, ConsoleMode);
    const Text letters = ProcFetch(MerchantLetters);
    bool dueFound = false;
    for (int32_t n = 0; n < TextLength(letters); ++n) {
        const Text letter = MidText(letters, n + 1, 1);
        if (letter == " ") continue;
        const std::string name = ProcFetch(BatchBase) + letter + ".000";
        const std::string path = settle::DataFile(name);
        if (!DayWorkDue(path, today)) continue;
        // The letter alone, as a settlement takes it, from the first look at
        // the batch to its fresh date line: no sale joins a batch being
        // closed or rolled over, and none is lost by it.
        const LetterAlone alone(settle::DataFile(ProcFetch(BatchBase) + letter));
        if (!alone.Held()) {
            WriteLog("Day's work left to the next start or request, the letter is busy: " + path);
            continue;
        }
        const BatchFileLock batchLock(path);
        if (!batchLock.Held()) {
            WriteLog("Day's work left to the next start or request: " + batchLock.Why());
            continue;
        }
        RepairRolloverLeftovers(path);
        Text first;
        bool ended = true;
        const bool opened = FirstLine(path, first, ended);
        // A batch that cannot be read has no open date to test.
        if (!opened) continue;
        const bool emptyHeaded = first.empty();
        int32_t kind = 0;
        const int32_t pc = ProcFetchNum(MerchantProcessor2 + n);
        if (!emptyHeaded) {
            if (!ended && first != today) {
                const Text item = KeyedText(4, n);
                if (ClosesByItself(n, pc, today) &&
                    (n != 5 || ProcFetchNum(InstallCode1) != 'r' || ProcFetchNum(InstallCode2) != 'r') &&
                    (n == 5 || pc != 'u' || LeftText(item, 1) == "L")) {
                    if (n != 6) {
                        ClearFieldSlots();
                        ProcStore("ST", RequestText);
                        SetDateTimeSlots();
                        ProcStore("S", TxnStatus);
                        ProcStore(Text(), ReceiptBlock);
                        NewRecordKey();
                        ProcStore("OK AUTO", ResponseText);
                        // The close is on the disk before the batch moves,
                        // or the batch stays open for the next start.
                        const batchfile::Result closed =
                            batchfile::Append(path, RequestRecordText(1, 0));
                        if (!closed.ok()) {
                            WriteLog("Automatic close not written, batch left open: " + closed.why);
                            continue;
                        }
                        if (pc == 'r') {
                            std::string d = "D", none;
                            SeqNumberFile(d, none, 1);
                        }
                    }
                    kind = 1;
                } else if (n != 6 && !dueFound) {
                    ProcStoreNum(n, MerchantIndex);
                    ProcStoreNum(-1, SettleFlag);
                    ProcStoreNum(pc, SettleProcessorCode);
                    ProcStore("SU", RequestText);
                    ProcStoreNum(-1, SettleGoOn);
                    std::string su = "SU";
                    int32_t count = 0;
                    BatchOperation(su, count);
                    int32_t due = -1;
                    if (ProcFetchNum(SettleGoOn) == 0 || ProcFetchNum(BatchTotalCount) == 0 ||
                        (FindText("09AEFIOTYcory", PcText(pc)) == 0 && ProcFetchNum(TotalsCount) == 0)) {
                        due = 0;
                        kind = 2;
                    }
                    dueFound = due != 0;
                    ProcStoreNum(due, AutoSettleState);
                    ProcStore(kept166, SettleFlag);
                    ProcStore(Text(), RequestText);
                    int32_t mode = -3;
                    Showf(mode);
                }
            }
            ProcStoreNum(n, MerchantIndex);
            const Text dashToday = DateWithDash(today), dashFirst = DateWithDash(first);
            if (ProcFetchNum(FileExchangeFlag) == 0 &&
                (kind != 0 || MidText(dashToday, 5, 2) != MidText(dashFirst, 5, 2))) {
                DailyFileRollover(kind, name);
                kind = 0;
                ended = false;
            }
        }
        if (ProcFetchNum(FileExchangeFlag) == 0 && (emptyHeaded || kind != 0 || (ended && first != today)))
            FreshDateLine(path, today);
    }
    ProcStore(kept33, MerchantIndex);
    ProcStore(kept166, SettleFlag);
    ProcStore(kept238, ConsoleMode);
    int32_t pop = 1;
    SaveRequestContext(tag, pop);
    served.PutBack();
    int32_t mode = -3;
    Showf(mode);
    ProcStore(today, CurrentDate);
    for (const std::string& said : repaired) NotifyStatus(said);
}

void AutoSettleTick(int32_t a) {
    int32_t state = ProcFetchNum(AutoSettleState);
    if (a == 0) {
        if (state != 0) state = -1;
    } else if (state == -1) {
        AutoSettle();
        state = ProcFetchNum(AutoSettleState);
        if (state != 0) {
            std::string requests = std::to_string(-MsgSettlementRequests);
            ResolveDataPath(requests, 0, kBaseDataDir);
            const bool readable = static_cast<bool>(platform::InFile(NativeFileName(requests)));
            ShowStatus(MessageText(readable ? MsgSettleDue : MsgSettleDueNoFile), a, 1, 0);
            state = 1;
        }
    }
    ProcStoreNum(state, AutoSettleState);
}

void HourlySchedule(int32_t& p) {
    if (p == 1) {
        gRememberedHour = -1;
        return;
    }
    const std::string time = TimeText();
    const int32_t hour = TextToNum(LeftText(time, 2)) + 1;
    const int32_t minute = TextToNum(MidText(time, 4, 2));
    const int32_t day = TextToNum(RightText(DateWithSlash(TodayDate()), 2));
    p = 0;
    if (ProcFetchNum(FileExchangeFlag) != 0 || hour == gRememberedHour) return;
    std::string name;
    for (;;) {
        int32_t m = p == 1 ? 2 : 4, b = 0, c = 0, d = 0;
        ScheduleFile(m, name, b, c, d);
        if (name.empty()) {
            gRememberedHour = hour;
            return;
        }
        const int32_t a = m;
        if (a + 1 > 0) {
            const bool due = ProcFetchNum(ScheduleOption) == -3 ? (a + 1 == hour && minute < 1)
                                                                 : (d != day && a + 1 <= hour);
            if (due) {
                p = -1;
                std::string arg = name;
                ReadSetup(arg);
                if (arg == "\"") p = 1;
            }
        }
        if (p == -1) return;
    }
}

namespace {
void ForgetHour(int32_t) {
    int32_t p = 1;
    HourlySchedule(p);
}
struct RegisterHourlyHook {
    RegisterHourlyHook() { SetHourlyScheduleHook(&ForgetHour); }
};
const RegisterHourlyHook kRegisterHourlyHook;
}  // namespace

NVX_REGISTER_LOOP_PROGRAM(AutoSettle, AutoSettle);

}  // namespace nvx
