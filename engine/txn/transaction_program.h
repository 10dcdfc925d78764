// Program "1" of the engine's next-program loop: takes one transaction
// request through code lookup, form, check step, item checks and
// authorization, keeps an approved transaction in the open batch and
// answers. It steers the loop through the step queue of slot 241.
#pragma once
#include <cstdint>

namespace nvx {

void TransactionProgram(int32_t& start);

// Steps of a record of a file-driven run, for a caller that wants to stop
// the process at one of them: the record marked in its file as handed to
// authorization, its answer back, its answer written into the file.
enum FileRunStep : int32_t { FileRecordHandedOver = 1, FileRecordAnswerBack = 2, FileRecordAnswered = 3 };
// The steps of a record of a table run: entered on the console (the file not
// yet written), and the file written with it.
enum TableRunStep : int32_t { TableRecordEntered = 11, TableRecordWritten = 12 };
using FileRunStepHook = void (*)(int32_t step);
void SetFileRunStepHook(FileRunStepHook hook);

}  // namespace nvx
