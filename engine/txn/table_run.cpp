#include "txn/table_run.h"

#include <vector>

#include "core/card_range_table.h"
#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/batch_line.h"
#include "txn/check_step.h"
#include "txn/entry_completion.h"
#include "txn/entry_helpers.h"
#include "txn/item_entry.h"
#include "txn/op_data_file.h"
#include "txn/record_selection.h"
#include "txn/showf.h"
#include "txn/transaction_program.h"

namespace nvx {

namespace {

constexpr int32_t kMsgRepeatRecord = 174;
constexpr int32_t kMsgNotFound = 168;
// The card ranges' own code names the batch transmission among the codes;
// their form is the code's second spelling.
constexpr const char* kCardRangeForm = "Bt";
// A data table's line: its key and the values of fields 1 to 19 (the
// table form moves the line's values up by one).
constexpr int32_t kTableLineValues = 20;

struct TableRun {
    int32_t mode = 0;
    InputFile file;
    size_t first = 0;      // lines before the records (the form file's date line)
    size_t next = 0;       // the next line of the walk
    bool walked = false;   // the walk is over; the repeat question follows
    bool written = false;  // a record of this run reached the file
    std::string code;      // the code of the run's records
    size_t values = 0;     // how many values the last record's line held
    void reset() { *this = TableRun{}; }
};

TableRun& Run() {
    static TableRun r;
    return r;
}
void ResetTableRun() { Run().reset(); }
NVX_REGISTER_RESET(ResetTableRun);

bool IsDataTable(int32_t mode) { return mode == 'm' || mode == 'n'; }

// Puts the record of a line into the request slots; a data table's line
// becomes a table record (its own code in field 0). The record's code and
// its number of values are kept for its line and for a repeat.
bool TakeRecord(TableRun& r, const std::string& line) {
    BatchValues values;
    if (!ParseBatchLine(line, values)) return false;
    // A data table's record moves its values up by one: a line longer
    // than the table form holds is left as it stands.
    if (IsDataTable(r.mode) && values.size() > static_cast<size_t>(kTableLineValues)) {
        WriteLog("Table line too long, left as it stands:" + r.file.path);
        return false;
    }
    StoreBatchValues(values, 0);
    r.code = values.empty() ? std::string() : values[0];
    r.values = values.size();
    if (IsDataTable(r.mode)) {
        MoveTableLineUp();
        r.code = kTableRecordCode;
    }
    return true;
}

// The line of the record in the request slots: a data table's line has its
// key as its code. At least as many values as the line had, and every field
// that holds something.
std::string RecordLine(const TableRun& r) {
    BatchValues values;
    if (IsDataTable(r.mode)) {
        for (int32_t k = 0; k < kTableLineValues; ++k) values.push_back(GetField(k));
    } else {
        values.push_back(r.code);
        for (int32_t k = 0; k < kRequestFieldCount; ++k) values.push_back(GetField(k));
    }
    size_t keep = r.values > 0 ? r.values : 1;
    for (size_t k = 0; k < values.size(); ++k)
        if (!values[k].empty() && k + 1 > keep) keep = k + 1;
    values.resize(keep);
    return JoinBatchValues(values);
}

bool SameRecord(const std::string& a, const std::string& b) {
    BatchValues x, y;
    return ParseBatchLine(a, x) && ParseBatchLine(b, y) && x == y;
}

// The form of the run's records: the table form for the data tables, the
// card-range form, or the record's own code in the form file.
bool BuildForm(const TableRun& r) {
    const std::string form = IsDataTable(r.mode) ? std::string(kTableRecordCode)
                             : r.mode == 't'     ? std::string(kCardRangeForm)
                                                 : r.code;
    int32_t row = 0, column = -1;
    if (form.empty() || LookupTransactionCode(row, column, form) == 0) {
        WriteLog("No form for the records of " + r.file.path + ": " + form);
        return false;
    }
    ProcStoreNum(row, MenuRow);
    ProcStoreNum(column, MenuColumn);
    int32_t mode = 0;
    Showf(mode);
    ProcStoreNum(row, MenuRowCurrent);
    return true;
}

// The record entered on the console from item: true when every item was
// entered. The host line a pre-dial would open has nothing to carry here,
// so the entry simply goes on.
bool EnterRecord(int32_t item) {
    QueueConsoleKeys(std::string());
    int32_t status = ConsoleItemLoopFrom(item);
    while (status == ConsoleItemPreDial) status = ConsoleItemLoopFrom(item);
    TakePreDial();
    WriteLog("Table record entry ended:" + NumToText(status));
    return status == ConsoleItemGoOn || status == ConsoleItemFileEnd;
}

// The fields of the last record of the run are the ones a repeat starts
// from (slots 311 to 331, as the end of an entry keeps them).
void KeepFields() {
    for (int32_t n = 0; n < kImagedFields; ++n) ProcStore(GetField(n), kFilterFirst + n);
}

bool WriteTable(TableRun& r, void (*step)(int32_t), size_t line) {
    step(TableRecordEntered);
    if (!ReplaceInputByCopy(r.file)) {
        WriteLog("Table not written:" + r.file.path);
        return false;
    }
    r.written = true;
    WriteLog("Table record kept:" + NumToText(static_cast<int32_t>(line + 1)) + " " + r.file.path);
    step(TableRecordWritten);
    return true;
}

TablePassOut Ended(TableRun& r) {
    if (r.written && r.mode == 't') {
        // The engine's card ranges are the file's from now on.
        std::string none;
        int32_t index = 0, status = 0;
        BinTableLookup(none, index, status);
        WriteLog("Card ranges read again:" + r.file.path);
    }
    WriteLog("Table run ended:" + r.file.path);
    r.reset();
    return TablePassOut{};
}

// The file of the run, created where the clerk fills it (a data table, the
// form file, whose first line is the date and time it was begun).
TablePassOut Open(TableRun& r) {
    r.reset();
    r.mode = ProcFetchNum(RunMode);
    std::string name, period;
    OperationFileName(name, 1, period);
    const std::string path = BatchDataPath(name);
    TablePassOut out;
    out.path = path;
    const InputRead read = ReadTableFile(path, r.file);
    const bool created = r.mode == 'n' || r.mode == 'F';
    if (read == InputRead::Damaged || (!created && read != InputRead::Ok)) {
        out.next = TablePass::NoFile;
        out.why = read;
        return out;
    }
    r.file.path = path;
    if (r.mode == 'F' && read != InputRead::Ok) {
        r.file.lines = {JoinBatchValues({ProcFetch(CurrentDate), TimeText()})};
    }
    if (read != InputRead::Ok && !ReplaceInputByCopy(r.file)) {
        out.next = TablePass::NoFile;
        out.why = InputRead::Missing;
        return out;
    }
    r.first = r.mode == 'F' ? 1 : 0;
    r.next = r.first;
    for (int32_t n = 0; n < kImagedFields; ++n) ProcStore(std::string(), kFilterFirst + n);
    WriteLog("Table run of " + std::string(1, static_cast<char>(r.mode)) + ":" + path);
    out.next = TablePass::Next;
    return out;
}

// The list of tables: the clerk is asked about each table in turn, its name
// and headings shown, as about an answer; "yes" opens it.
TablePassOut ChooseTable(TableRun& r) {
    if (!BuildForm(r)) return Ended(r);
    std::string shown;
    for (int32_t n = 0; n < kImagedFields; ++n) {
        ProcStore(GetField(n), kFieldImageFirst + n);
        if (!GetField(n).empty()) shown += (shown.empty() ? "" : " ") + GetField(n);
    }
    ShowStatus(shown, 0, 0, 0);
    CheckShared s;
    s.answerReady = -1;
    s.approvedFlag = -1;
    s.stepRoute = RouteNeedsEntry;
    EntryCompletion(s);
    if (s.stepRoute == RouteTable) {
        WriteLog("Table chosen:" + GetField(0));
        TablePassOut out;
        out.next = TablePass::OpenTable;
        return out;
    }
    TablePassOut out;
    out.next = TablePass::Next;
    return out;
}

// A record of the file entered from its second field: a change takes the
// line's place. ESC, or keys that run out, leave the record as it stands
// and end the walk.
TablePassOut EditRecord(TableRun& r, size_t line, void (*step)(int32_t)) {
    TablePassOut out;
    out.next = TablePass::Next;
    if (!BuildForm(r)) return Ended(r);
    // The entry starts after the key: at the first field to enter after
    // field 0, or at the first one there is.
    const int32_t first = ProcFetchNum(FirstEntryField);
    int32_t item = first < 0 ? 0 : first;
    if (item == 0) {
        int32_t next = 0;
        NextEntryItem(1, 0, next);
        if (next < ProcFetchNum(ShownFieldLimit)) item = next;
    }
    if (!EnterRecord(item)) {
        // The record as the file holds it is the one a repeat starts from.
        TakeRecord(r, r.file.lines[line]);
        KeepFields();
        r.walked = true;
        return out;
    }
    KeepFields();
    const std::string after = RecordLine(r);
    if (SameRecord(after, r.file.lines[line])) return out;
    r.file.lines[line] = after;
    if (!WriteTable(r, step, line)) return Ended(r);
    return out;
}

// After the walk: "Repeat with same fields" (message 174). A new record with
// the fields of the last one, entered from its first field, is added at the
// end of the file, and the question comes again.
TablePassOut Repeat(TableRun& r, void (*step)(int32_t)) {
    // The records added are not walked again.
    r.walked = true;
    if (r.code.empty()) {
        // A form file without a record has no form to repeat.
        ShowStatusMessage(kMsgNotFound, 0, 0, 0);
        return Ended(r);
    }
    int32_t answer = 0;
    AskRetry(kMsgRepeatRecord, 0, answer);
    if (answer != -1) return Ended(r);
    ClearFieldSlots();
    for (int32_t n = 0; n < kImagedFields; ++n) PutField(ProcFetch(kFilterFirst + n), n);
    ProcStore(r.code, RequestText);
    if (!BuildForm(r)) return Ended(r);
    const int32_t first = ProcFetchNum(FirstEntryField);
    if (!EnterRecord(first < 0 ? 0 : first)) return Ended(r);
    KeepFields();
    r.file.lines.push_back(RecordLine(r));
    if (!WriteTable(r, step, r.file.lines.size() - 1)) return Ended(r);
    TablePassOut out;
    out.next = TablePass::Next;
    return out;
}

}  // namespace

bool IsTableRunMode(int32_t run) { return RunModeIn(run, "Fmnt"); }

TablePassOut TableRunPass(bool opening, void (*step)(int32_t)) {
    TableRun& r = Run();
    if (opening) {
        TablePassOut out = Open(r);
        if (out.next != TablePass::Next) return out;
        if (!ConsoleCanAnswer()) {
            WriteLog("Table run without anyone at the console");
            return Ended(r);
        }
        if (IsDataTable(r.mode)) r.code = kTableRecordCode;
    }
    while (!r.walked && r.next < r.file.lines.size()) {
        const size_t line = r.next++;
        if (!TakeRecord(r, r.file.lines[line])) continue;
        if (r.mode == 'm') return ChooseTable(r);
        return EditRecord(r, line, step);
    }
    if (r.mode == 'm') return Ended(r);
    return Repeat(r, step);
}

}  // namespace nvx
