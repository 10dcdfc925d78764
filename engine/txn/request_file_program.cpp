/*
 * Works as a small state machine whose result is a chain of program steps in PGMS. FirstStep turns
 * the option letter into the entry step, the loop moves between steps, and Store puts currentFile
 * in front of the rest of the chain and ends the run. KeyWait leads back to DateCheck, so one run
 * can wait through many rounds. The idle timer, idle state and captured debug value live in
 * RequestFileState, because a wait may continue over several runs.
 */
#include "txn/request_file_program.h"

#include <cstdint>
#include <string>

#include "batch/batch.h"
#include "core/clock_services.h"
#include "core/companion_files.h"
#include "core/console_entry.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/program_entries.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "txn/saved_requests.h"

namespace nvx {

namespace {

constexpr int32_t kMsgWaitingForFiles = 3;
constexpr int32_t kMsgWorkedAnswerEnding = 541;
constexpr int32_t kIdleLimitProcessor4 = 330;
constexpr int32_t kIdleLimitProcessorM = 19;
constexpr int32_t kShortIdleLimit = 20;
constexpr int32_t kPlainIdleLimit = 72;
constexpr int32_t kServeDirectly = 9;
constexpr int32_t kConsoleB = 66;
constexpr int32_t kHangupPort = 172;
constexpr int32_t kKeepAnswerName = 3;
constexpr int32_t kNoHangupMode = 4;
constexpr int32_t kDebugNotCaptured = 0;
constexpr int32_t kDebugWasOff = 99;

// Only IdleRunning lets the next entry without a special option letter keep the timer; the other
// two make it start afresh. IdleHungUp also prevents a second hang-up until a request file is
// served.
enum IdleStates : int32_t { IdleServed = 0, IdleRunning = 1, IdleHungUp = -1 };

struct RequestFileState {
    int32_t idleState = IdleServed;
    int32_t idleLimit = 0;
    std::string idleTimer;
    int32_t savedDebug = kDebugNotCaptured;
    // Holds a request's file name or tag at first and is then overwritten with the program steps
    // for Store.
    std::string currentFile;
    std::string requestFile;
    std::string resultFile;
    bool statusShown = false;
    void reset() { *this = RequestFileState(); }
};

RequestFileState& State() {
    static RequestFileState s;
    return s;
}
void ResetRequestFileProgram() { State().reset(); }
NVX_REGISTER_RESET(ResetRequestFileProgram);

// The steps of one run, named by what they do.
enum class Step {
    DateCheck,
    LookForWork,
    ServeFile,
    IdleDecision,
    AfterHangup,
    KeyWait,
    RestoreDebug,
    Store,
};

// Sets the time the host connection may stay idle. The fixed limits come first, then
// SecondTimeout, then FirstTimeout with its allowance: 60 with an allowance of 30 gives 90, while
// 72 stays 72. A limit below 20, such as the 19 used here, means that IdleDecision does not wait
// at all.
void StartIdleTimer() {
    RequestFileState& st = State();
    const int32_t processor = ProcFetchNum(InstallCode1);
    if (processor == '4') {
        st.idleLimit = kIdleLimitProcessor4;
    } else if (processor == 'M' || processor == 'm') {
        st.idleLimit = kIdleLimitProcessorM;
    } else if (ProcFetchNum(SecondTimeout) != 0) {
        st.idleLimit = ProcFetchNum(SecondTimeout);
    } else {
        st.idleLimit = ProcFetchNum(FirstTimeout);
        if (ProcFetchNum(ConsoleMenuFlag) == 0 && st.idleLimit != kPlainIdleLimit)
            st.idleLimit += ProcFetchNum(IdleAllowance);
    }
    // The cleared text starts a new measurement, so the result of this call is of no use;
    // IdleDecision reads the elapsed time later.
    st.idleTimer.clear();
    ElapsedTicks(st.idleTimer);
}

void RunAutoSettle() {
    // Without a settlement program there is nothing to settle automatically.
    if (ProgramRoutine fn = RegisteredLoopProgram(LoopProgram::AutoSettle)) fn();
}

// When the schedule says a job is due, the settlement program runs before
// the rest of the chain and program "m" comes back with the option given.
bool StartScheduledSettlement(std::string& rest, const char* comeBack) {
    int32_t due = 0;
    HourlySchedule(due);
    if (due == 0) return false;
    ProcStoreNum(-1, ConsoleSuppressed);
    // For a rest of "U " and a comeBack of "mr" the chain becomes "S mrU ". currentFile is emptied
    // below because Store would otherwise put old text in front of it.
    rest = std::string("S ") + comeBack + rest;
    State().currentFile.clear();
    return true;
}

// The debug switches are quiet while the engine idles; the value they had
// when the first idle decision captured them comes back whenever work is
// handed on.
void CaptureAndClearDebug() {
    RequestFileState& st = State();
    // Captured once only: later calls find the 0 written below, which must not replace the real
    // value. A real 0 is kept as 99, since 0 stands for not captured.
    if (st.savedDebug == kDebugNotCaptured) {
        st.savedDebug = ProcFetchNum(DebugMode);
        if (st.savedDebug == 0) st.savedDebug = kDebugWasOff;
    }
    if (st.savedDebug != kDebugWasOff) ProcStoreNum(0, DebugMode);
}

// The step the program's option letter enters at.
Step FirstStep(int32_t option) {
    // The letters continue what an earlier run handed over: "CPmP" returns with "P", "CEmC" with
    // "C", and a settlement with "r" or "R" at the step after the one that started it. The last
    // two also undo the ConsoleSuppressed value set for the settlement.
    switch (option) {
        case 'A':
            return Step::ServeFile;
        case 'C':
            return Step::AfterHangup;
        case 'P':
            return Step::LookForWork;
        case 'R':
            ProcStoreNum(0, ConsoleSuppressed);
            return Step::KeyWait;
        case 'r':
            ProcStoreNum(0, ConsoleSuppressed);
            return Step::IdleDecision;
        default:
            if (State().idleState != IdleRunning) StartIdleTimer();
            return Step::DateCheck;
    }
}

}  // namespace

void RequestFileProgram() {
    RequestFileState& st = State();
    // These values are read once and hold for all rounds of the run. queued is counted locally and
    // reaches its slot only in Store.
    const int32_t source = ProcFetchNum(RequestSource);
    int32_t queued = ProcFetchNum(QueuedRequestCount);
    const int32_t waitTicks = ProcFetchNum(FirstTimeout);
    const int32_t fileMode = ProcFetchNum(FileInterfaceMode);
    const int32_t option = ProcFetchNum(ProgramOption);
    std::string rest = ProcFetch(PGMS);
    st.statusShown = false;

    Step step = FirstStep(option);

    for (;;) {
        switch (step) {
            case Step::DateCheck:
                // Tested again after each key wait, so a change of date during a long unattended
                // wait is noticed too.
                if (TodayDate() != ProcFetch(CurrentDate)) RunAutoSettle();
                // Waiting ring requests go before the port list. The chain comes back with option
                // "P", which enters at LookForWork and so does not run into this hand-off again.
                if (ProcFetchNum(PortListFlag) != 0 && queued == 0) {
                    st.currentFile = "CPmP";
                    step = Step::RestoreDebug;
                } else {
                    step = Step::LookForWork;
                }
                break;

            case Step::LookForWork: {
                // The request served before is over: what it held goes
                // before the loop looks for, or waits for, the next one.
                EndServedRequest();
                st.currentFile.clear();
                ProcStore(std::string(), AnswerText);
                ProcStore(std::string(), AnswerFlag);
                // Stays 0 only if nothing was queued. Otherwise SaveRequestContext gets service
                // mode 3 and answers -2 for an empty ring, -1 for a request to send again, or an
                // unchanged 3; with 3, a filled currentFile is the tag of a finished request.
                int32_t ring = 0;
                if (queued > 0) {
                    ring = 3;
                    SaveRequestContext(st.currentFile, ring);
                    if (ring == -2) queued = 0;
                }
                // The directory is searched only when the run counted no queued request, so
                // waiting requests are finished before a new file is taken. After -2 the search
                // follows in a later round.
                if (ring == 0 && st.currentFile.empty()) {
                    int32_t last = 0;
                    NextRequestFile(st.currentFile, last);
                    ProcStoreNum(last, LastRequestFlag);
                    if (!st.currentFile.empty()) {
                        // ServeFile takes the name from RequestText in this mode, which also lets
                        // option "A" enter there with a name already stored.
                        if (fileMode != kServeDirectly) ProcStore(st.currentFile, RequestText);
                        step = Step::ServeFile;
                        break;
                    }
                }
                if (ring == -1 || !st.currentFile.empty() || queued > 0) {
                    if (ring == -1) {
                        st.currentFile = "T";
                    } else if (!st.currentFile.empty()) {
                        // A finished request was handed back.
                        st.currentFile = "A";
                        // Only a finished request has left the ring; one to be sent again still
                        // waits there and stays counted.
                        --queued;
                    } else {
                        st.currentFile = "R";
                    }
                    // Gives "ATTAm " for a request to send again, "AATAm " for a finished one and
                    // "ARTAm " while the waiting ones need nothing yet.
                    st.currentFile = "A" + st.currentFile + "TA" + "m ";
                    step = Step::RestoreDebug;
                    break;
                }
                step =
                    StartScheduledSettlement(rest, "mr") ? Step::RestoreDebug : Step::IdleDecision;
                break;
            }

            case Step::ServeFile:
                if (fileMode == kServeDirectly) {
                    st.requestFile = st.currentFile;
                    st.resultFile = st.currentFile;
                } else {
                    st.requestFile = ProcFetch(RequestText);
                    // The slot held only the file name; it and the fields are emptied so that
                    // nothing old mixes with the request read next.
                    ProcStore(std::string(), RequestText);
                    ClearFieldSlots();
                    st.resultFile = CompanionFileName(st.requestFile);
                    if (ProcFetchNum(HourlyRequestFlag) != kKeepAnswerName) {
                        // The answers are written under a working name first;
                        // an old answer of the same name never mixes with them.
                        RemoveFile(st.resultFile);
                        // The last three characters of the name give way to the ending from the
                        // message table. With HourlyRequestFlag 3 the final name is used at once
                        // and an old answer is not removed.
                        st.resultFile = LeftText(st.resultFile, TextLength(st.resultFile) - 3) +
                                        MessageText(kMsgWorkedAnswerEnding);
                    }
                }
                ProcStore(st.requestFile, RunRequestFile);
                ProcStore(st.resultFile, RunAnswerFile);
                st.idleState = IdleServed;
                ProcStoreNum('D', RunMode);
                WriteLog("Request file: " + st.requestFile + " answer: " + st.resultFile);
                st.currentFile = (fileMode == kServeDirectly ? "1B" : "2O") + std::string("m ");
                step = Step::RestoreDebug;
                break;

            case Step::IdleDecision:
                if (fileMode != kServeDirectly && source != 0) {
                    // The calling program waits for its answer.
                    st.currentFile = "u ";
                    // The connection is ended at most once: "CE" is put in front only on the
                    // change to IdleHungUp, and later runs hand over "u " alone.
                    if (st.idleState != IdleHungUp) {
                        if (st.idleLimit < kShortIdleLimit ||
                            ProcFetchNum(HighestRequestNumber) == 1 ||
                            ElapsedTicks(st.idleTimer) > st.idleLimit) {
                            st.currentFile = "CE" + st.currentFile;
                            st.idleState = IdleHungUp;
                        } else {
                            st.idleState = IdleRunning;
                        }
                    }
                    CaptureAndClearDebug();
                    // Goes past RestoreDebug on purpose: that step would at once bring back the
                    // debug value just quieted.
                    step = Step::Store;
                    break;
                }
                // While the limit has not run out, the connection is kept and the run only waits
                // for a key or the next round. Every condition must hold; a single failing one
                // leads on to the hang-up test.
                if (st.idleLimit >= kShortIdleLimit &&
                    (ProcFetchNum(ConsoleMode) != 0 || ProcFetchNum(ConsoleMenuFlag) == 0) &&
                    ProcFetchNum(HighestRequestNumber) > 1 && ProcFetchNum(OperatingMode) == 0 &&
                    st.idleState != IdleHungUp && ElapsedTicks(st.idleTimer) < st.idleLimit) {
                    step = Step::KeyWait;
                    break;
                }
                // Without a console menu the connection is ended whenever no port list is set and
                // it is not hung up yet. With the menu it is kept only if IdleHangupValue is 172,
                // the limit is at least 20, and either HourlyRequestFlag is 4 or a report run on
                // console letter 66 has ConsoleMode 0 or DebugMode on.
                if (ProcFetchNum(PortListFlag) == 0 && st.idleState != IdleHungUp &&
                    (ProcFetchNum(ConsoleMenuFlag) == 0 ||
                     ProcFetchNum(IdleHangupValue) != kHangupPort ||
                     st.idleLimit < kShortIdleLimit ||
                     (ProcFetchNum(HourlyRequestFlag) != kNoHangupMode &&
                      (ProcFetchNum(ReportRunFlag) == 0 ||
                       ProcFetchNum(ConsoleLetter) != kConsoleB ||
                       (ProcFetchNum(ConsoleMode) != 0 && ProcFetchNum(DebugMode) == 0))))) {
                    // Set before the hand-off, so that the run coming back with "C" and those
                    // after it do not hang up again.
                    st.idleState = IdleHungUp;
                    st.currentFile = "CEmC";
                    step = Step::RestoreDebug;
                    break;
                }
                step = Step::AfterHangup;
                break;

            case Step::AfterHangup:
                if (ProcFetchNum(ConsoleMenuFlag) != 0) {
                    st.currentFile = "R ";
                    step = Step::Store;
                    break;
                }
                // With a caller waiting, or no time to wait, the run must not enter the key wait
                // and hands on at once.
                if (fileMode != kServeDirectly && (source != 0 || waitTicks == 0)) {
                    st.currentFile = source == 2 && ProcFetchNum(HostCloseMode) > 0 ? "u " : "U ";
                    step = Step::RestoreDebug;
                    break;
                }
                // The loop passes here in every idle round; the flag keeps the message to one
                // display per run.
                if (!st.statusShown) {
                    ShowStatusMsg(kMsgWaitingForFiles, 0);
                    st.statusShown = true;
                }
                step = StartScheduledSettlement(rest, "mR") ? Step::RestoreDebug : Step::KeyWait;
                break;

            case Step::KeyWait: {
                // Needed here as well as in LookForWork, because option "R" enters at this step
                // directly.
                EndServedRequest();
                const int32_t console = ProcFetchNum(ConsoleMode);
                // ConsoleMode is -1 only during the wait and gets its old value back right after
                // it. Console letter 66 keeps its mode unless DebugMode is 1 or 3.
                if (ProcFetchNum(ConsoleLetter) != kConsoleB || ProcFetchNum(DebugMode) == 1 ||
                    ProcFetchNum(DebugMode) == 3)
                    ProcStoreNum(-1, ConsoleMode);
                int32_t limit = waitTicks;
                std::string key;
                WaitKeyOrTimeout(limit, key, 1);
                ProcStoreNum(console, ConsoleMode);
                // Only a lone Esc leaves the loop; a timeout or any other key starts the next
                // round.
                if (key.size() == 1 && static_cast<unsigned char>(key[0]) == kEscKey) {
                    st.currentFile = "U ";
                    step = Step::RestoreDebug;
                } else {
                    step = Step::DateCheck;
                }
                break;
            }

            case Step::RestoreDebug:
                // The two marker values are no debug settings and must not reach the slot.
                if (st.savedDebug != kDebugNotCaptured && st.savedDebug != kDebugWasOff)
                    ProcStoreNum(st.savedDebug, DebugMode);
                step = Step::Store;
                break;

            case Step::Store:
                // The only way out of the loop. A step that ends the run must have set
                // currentFile, or emptied it when rest already holds everything.
                ProcStore(st.currentFile + rest, PGMS);
                ProcStoreNum(queued, QueuedRequestCount);
                return;
        }
    }
}

NVX_REGISTER_LOOP_PROGRAM(RequestFile, RequestFileProgram);

}  // namespace nvx
