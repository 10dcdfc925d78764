// The console's runs over a file of records that are not transactions: the
// list of data tables ("m", NVXDATAB.TBL in the program directory), one data
// table ("n", the table chosen from the list), the card ranges ("t") and the
// form file ("F"). Nothing of them goes to a host.
//
// The list of tables offers each table in turn; the clerk's "yes" opens it
// as a run "n". In the other runs the clerk walks the file record by record,
// entering each one on the console from its second field (its first, the
// key, stays); a record entered with a change takes its line's place, one
// passed with Enter stays as it is. ESC ends the walk, and so does the end
// of the file; the clerk is then asked whether to repeat a record with the
// same fields (message 174): "yes" gives a new record with the fields of the
// last one, entered from its first field and added at the end of the file,
// and the question comes again. The run ends at "no", at ESC during a new
// record, and when the clerk's keys run out. Without anyone at the console
// nothing is walked and the file stays as it is.
//
// Every record kept is written at once: the file is rewritten whole beside
// itself and renamed over it, so that a run killed at any moment leaves the
// file either as it was or with the record, never half written, and never
// with a record twice. After a card-range run that changed the file the
// engine's card-range table is built again from it.
#pragma once
#include <cstdint>
#include <string>

#include "txn/input_file.h"

namespace nvx {

bool IsTableRunMode(int32_t run);

// What the transaction program does after one pass of a table run.
enum class TablePass {
    Next,       // the next record (or question) in the loop's next pass
    OpenTable,  // the record in the request slots names the table to open
    End,        // the run is over
    NoFile,     // the file could not be taken (why, path)
};

struct TablePassOut {
    TablePass next = TablePass::End;
    InputRead why = InputRead::Ok;
    std::string path;
};

// One pass of the run of the current run mode; opening starts the run (the
// file the file list names for the mode). step hears the run's named
// stages: a record entered (not yet in the file) and the file written.
TablePassOut TableRunPass(bool opening, void (*step)(int32_t));

}  // namespace nvx
