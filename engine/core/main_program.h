// The engine's main module: run once to initialise the engine and once per
// command request. Its loop follows the queue of two-character program steps
// in PGMS (slot 241), which the programs themselves extend, until a step "u"
// ends the request.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// A queue that never reaches its end step is stopped after this many steps
// without progress.
constexpr int32_t kMaxProgramSteps = 1000;

// A program that works through many records in one request (the batch
// transmit) reports each record taken; the loop counts its steps afresh
// from there, so that a long batch is not taken for a queue that never ends.
void NoteProgramProgress();

// The answer text of a request whose queue never ended.
inline constexpr const char* kQueueNeverEndedText = "Program queue did not end";

// Runs MainProgram; the argument is stored and not read.
void RunMainProgram(int32_t argCount, int32_t arg);

// ProgramPhase 1 runs the loop, anything else the initialisation branch.
void MainProgram();

// Whether the last initialisation branch had a settings reader to run.
bool SettingsWereRead();

// Texts of messages 100 to 118 (entry i is message 100 + i), loaded at
// initialisation for the host link's status lines; empty outside 0..18.
std::string MessageTable100(int32_t i);

// Set while program A or S runs for the card-server processor "t".
bool CardServerAuth();
bool CardServerSettle();

// The loop's run state, handed to the transaction program.
int32_t MainRunState();

}  // namespace nvx
