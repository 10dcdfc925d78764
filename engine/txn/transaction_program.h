// Program "1" of the engine's next-program loop: takes one transaction
// request through code lookup, form, check step, item checks and
// authorization, keeps an approved transaction in the open batch and
// answers. It steers the loop through the step queue of slot 241.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

void TransactionProgram(int32_t& start);

// Steps of a file-driven run, for a caller that wants to stop the process at
// one of them: a record marked in its file (or its follow-up noted) as
// handed to authorization, its answer back, its answer written into the
// file; the clerk's selection of a run over stored records taken; a refused
// record taken up on the console to be run again.
enum FileRunStep : int32_t {
    FileRecordHandedOver = 1,
    FileRecordAnswerBack = 2,
    FileRecordAnswered = 3,
    FileRunSelected = 4,
    FileRecordRefused = 5,
};
// The steps of a record of a table run: entered on the console (the file not
// yet written), and the file written with it.
enum TableRunStep : int32_t { TableRecordEntered = 11, TableRecordWritten = 12 };
using FileRunStepHook = void (*)(int32_t step);
void SetFileRunStepHook(FileRunStepHook hook);

// The record in hand of a file-driven run and the host. Before each message
// of the record leaves for the host, its trace number goes into the
// record's line; false when the line cannot be written, and the message
// must not leave. A run killed before the answer was stored finds it there.
bool NoteRecordTrace(const std::string& trace);
// The trace number under which the record in hand may have reached the
// host already (its run was killed after the message left and before the
// answer was stored), given once: the record goes as the repeat of that
// message, never anew.
std::string TakeRecordRepeatTrace();
// Whether the record in hand is such a record of a file-driven run, whose
// line keeps the trace number of each message it sends.
bool RecordRepeatedByRun();

}  // namespace nvx
