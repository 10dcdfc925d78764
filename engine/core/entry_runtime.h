// The few run-time services that the request entry, the next-program loop,
// the dispatcher and the field routines use, reached through this one file.
// Each forwards to the engine's own service where that exists; until then it
// does the least the entry needs (see each function).
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx::entry_rt {

// One line of the engine log. The text is masked first (MaskLogText). With
// the trace switch (DebugMode) at 0 nothing is written; above 1 the line goes
// to the trace file named by DataPath + "DB"; at 1 and from 3 it also goes to
// standard error (the stand-in for the debugger output).
void WriteLogLine(const Text& text);

// Card numbers, magnetic-track data and tagged card verification values in
// a text, replaced by asterisks so that none reaches a log in clear.
Text MaskLogText(const Text& text);

// The notification of the request in progress: mode 0 calls the status
// callback; modes 1 and 2 go to the caller's notification handler.
void SetRequestNotify(uint32_t mode, void* target);
void SendStatus(const Text& text);

// Message n of the message table; empty while no table is loaded.
Text MessageTextOf(int32_t n);

// Today's date in the configured form (DateFormat): MM-DD-YYYY, DD-MM-YYYY
// for "1", YYYY-MM-DD for "2".
Text TodayDateText();

// Forgets every numbered file without closing it (initialisation).
void ForgetNumberedFiles();

// The program-path step of initialisation: program name, directory, stamp.
void ProgramPathInfo(Text& name, Text& dir, Text& stamp);

// Reads the next line of numbered file f; false when numbered files are not
// available or the file has ended.
bool ReadNumberedLine(int32_t f, Text& line);

}  // namespace nvx::entry_rt
