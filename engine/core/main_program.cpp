/*
 * Initialises the engine or works through one request, as ProgramPhase decides. A request is a
 * text queue of two-character steps, a letter that picks the program and an option. The loop takes
 * a step off the front, publishes the rest in the PGMS slot, runs the program and reads the slot
 * back, which is how programs add or replace steps. Programs are reached through registration, and
 * a missing one generally turns into a refusal and an end step. The state outlives a request, so
 * the queue and run state carry over to the next.
 */
#include "core/main_program.h"

#include <array>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/message_table.h"
#include "core/program_entries.h"
#include "core/request_start.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kMessageTableSize = 19;
constexpr int32_t kCardServerProcessor = 116;  // "t"
constexpr int32_t kRequestFileRunState = 11;

struct MainState {
    // Working copy of the PGMS slot. Programs see only the slot, so a change made here must be
    // stored there before a program runs.
    std::string queue;
    int32_t runState = 0;
    int32_t savedArg = 0;
    bool cardServerAuth = false;
    bool cardServerSettle = false;
    bool settingsRead = false;
    std::array<std::string, kMessageTableSize> messages;
    std::string stamp;
    int32_t keyFileInput = 0;
    int32_t keyFileNumber = 0;
    bool progress = false;
    void reset() { *this = MainState(); }
};

MainState& State() {
    static MainState state;
    return state;
}

void ResetMainProgram() { State().reset(); }
NVX_REGISTER_RESET(ResetMainProgram);

// A program that no linked subsystem provides refuses the request, names
// what is missing and ends the queue. A request that already has its answer
// keeps it: a program that would only have run after the answer was formed
// must not replace it.
void ProgramNotBuilt(const std::string& name) {
    std::string text = name + " is not built";
    WriteLog(text);
    if (ProcFetch(AnswerFlag).empty()) {
        ProcStore("N", AnswerFlag);
        ProcStore(text, AnswerText);
    }
    // This replaces the whole queue, so steps still waiting are dropped and the loop takes "u"
    // next.
    ProcStore("u", PGMS);
}

// Step "L": one step of the processor's data file exchange, named by the
// option letter. Only a processor that exchanges data files takes it; for
// any other the step runs nothing, as it always did.
void DataFileStep(int32_t option) {
    // The first call, with selector 'A', only asks: a processor that exchanges data files answers
    // "-1" in ResultText. The option's own step is dispatched after that answer alone.
    ProcStoreNum('A', FileRouteSelector);
    DispatchProcessor(ModuleOp::BatchTransmitFile);
    if (ProcFetch(ResultText) != "-1") return;
    ProcStoreNum(option, FileRouteSelector);
    DispatchProcessor(ModuleOp::BatchTransmitFile);
}

void RunRegistered(LoopProgram which) {
    if (ProgramRoutine fn = RegisteredLoopProgram(which)) fn();
    else ProgramNotBuilt(LoopProgramName(which));
}

}  // namespace

// Only raises a flag; the loop lowers it and restarts its count before the next step.
void NoteProgramProgress() { State().progress = true; }

namespace {

void AutoSettleIfNewDay() {
    if (TodayDate() == ProcFetch(CurrentDate)) return;
    // Without a settlement program there is nothing to settle automatically.
    if (ProgramRoutine fn = RegisteredLoopProgram(LoopProgram::AutoSettle)) fn();
}

void InitialisationBranch() {
    MainState& st = State();
    st.messages.fill(std::string());
    st.queue.clear();

    std::string name, dir;
    ProgramBuildInfo(name, dir, st.stamp);
    ProcStore(UpperText(name), ProgramName);
    ProcStore(dir, ProgramDir);
    ProcStore(name, ProductText);
    ProcStore("NORVALEX", FilePrefix);

    st.settingsRead = false;
    if (SetupReader read = RegisteredSetupReader()) {
        std::string file;
        read(file);
        st.settingsRead = true;
    } else {
        WriteLog("Settings reader ReadSetup is not built");
    }

    st.keyFileInput = ProcFetchNum(KeyFileInput);
    st.keyFileNumber = ProcFetchNum(KeyFileNumber);
    // The message table has to be loaded by now. MessageText gives a "msg#" placeholder for a
    // message it does not hold, and that would be kept here until the next initialisation.
    for (int32_t i = 0; i < kMessageTableSize; ++i)
        st.messages[static_cast<size_t>(i)] = MessageText(100 + i);
    // LoopBranch starts from the working copy, not from the slot, so this is what hands the
    // initial steps to the first request.
    st.queue = ProcFetch(PGMS);
}

// Both ways out of the loop pass here. The answer slots must be filled beforehand, as they are
// logged as they stand.
void EndStep() {
    WriteLog("RESPONSE:" + ProcFetch(AnswerFlag) + ProcFetch(AnswerText) + " 0 0");
    WriteLog("Receipt:" + ProcFetch(ReceiptText));
    if (PadSendRoutine pad = RegisteredPadSend()) {
        std::string empty;
        pad(empty, 0);
    }
}

// The outer loop is a cycle, which begins with the date check, and the inner loop is a single
// step. P, U and R start a new cycle with a changed queue; "u" and the step limit return. The step
// count runs on across cycles, so a queue that keeps restarting is stopped too.
void LoopBranch() {
    MainState& st = State();
    int32_t copy233 = 0;
    int32_t steps = 0;
    for (;;) {
        // Cycle start.
        AutoSettleIfNewDay();
        if (ProcFetchNum(ProgramPhase) == 1) {
            ProcStoreNum(ProcFetchNum(RunMode), RunMode);
            ProcStoreNum(ProcFetchNum(ReportRunFlag), ReportRunFlag);
            copy233 = ProcFetchNum(RequestSource);
            ProcStoreNum(copy233, RequestSource);
        }
        bool restartCycle = false;
        while (!restartCycle) {
            if (st.progress) {
                st.progress = false;
                steps = 0;
            }
            // With a limit of 1000, a thousand steps run and the next one is refused.
            if (++steps > kMaxProgramSteps) {
                WriteLog(std::string(kQueueNeverEndedText) + " after" +
                                       NumToText(kMaxProgramSteps) + " steps; PGMS$" + st.queue);
                ProcStore("N", AnswerFlag);
                ProcStore(kQueueNeverEndedText, AnswerText);
                // The queue is emptied in both places, otherwise the next request would resume the
                // one that never ended.
                st.queue.clear();
                ProcStore(std::string(), PGMS);
                EndStep();
                return;
            }
            WriteLog("PGMS$" + st.queue + " 9999" + ProcFetch(LogTitle) + st.stamp);
            // An empty queue does not end the request: it begins again with a default step, so
            // some program has to queue "u".
            if (st.queue.empty()) st.queue = st.runState == kRequestFileRunState ? "m " : "1 ";

            // For "CEu " the letter is C and the option E, and "u " remains as the following step.
            int32_t letter = CharCodeAt(st.queue, 1);
            int32_t option = CharCodeAt(st.queue, 2);
            ProcStoreNum(letter, ProgramChar);
            ProcStoreNum(option, ProgramOption);
            st.queue = MidTextFrom(st.queue, 3);
            // Stored before the program runs, so that it extends the remaining steps and not the
            // one being taken.
            ProcStore(st.queue, PGMS);

            bool ranProgram = true;
            switch (letter) {
                case '1':
                    if (TransactionRoutine fn = RegisteredTransactionProgram()) fn(st.runState);
                    else ProgramNotBuilt("TransactionProgram");
                    break;
                case '2': RunRegistered(LoopProgram::Report); break;
                case 'A':
                    // Set before the program starts, so that code it calls can ask CardServerAuth.
                    // The flag stays until the next A or S step or the next MainProgram call.
                    st.cardServerAuth = ProcFetchNum(ProcessorCode) == kCardServerProcessor;
                    st.cardServerSettle = false;
                    RunRegistered(LoopProgram::HostAuthorize);
                    break;
                case 'C': RunRegistered(LoopProgram::SendHost); break;
                case 'D': DispatchProcessor(ModuleOp::ParameterDownload); break;
                case 'L': DataFileStep(option); break;
                case 'I': RunRegistered(LoopProgram::Loop); break;
                case 'S':
                    st.cardServerSettle = ProcFetchNum(ProcessorCode) == kCardServerProcessor;
                    st.cardServerAuth = false;
                    RunRegistered(LoopProgram::Settlement);
                    break;
                case 'T': RunRegistered(LoopProgram::BatchTransmit); break;
                case 'X': RunRegistered(LoopProgram::FileTransfer); break;
                case 'm': RunRegistered(LoopProgram::RequestFile); break;
                case 'u': EndStep(); return;
                case 'P':
                case 'U':
                    // Waiting steps are discarded: the request goes on with C, option E, and then
                    // ends.
                    st.queue = "CEu ";
                    ProcStore(st.queue, PGMS);
                    ranProgram = false;
                    restartCycle = true;
                    break;
                case 'R':
                    // A surplus blank would shift every later pair by one. From "R  1 " the step
                    // leaves " 1 ", which becomes "1 ".
                    if (LeftText(st.queue, 1) == " ") st.queue = MidTextFrom(st.queue, 2);
                    ProcStore(st.queue, PGMS);
                    // With run state 0, an empty queue falls back to "1 " and no longer to "m ".
                    st.runState = 0;
                    ProcStoreNum(0, ConsoleSuppressed);
                    ProcStoreNum(0, FinishRequestFlag);
                    if (TodayDate() != ProcFetch(CurrentDate)) {
                        ProcStoreNum(0, ConsoleMode);
                        if (ProgramRoutine fn = RegisteredLoopProgram(LoopProgram::AutoSettle)) fn();
                    }
                    // ConsoleMode becomes -1 only if both the request source and the batch file
                    // override are 0. It is set after the settlement, which runs with 0.
                    ProcStoreNum(copy233 == 0 && ProcFetchNum(BatchFileOverride) == 0 ? -1 : 0,
                                 ConsoleMode);
                    ranProgram = false;
                    restartCycle = true;
                    break;
                // An unknown letter is consumed without effect and the queue moves on.
                default: break;
            }
            // P, U and R have already written the queue to both places, so only the other steps
            // need the slot read back.
            if (ranProgram) {
                st.queue = ProcFetch(PGMS);
                copy233 = ProcFetchNum(RequestSource);
            }
        }
    }
}

}  // namespace

void RunMainProgram(int32_t argCount, int32_t arg) {
    if (argCount >= 1) State().savedArg = arg;
    MainProgram();
}

void MainProgram() {
    MainState& st = State();
    st.cardServerAuth = false;
    st.cardServerSettle = false;
    // This must come before the phase test, so that a ProgramPhase stored during the request start
    // counts for this call.
    RunRequestStart();
    if (ProcFetchNum(ProgramPhase) == 1) LoopBranch();
    else InitialisationBranch();
}

bool SettingsWereRead() { return State().settingsRead; }

// These are copies taken at initialisation; a message replaced later through MessageText does not
// show here.
std::string MessageTable100(int32_t i) {
    if (i < 0 || i >= kMessageTableSize) return std::string();
    return State().messages[static_cast<size_t>(i)];
}

bool CardServerAuth() { return State().cardServerAuth; }
bool CardServerSettle() { return State().cardServerSettle; }
int32_t MainRunState() { return State().runState; }

}  // namespace nvx
