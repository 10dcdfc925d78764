// BatchOperation: every operation that walks stored transaction files
// instead of sending one transaction. Reports of the open batch and of the
// monthly history files, of the offline-group, results and table files; the
// totals pass and the split of a settlement; the end-of-day totals file.
//
// One call is one run. The set-up reads the operation, its selection (dates,
// times, tags, selector letters) and its output from the request; the run
// then takes each processor entry it covers through one pass per selector
// letter, reads the pass's file (or one history file a month over the range)
// record by record through the record step, and prints the code totals after
// the pass.
//
// The settlement split. With the settle mode set (slot 166 = -1, or the code
// argument "SU") the first pass over the entry's batch file splits it into
// three work files under the work prefix (slot 269; the data path, slot 392,
// for "SX"):
//   W1  message 539  the records that stay in the open batch; first line
//                    today's date, then every record not taken, including
//                    the lines after the last record read when the
//                    processor's record limit (`BatchOperation`) was reached;
//   W2  message 541  the records taken into the settlement; first line the
//                    date the batch was opened;
//   W3  message 542  of those, the records the settlement sends; first line
//                    the batch date.
// Every record of the batch lands in exactly one of W1 and W2, except an
// approved pre-authorization, which stays open (W1) and is archived with
// the settlement (W2). Records keep the text they had in the batch. The
// result is the number of records taken; slot 188 (BatchFullyTaken) tells
// whether the whole file was read.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "batch/batch.h"
#include "batch/batch_helpers.h"
#include "batch/report_routines.h"
#include "batch/settlement_internal.h"
#include "core/amount_totals.h"
#include "core/card_range_table.h"
#include "core/char_mode.h"
#include "core/clock_services.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/merchant_walk.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/printer_output.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/regular_file_stream.h"
#include "setup/setup.h"
#include "txn/batch_line.h"
#include "txn/op_data_file.h"
#include "txn/printer_backend.h"
#include "txn/saved_requests.h"

namespace nvx {

namespace {

constexpr int32_t kStopPrinter = 27;
constexpr int32_t kStopRecordError = 99;
constexpr int32_t kStoppedMessage = 106;  // "CANCELLED BY OPERATOR"
constexpr int32_t kCellWidth = 4;
constexpr int32_t kSavedFields = 16;
constexpr int32_t kDefaultLimit = 9998;
constexpr int32_t kPrinterWidth = 79;
constexpr int32_t kPrinterPage = 50;
constexpr int32_t kScreenPage = 20;
constexpr int32_t kNarrowestWidth = 20;
constexpr int32_t kWidestWidth = 255;
constexpr int32_t kOpenBatchMinimum = 20;
// History extensions repeat every ten years: a walk back over more months
// would read the same files again.
constexpr int32_t kHistoryMonthsBack = 120;
constexpr int32_t kDebitPosition = 6;
constexpr int32_t kCheckPosition = 7;
constexpr int32_t kUnboundPosition = 5;
const char* const kNoDate = "0000000000";

Text Msg(int32_t n) { return MessageText(n); }
int32_t Num(int slot) { return ProcFetchNum(slot); }
bool InList(const Text& list, const Text& code) { return !code.empty() && FindText(list, code) > 0; }

// The numbers of a run keep their values into the next call (the record
// limit of an earlier settlement shows in a later "DONE:" line); the texts
// and files belong to one call.
struct RunNumbers {
    int32_t settleMode = 0;
    int32_t entry = 0;
    int32_t singleEntry = 0;
    int32_t position = 0;
    int32_t printMode = 0;
    int32_t months = 1;
    int32_t summaryMode = 0;
    int32_t noListing = 0;
    int32_t openBatch = 0;
    int32_t monthStart = 0;
    int32_t history = 0;
    int32_t suFlag = 0, sxFlag = 0, srFlag = 0, spFlag = 0, edFlag = 0, tagFlag = 0, sumInSD = 0;
    int32_t settlementMode = 0;
    int32_t recordLimit = 0;
    int32_t sttCounter = 0;
    int32_t readMode = 0;
    int32_t cellCount = 0;
    int32_t stCell = 0;
};

struct RunTexts {
    Text operation;
    Text printerName;
    Text device;
    Text rps;
    Text sum;
    Text selectorList;
    Text selector;
    Text digits;
    Text startDate, endDate, startTime, endTime;
    Text extension;
    Text inputFile;
    Text newName;
    Text batchDate;
    Text titleRange;
    Text fil, filResults, table;
    Text tagFilters;
    Text savedTags;
    Text savedEntry;
    Text savedRow;
    Text failure;  // what stopped the output, for the answer
    // The summary totals of every batch letter a run over all letters
    // printed, for the line that adds them up at its end.
    Text allCount = "0", allAmount = "0", allSecond = "0";
    int32_t lettersTotalled = 0;
};

struct BatchOperationState {
    RunNumbers n;
    RunTexts t;
    std::unique_ptr<RunFile> w1, w2, w3, results;
    bool printerOpen = false;
    int32_t tagFieldIndex = 0;
    // Where the records of the next split end (-1: the whole batch), and
    // how long the batch was when the last split read it.
    int64_t splitEnd = -1;
    int64_t lastSplitLength = -1;
    // The records of the split's pass that it does not count itself, and
    // the end-of-day code totals of the records it took (see
    // SettledBatchDayTotals).
    CodeTotalsByRow uncounted;
    CodeTotalsByRow dayTotals;
    bool dayTotalsKnown = false;
    void reset() {
        splitEnd = -1;
        lastSplitLength = -1;
        uncounted.clear();
        dayTotals.clear();
        dayTotalsKnown = false;
        n = RunNumbers{};
        t = RunTexts{};
        w1.reset();
        w2.reset();
        w3.reset();
        results.reset();
        printerOpen = false;
        tagFieldIndex = 0;
    }
};

BatchOperationState& State() {
    static BatchOperationState s;
    return s;
}
void ResetBatchOperation() { State().reset(); }
NVX_REGISTER_RESET(ResetBatchOperation);

Text TagValue(const Text& tags, const Text& fallback) { return TagValueOrDefault(tags, fallback); }

// Whether a request carries one of the tags with a value of its own.
bool RequestHas(const Text& tags) {
    Text probe = tags;
    return FindTagValue(probe) != -1 && !probe.empty();
}

// The name with its extension replaced: everything up to the last "."
// among its last four characters, then ext (which begins with ".").
Text WithExtension(const Text& name, const Text& ext) {
    const int32_t len = TextLength(name);
    for (int32_t p = len; p > len - 4 && p > 0; --p)
        if (MidText(name, p, 1) == ".") return LeftText(name, p - 1) + ext;
    return name + ext;
}

Text BaseName(const Text& path) {
    const size_t slash = path.find_last_of('/');
    return slash == Text::npos ? path : path.substr(slash + 1);
}

bool FileThere(const Text& name) {
    std::string path = name;
    ResolveDataPath(path, 0, kBaseDataDir);
    return TestFileExists(path) != 0;
}

int64_t FileSize(const Text& name) {
    std::string path = name;
    ResolveDataPath(path, 0, kBaseDataDir);
    std::error_code ec;
    const auto size = std::filesystem::file_size(NativeFileName(path), ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

// "." + the last digit of the year + the month of a date.
Text MonthExtension(const Text& date) {
    const Text d = DateDigits(date);
    return "." + RightText(d, 1) + LeftText(d, 2);
}

// The month extension one month on (or back).
Text NextMonthExtension(const Text& name, bool back) {
    const int32_t len = TextLength(name);
    int32_t month = TextToNum(RightText(name, 2)) + (back ? -1 : 1);
    int32_t year = TextToNum(MidText(name, len - 2, 1));
    if (month > 12) {
        month = 1;
        year = (year + 1) % 10;
    } else if (month < 1) {
        month = 12;
        year = (year + 9) % 10;
    }
    return LeftText(name, len - 3) + std::to_string(year) + (month < 10 ? "0" : "") + std::to_string(month);
}

Text BatchFile(const Text& letter) { return ProcFetch(BatchBase) + letter + ".000"; }

void ClosePrinter() {
    BatchOperationState& st = State();
    if (!st.printerOpen) return;
    st.printerOpen = false;
    int32_t q = 0;
    ReceiptPrinterOutput(kPrinterClose, Text(), q);
    if (q != 0) {
        // The job never reached the printer: the report did not print.
        if (st.t.failure.empty()) st.t.failure = Msg(9) + " " + st.t.device;
        ProcStoreNum(kStopPrinter, PrintStopCode);
    }
}

void OpenOutput() {
    BatchOperationState& st = State();
    if (st.n.summaryMode >= 1 && st.n.summaryMode <= 3) {
        st.results = std::make_unique<RunFile>();
        if (IsSpoolerName(st.t.device) || st.t.device.empty() || !st.results->Open(st.t.device, true)) {
            st.results.reset();
            st.t.failure = Msg(9) + " " + st.t.device;
            ProcStoreNum(kStopPrinter, PrintStopCode);
        }
        return;
    }
    if (st.n.printMode == 0) return;
    int32_t q = 0;
    if (!st.t.device.empty()) ReceiptPrinterOutput(kPrinterOpen, st.t.device, q);
    st.printerOpen = q == -1;
    if (!st.printerOpen) {
        WriteLog("Report printer not opened:" + st.t.device);
        st.t.failure = Msg(9) + " " + st.t.device;
        ProcStoreNum(kStopPrinter, PrintStopCode);
    }
}

void CloseWorkFiles() {
    BatchOperationState& st = State();
    for (auto* f : {&st.w2, &st.w1, &st.w3}) {
        if (*f && !(*f)->Close()) {
            WriteLog("Work file not written:" + (*f)->Path());
            ProcStoreNum(kStopPrinter, PrintStopCode);
        }
        f->reset();
    }
}

Text WorkFileName(int32_t message) { return SplitFilePath(Num(MerchantIndex), message); }

// The set-up's table report: the request's fields become the column titles.
void TableReportSetUp(RunTexts& t) {
    const bool named = t.table != "TBL" && t.operation != "rb";
    ProcStore(t.operation == "rt" ? "MT" : "UB", RequestText);
    LogRequestMasked(0);
    if (!named) {
        const int32_t count = Num(FieldCount);
        for (int32_t n = 0; n <= count && n < kRequestFieldCount; ++n) {
            Text label;
            PutField(TextGrid(label, n, 2), n);
        }
    } else {
        ProcStoreNum(2, TableLayout);
        std::string tables = ProcFetch(ProgramDir) + "NVXDATAB.TBL";
        BatchFileReader reader(tables);
        BatchValues values;
        bool found = false;
        while (reader.Next(values, false)) {
            StoreBatchValues(values, 0);
            if (ProcFetch(RequestText) == t.table) {
                found = true;
                break;
            }
        }
        if (found) {
            const int32_t count = Num(FieldCount);
            int32_t end = count;
            for (int32_t n = 2; n <= count; ++n) {
                if (GetField(n).empty()) {
                    end = n;
                    break;
                }
            }
            ProcStoreNum(end + 1, ShownFieldLimit);
        } else {
            WriteLog("Table not in the table file:" + t.table);
        }
    }
    std::string tag = kContextTagTable;
    int32_t park = 0;
    SaveRequestContext(tag, park);
}

// The file a pass reads for the current entry, and the name it gets after
// the run (BO, IO, RX).
void ChooseInputFile() {
    BatchOperationState& st = State();
    RunTexts& t = st.t;
    const Text op = t.operation;
    const Text stem = ProcFetch(BatchBase);
    const Text letter = MidText(ProcFetch(MerchantLetters), st.n.position, 1);
    t.newName.clear();
    if (op == "BD") {
        t.inputFile = LeftText(BatchFile(letter), 8) + t.extension;
    } else if (op == "SX") {
        t.inputFile = t.fil;
    } else if (op == "Bd" || op == "BR" || op == "Br") {
        t.inputFile = t.fil;
    } else if (op == "BO") {
        t.inputFile = t.filResults;
        if (t.inputFile == ProcFetch(OutboundBatchFile)) t.newName = WithExtension(t.inputFile, ".BXO");
    } else if (op == "IO") {
        t.inputFile = stem + "Y." + Msg(MsgSettleLogFile);
        t.newName = WithExtension(t.inputFile, ".BIO");
    } else if (op == "IR") {
        t.inputFile = stem + "Y." + Msg(MsgReceivedFile);
    } else if (op == "Fc") {
        t.inputFile = stem + "Y." + Msg(MsgForceFile);
    } else if (op == "RX") {
        std::string name = std::to_string(-MsgSettlementRequests);
        ResolveDataPath(name, 0, kBaseDataDir);
        t.inputFile = name;
        t.newName = LeftText(name, TextLength(name) - 1) + "X";
    } else if (op == "LR") {
        t.inputFile = ProcFetch(FilePrefix) + Msg(MsgListFile);
    } else if (op == "MR") {
        t.inputFile = ProcFetch(FilePrefix) + Msg(MsgMerchantFile);
    } else if (op == "rt") {
        t.inputFile = ProcFetch(ProgramDir) + "NVXDATAB." + t.table;
    } else if (op == "rb") {
        t.inputFile = ProcFetch(BinTableFile);
    } else if (op == "ED") {
        t.inputFile = ProcFetch(SavedRequestField0 + 1);
    } else {
        t.inputFile = LeftText(BatchFile(letter), 8) + t.extension;
    }
    if (!t.newName.empty() && !FileThere(t.inputFile)) {
        t.inputFile = t.newName;
        t.newName.clear();
    }
}

// Reads a whole pass file (or the month's history file) record by record.
struct PassFile {
    std::unique_ptr<BatchFileReader> reader;
    bool ended = true;
};

void LogDone(int32_t endFlag, int32_t taken) {
    const RunNumbers& n = State().n;
    WriteLog("DONE:" + NumToText(endFlag) + NumToText(Num(PrintStopCode)) + "|" + NumToText(n.suFlag) +
             NumToText(n.settlementMode) + NumToText(taken) + NumToText(n.recordLimit) + NumToText(n.edFlag) +
             NumToText(n.noListing));
}

// Whether the file begins with the date line of an open batch (a single
// value); a file whose first line is a record has none to pass over.
bool StartsWithDateLine(const Text& name) {
    std::string path = name;
    ResolveDataPath(path, 0, kBaseDataDir);
    platform::InFile in(NativeFileName(path), std::ios::binary);
    std::string first;
    if (!in || !std::getline(in, first)) return false;
    if (!first.empty() && first.back() == '\r') first.pop_back();
    BatchValues values;
    return ParseBatchLine(first, values) && values.size() == 1;
}

}  // namespace

// ---- Files of a run ------------------------------------------------------------

void LimitNextSplit(int64_t length) { State().splitEnd = length; }

int64_t LastSplitLength() { return State().lastSplitLength; }

bool SettledBatchDayTotals(CodeTotalsByRow& totals) {
    const BatchOperationState& st = State();
    totals = st.dayTotals;
    return st.dayTotalsKnown;
}

std::string SplitFilePath(int32_t merchantIndex, int32_t message) {
    const Text letter = MidText(ProcFetch(MerchantLetters), merchantIndex + 1, 1);
    return settle::DataFile(ProcFetch(BatchBase) + letter + "." + Msg(message));
}

namespace {
// A split writes its lines in pieces of this size: a write per line made
// a settlement of 10,000 records 40,000 system calls.
constexpr size_t kRunFilePiece = 1 << 16;
}  // namespace

RunFile::~RunFile() { Close(); }

bool RunFile::Open(const std::string& path, bool append) {
    Close();
    path_ = path;
    failed_ = false;
    pending_.clear();
    fd_ = platform::OpenRegularFile(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
    if (fd_ < 0) WriteLog("no file:" + path + " " + std::strerror(errno));
    return fd_ >= 0;
}

bool RunFile::WritePending() {
    size_t done = 0;
    while (done < pending_.size() && !failed_) {
        const ssize_t w = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            WriteLog("Write failed:" + path_ + " " + std::strerror(errno));
            failed_ = true;
            break;
        }
        done += static_cast<size_t>(w);
    }
    pending_.clear();
    return !failed_;
}

void RunFile::WriteLine(const std::string& line) {
    if (fd_ < 0 || failed_) return;
    pending_ += line;
    pending_ += "\r\n";
    if (pending_.size() >= kRunFilePiece) WritePending();
}

bool RunFile::Close() {
    if (fd_ < 0) return !failed_;
    if (!pending_.empty()) WritePending();
    if (::fsync(fd_) != 0 && errno != EINVAL) failed_ = true;
    if (::close(fd_) != 0) failed_ = true;
    fd_ = -1;
    return !failed_;
}

void ReopenReportOutput() {
    BatchOperationState& st = State();
    if (!st.printerOpen) return;
    int32_t q = 0;
    ReceiptPrinterOutput(kPrinterOpen, st.t.device, q);
    st.printerOpen = q == -1;
    if (!st.printerOpen) ProcStoreNum(kStopPrinter, PrintStopCode);
}

namespace {

// One call of BatchOperation: what its steps hand one another. The numbers
// and texts that outlive the call stay on the module's state.
struct BatchRun {
    BatchOperationState& st;
    RunNumbers& n;
    RunTexts& t;
    bool console = false;
    bool noCardRangeTable = false;
    Text today, letters, no, yes;
    bool refused = false;  // a name from the request outside the engine's directories
    int32_t width = kPrinterWidth;
    bool reportCode = false;
    RecordStepArgs a;
    bool finished = false;
    // One entry pass.
    int32_t firstLetter = -1;
    int32_t noRecordRead = -1;
    Text processorCode;
    bool restartEntry = false;
    // One selector pass.
    int32_t totalsFlag = 0;
    Text file;

    explicit BatchRun(BatchOperationState& s) : st(s), n(s.n), t(s.t) {}

    void ReadOperation(std::string& code);
    void ChooseEntry();
    void ChoosePrinter();
    void ReadSelection();
    void ChooseFlags();
    void ChooseReportRange();
    void ChooseOutputDevice();
    void FillRecordStepArgs();
    void StartEntryPass();
    void RunSelectorPasses();
    bool SkipsEmptyCardType() const;
    void SetPassTitle(const Text& s);
    bool ChoosePassFile(const Text& s);
    void ReadPassFiles(const Text& s);
    void StartSettlement();
    void ReadRecords(BatchFileReader& reader, BatchValues& values, int32_t& endFlag, bool& pending);
    void PrintPassTotals();
    void EndPass();
    void NextEntry();
    void Finish(std::string& code, int32_t& result);
};

// Operation and settle mode.
void BatchRun::ReadOperation(std::string& code) {
    console = Num(ConsoleMode) != 0;
    if (console) SaveRestoreScreen(4);
    noCardRangeTable = ProcFetch(BinKeyList).empty();
    if (code == "SU") {
        t.operation = "SU";
        n.settleMode = -1;
    } else {
        t.operation = ProcFetch(RequestText);
        n.settleMode = Num(SettleFlag);
    }
    const Text op = t.operation;
    n.edFlag = op == "ED" ? -1 : 0;
    today = ProcFetch(CurrentDate);
    letters = ProcFetch(MerchantLetters);
    no = ProcFetch(NoLetter);
    yes = ProcFetch(YesLetter);
    code.clear();
    t.savedRow = ProcFetch(EntryRow);

    const Text cells = ProcFetch(TxCodeTable);
    n.cellCount = TextLength(cells) / kCellWidth + 1;
    n.stCell = (FindText(UpperText(cells), "ST") + 3) / kCellWidth;
    if (n.stCell == 0) n.stCell = (FindText(UpperText(cells), "X3") + 3) / kCellWidth;

    for (int32_t k = 0; k < kSavedFields; ++k) ProcStore(GetField(k), SavedRequestField0 + k);
    t.savedTags = ProcFetch(FieldTagCells);
    t.savedEntry = ProcFetch(MerchantIndex);
}

void BatchRun::ChooseEntry() {
    if (n.edFlag != 0) {
        n.entry = Num(MerchantIndex);
        n.singleEntry = -1;
        n.position = n.entry + 1;
    } else {
        ProcStore(Text(), CardRouting);
        int32_t chosen = 99;
        SelectProcessorEntry(chosen);
        if (chosen == -1) {
            n.entry = Num(MerchantIndex);
            n.singleEntry = 0;
            if (n.settleMode == 0) {
                int32_t flag = 0, index = 0;
                n.position = 0;
                NextMerchant(flag, index, n.position);
            }
        } else {
            n.entry = chosen;
            n.singleEntry = -1;
            n.position = chosen + 1;
        }
    }
    ProcStore(Text(), SettleBatchLine);
    ProcStoreNum(0, PrintStopCode);
    ProcStoreNum(0, OutputOpened);
    ProcStoreNum(-1, NoRecordFlag);
}

// Printer: a name of two characters or more from the request, else the
// receipt printer of the setup unless the request says no.
void BatchRun::ChoosePrinter() {
    const Text hrd = TrimLeftText(TagValue("HRD", yes));
    width = kPrinterWidth;
    if (TextLength(hrd) >= 2) {
        t.printerName = hrd;
        n.printMode = 1;
    } else {
        t.printerName = ProcFetch(ReceiptPrinterName);
        n.printMode = LeftText(hrd + yes, 1) == yes ? -1 : 0;
        // Without a printer in the setup the listing goes to the screen.
        if (TrimLeftText(TrimRightText(t.printerName)).empty()) n.printMode = 0;
    }
    ProcStoreNum(n.printMode, PrintMode);
}

void BatchRun::ReadSelection() {
    const Text op = t.operation;
    t.rps = TagValue("RPSRPGRPD", Text());
    t.sum = TagValue("SUM", no);
    n.tagFlag = TagValue("TAG", no) == yes ? -1 : 0;
    t.startDate = TagValue("SDT", (n.settleMode != 0 || op == "SR") ? Text(kNoDate) : today);
    t.endDate = TagValue("EDTCmDcMD", today);
    t.startTime = TagValue("STM", ProcFetch(DayStartTime));
    t.endTime = TagValue("ETM", ProcFetch(DayEndTime));
    t.table = TagValue("TBL", "TBL");
    // Files named by the request are taken only inside the engine's own
    // directories.
    if (op == "SX") {
        t.fil = TagValue("FIL", today);
        if (!RequestedFileName(t.fil, kBaseRequestDir)) refused = true;
    } else if (RequestHas("FIL")) {
        t.fil = TagValue("FIL", Text());
        if (!RequestedFileName(t.fil, kBaseDataDir)) refused = true;
    } else {
        t.fil = ProcFetch(InboundBatchFile);
    }
    if (RequestHas("FIl")) {
        t.filResults = TagValue("FIl", Text());
        if (!RequestedFileName(t.filResults, kBaseDataDir)) refused = true;
    } else {
        t.filResults = ProcFetch(OutboundBatchFile);
    }
    if (t.table != "TBL") {
        std::string probe = "NVXDATAB." + t.table;
        if (!RequestedFileName(probe, kBaseProgramDir)) refused = true;
    }
}

// What the run lists, reads and writes, from the operation and its tags.
void BatchRun::ChooseFlags() {
    const Text op = t.operation;
    reportCode = LeftText(op, 1) == "R";
    if (reportCode && t.sum == "Q" && n.printMode != 0) n.summaryMode = 1;
    else if (reportCode && t.sum == "C" && n.printMode != 0) n.summaryMode = 2;
    else if (op == "SP" && t.rps == "C") n.summaryMode = 3;
    else n.summaryMode = FindText("S" + yes, t.sum) > 0 ? -1 : 0;
    n.sumInSD = FindText("SD", t.sum) > 0 && n.settleMode == 0 ? -1 : 0;

    const int32_t cmc = FindText(t.savedTags, "CMc");
    if (n.settleMode == 0 && cmc > 0) {
        t.tagFilters = MidTextFrom(t.savedTags, cmc);
        st.tagFieldIndex = (cmc - 1) / kCellWidth;
        if (ProcFetch(SavedRequestField0 + st.tagFieldIndex) == "N")
            ProcStore(Text(), SavedRequestField0 + st.tagFieldIndex);
    } else {
        t.tagFilters.clear();
        st.tagFieldIndex = 0;
    }

    n.noListing = ((Num(RequestSource) != 0 && n.settleMode != 0) || InList("SA SF SU SX ED", op) ||
                   (n.settleMode != 0 && t.rps == "NONE") || Num(ConsoleSuppressed) != 0)
                      ? -1
                      : 0;
    n.suFlag = op == "SU" ? -1 : 0;
    n.readMode = InList("SX Bd Br BR IR Fc LR MR rt rb", op) ? 0 : -1;
    ProcStoreNum(n.readMode, ReadModeSlot);
    ProcStoreNum((op == "IR" || op == "Fc") ? -1 : 0, ExtraFieldsFlag);
    int32_t listKind = 0;
    if (op == "MR" || op == "LR") listKind = -1;
    else if (op == "rt") listKind = 1;
    else if (op == "rb") listKind = 3;
    ProcStoreNum(listKind, TableLayout);
    n.sxFlag = op == "SX" ? -1 : 0;
    n.srFlag = op == "SR" ? -1 : 0;
    n.spFlag = op == "SP" ? -1 : 0;
    t.extension = n.spFlag != 0 ? ".STT" : ".000";
    n.monthStart = n.spFlag != 0 ? 1 : 0;
    n.openBatch = InList("SA SF SX ST SU SP ED", op) ? -1 : 0;
    n.months = 1;
    n.history = 0;
    n.sttCounter = 0;

    if (op == "BD") {
        t.extension = MonthExtension(today);
        t.startDate = kNoDate;
        t.endDate = today;
        n.months = kHistoryMonthsBack;
    }
    if (op == "rt" || op == "rb") TableReportSetUp(t);
}

// A report reads the open batch when it asks for today alone and a batch
// it covers holds records; otherwise the history files of its months.
void BatchRun::ChooseReportRange() {
    const Text op = t.operation;
    if (reportCode) {
        if (ProcFetch(SavedRequestField0 + 14) == "H" || today != t.startDate || t.startDate != t.endDate) {
            n.openBatch = 0;
        } else if (n.summaryMode >= 1 && n.summaryMode <= 3) {
            n.openBatch = -1;
        } else {
            const Text c = MidText(op, 2, 1);
            Text look;
            if (c == "C") look = MidText(letters, 1, 5) + MidText(letters, 8, 5);
            else if (c == "D") look = MidText(letters, kDebitPosition, 1);
            else if (c == "G") look = MidText(letters, kCheckPosition, 1);
            else look = c;
            n.openBatch = 0;
            for (char l : look)
                if (l != ' ' && FileSize(BatchFile(Text(1, l))) > kOpenBatchMinimum) n.openBatch = -1;
        }
        if (n.openBatch == 0) {
            t.titleRange = t.startDate + " to " + t.endDate;
            const Text s = YearFirstDate(t.startDate), e = YearFirstDate(t.endDate);
            const int32_t sy = TextToNum(LeftText(s, 4)), ey = TextToNum(LeftText(e, 4));
            const int32_t sm = TextToNum(LeftText(DateDigits(t.startDate), 2));
            const int32_t em = TextToNum(LeftText(DateDigits(t.endDate), 2));
            n.months = (ey - sy) * 12 + em - sm + 2;
            if (n.months < 1) n.months = 1;
            if (n.months > kHistoryMonthsBack) n.months = kHistoryMonthsBack;
            t.extension = MonthExtension(t.startDate);
            n.monthStart =
                (t.extension == ProcFetch(ArchiveExtension) && MidText(DateDigits(t.startDate), 3, 2) == "01") ? -1 : 0;
            n.history = -1;
        }
        if (MidText(DateDigits(t.startDate), 3, 2) == "01" && t.startTime == "0000") t.startDate = kNoDate;
    }
    ProcStoreNum(n.openBatch, OpenBatchFlag);
    ProcStoreNum(n.monthStart, MonthStartFlag);
    t.startDate = YearFirstDate(t.startDate);
    t.endDate = YearFirstDate(t.endDate);
}

// Output device: the named printer, or the setup's; a width may follow the
// name after a blank.
void BatchRun::ChooseOutputDevice() {
    int32_t page = kPrinterPage;
    if (n.printMode != 0) {
        t.device = t.printerName;
        const int32_t blank = FindText(t.device, " ");
        // The Linux engine runs in character mode 0, where a width after the
        // name is read as the console edition read it.
        if (blank > 0 && (Num(CharMode) == -1 || Num(CharMode) == 0)) {
            const int32_t asked = TextToNum(MidTextFrom(t.device, blank + 1));
            if (asked >= kNarrowestWidth && asked <= kWidestWidth) width = asked;
            t.device = LeftText(t.device, blank - 1);
        }
        if (n.printMode == 1 && !RequestedPrinterName(t.device)) refused = true;
    } else if (t.operation != "SU") {
        page = kScreenPage;
    }
    ProcStoreNum(width, LineWidth);
    ProcStoreNum(page, PageLength);
}

void BatchRun::FillRecordStepArgs() {
    a.operation = t.operation;
    a.tagFilters = t.tagFilters;
    a.tagFieldIndex = st.tagFieldIndex;
    a.receiptFlag = n.tagFlag;
    a.historyFlag = n.history;
    a.storedAnswer = n.readMode;
    a.totalsAfterType6 = n.sumInSD;
    a.noListing = n.noListing;
    a.summaryMode = n.summaryMode;
    a.noDateFilter = n.openBatch;
    a.stCell = n.stCell;
    a.settleMode = n.settleMode;
    a.spFlag = n.spFlag;
    a.cellCount = n.cellCount;
    a.keepConsole = n.printMode;
}

// An entry's selector letters: a settlement's fixed set, or the report's
// own list narrowed to what the request asked for.
void BatchRun::StartEntryPass() {
    const Text op = t.operation;
    t.digits.clear();
    t.selectorList.clear();
    if (n.settleMode != 0 || op == "SP") {
        Text base = "YNE";
        if (noCardRangeTable) base += "VMABCJD";
        if (Num(IndustryClass) == Industry::Restaurant) base += "T";
        Text left = t.rps;
        for (char ch : base) {
            const size_t at = left.find(ch);
            if (at != Text::npos) left.erase(at, 1);
        }
        t.rps = "Y" + left + base.substr(1);
        if (op != "SP") n.position = n.entry + 1;
    } else {
        if (op == "RG") n.position = kCheckPosition;
        if (op == "RD") n.position = kDebitPosition;
        const Text list = Msg(MsgReportSelectors);
        Text lastCode;
        size_t at = 0;
        while (at < list.size()) {
            const size_t end = list.find('~', at);
            const Text item = list.substr(at, end == Text::npos ? Text::npos : end - at);
            at = end == Text::npos ? list.size() : end + 1;
            if (item.size() < 2) continue;
            lastCode = item.substr(0, 2);
            t.selectorList = item.substr(2);
            if (lastCode == op || lastCode == "XX") break;
        }
        if (lastCode == "XX" && Num(InstallCode1) == '0') t.selectorList = list.substr(at);
        if (!t.rps.empty()) {
            Text kept;
            for (char ch : t.rps) {
                if (ch >= '0' && ch <= '9') t.digits += ch;
                if (t.selectorList.find(ch) != Text::npos) kept += ch;
            }
            t.rps = kept;
        }
    }
    ProcStoreNum(0, PageNumber);
    ProcStoreNum(99, LineNumber);
    ProcStore(ProcFetch(ProcessorEntryCode + n.position), SettleProcessorCode);
    if (op == "BD" || op == "Bd" || n.noListing != 0) t.selectorList = "Y";
    else if (!t.rps.empty()) t.selectorList = t.rps;
}

// Without a card-range table, a card type whose totals are all zero after
// the first pass has nothing to list.
bool BatchRun::SkipsEmptyCardType() const {
    if (firstLetter != 0 || !noCardRangeTable) return false;
    const int32_t k = FindText("XVMDACBYRG-E", t.selector);
    if (k <= 0) return false;
    const int32_t row = k - 1 < 1 ? 1 : k - 1;
    Text sum = "0";
    for (int32_t c = 40; c <= 43; ++c) {
        Text v;
        AmountTotals(0, c, row, v);
        sum = AddNumText(sum, v);
        if (k == 1) {
            AmountTotals(0, c, 2, v);
            sum = AddNumText(sum, v);
        }
    }
    return AmountSign(sum) == 0;
}

void BatchRun::SetPassTitle(const Text& s) {
    const Text op = t.operation;
    int32_t title = 58;
    if (op == "rt") title = 33;
    else if (op == "rb") title = 144;
    else if (s == "F") title = 91;
    else if (s == "G") title = 55;
    else if (s == "I") title = 92;
    else if (s == "L") title = 56;
    else if (s == "N") title = 52;
    else if (s == "O") title = 54;
    else if (s == "P") title = 60;
    else if (s == "R") title = 57;
    else if (s == "S") title = 737;
    else if (s == "T") title = 39;
    else if (s == "U") title = 98;
    else if (s == "Z") title = 186;
    else if (s == "Y" || s == "E") {
        if (processorCode == "W") title = 74;
        else if (op == "BD") title = 63;
        else if (op == "Bd") title = 19;
        else if (op == "RD" || n.entry == 5) title = 57;
        else if (op == "RG" || n.entry == 6) title = 55;
        else if (op == "RX") title = 0;
        else title = 75;
    }
    if (firstLetter == -1 && FindText("ADEJMVXY", s) > 0) n.settlementMode = n.settleMode;
    Text titleText = title != 0 ? Msg(title) : Text();
    if (s == "E") titleText = Msg(53) + " " + titleText;
    if (title != 58 && op == "BO") titleText += " " + Msg(58);
    ProcStore(titleText, PassTitle);
    ProcStoreNum(-1, HeadingForced);
}

// Kind and file. False when a run without listing has nothing more to do.
bool BatchRun::ChoosePassFile(const Text& s) {
    const Text op = t.operation;
    int32_t kind = 63;
    if (InList("rb rt RX RE BO BR Br IO IR Fc LR MR", op)) {
        t.batchDate = today;
        kind = (op == "IO" || op == "BO") ? 60 : op == "RX" ? 61 : 59;
        n.entry = 0;
        PutField(Text(), 21);
        PutField(Text(), 22);
        ProcStore(Text(), ResponseText);
        file = t.inputFile;
    } else {
        if (n.settleMode != 0 || op == "SP") kind = 61;
        else if (n.openBatch != 0) kind = 62;
        else if (op == "BD" || op == "Bd") kind = 59;
        if (n.noListing != 0 && n.edFlag == 0 && n.settleMode == 0 && (n.printMode == 0 || s != "Y")) return false;
        if (n.noListing != 0 && n.settleMode == 0) file = ProcFetch(SavedRequestField0 + 1);
        else if (op == "Bd" || op == "SX") file = t.inputFile;
        else if (n.settlementMode != 0 || n.settleMode == 0 || op == "SP")
            file = WithExtension(t.inputFile, t.extension);
        else {
            CloseWorkFiles();
            file = WorkFileName(MsgTakenFile);
        }
    }
    const Text eighth = MidText(BaseName(t.inputFile), 8, 1);
    if ((n.openBatch != 0 || (n.sumInSD == 0 && n.monthStart != 0)) && (eighth == s || FindText("YGR", s) > 0) &&
        n.sttCounter == 0)
        totalsFlag = 2;
    ProcStoreNum(totalsFlag, TotalsPeriods);
    ProcStore(Msg(kind), PassKindText);
    return true;
}

// The settlement block: the split's work files, and the batch line that
// heads the settlement's listing.
void BatchRun::StartSettlement() {
    if (n.settlementMode != 0 && n.suFlag == 0) {
        DispatchProcessor(ModuleOp::BatchOperation);
        n.recordLimit = Num(ResultText);
        if (n.recordLimit == 0) n.recordLimit = kDefaultLimit;
        st.w1 = std::make_unique<RunFile>();
        st.w2 = std::make_unique<RunFile>();
        st.w3 = std::make_unique<RunFile>();
        const bool opened = st.w1->Open(WorkFileName(MsgStayOpenFile), false) &&
                            st.w2->Open(WorkFileName(MsgTakenFile), false) &&
                            st.w3->Open(WorkFileName(MsgSendFile), false);
        if (!opened) {
            WriteLog("Settlement work files not created");
            t.failure = Msg(9) + " " + WorkFileName(MsgStayOpenFile);
            ProcStoreNum(kStopPrinter, PrintStopCode);
        }
        if (t.operation != "SX") st.w1->WriteLine("\"" + today + "\"");
        st.w2->WriteLine("\"" + t.batchDate + "\"");
        st.w3->WriteLine("\"" + t.batchDate + "\"");
        if (processorCode == "r") {
            Text letter = MidText(letters, Num(MerchantIndex) + 1, 1);
            Text second;
            SeqNumberFile(letter, second, 0);
            a.rSequence = TextToNum(letter);
        }
    }
    a.approvedCount = 0;
    Text record;
    int32_t entryIndex = n.entry;
    Text number = NumToText(TextToNum(RunMerchantOp(record, entryIndex, 0)));
    if (processorCode == "0") {
        const Text item = KeyedText(4, n.entry);
        number = MidText(item, 38, 4) + MidText(item, 36, 2) + RightText("0", 2) + TrimLeftText(number);
    }
    if (n.sttCounter > 0) number += " (" + std::to_string(n.sttCounter) + ")";
    ProcStore(Msg(81) + " #" + number + "  ", SettleBatchLine);
}

// Record loop: the next record is read while the taken count is at most
// the limit.
void BatchRun::ReadRecords(BatchFileReader& reader, BatchValues& values, int32_t& endFlag, bool& pending) {
    while (endFlag == 0 && Num(PrintStopCode) == 0 &&
           (n.suFlag != 0 || n.settlementMode == 0 || a.approvedCount <= n.recordLimit)) {
        noRecordRead = 0;
        if (Num(KeepLineOpenFlag) != -1 && CancelRequested()) {
            WriteLog("Report stopped by the caller");
            ProcStoreNum(kStopPrinter, PrintStopCode);
            break;
        }
        ProcStore(SpaceText(10), ResponseText);
        StoreBatchValues(values, n.readMode != 0 ? kRecordTwoLines : 2);
        a.recordLines = reader.LastLines();
        a.operation = t.operation;
        pending = false;
        BatchRecordStep(a);
        if (Num(PrintStopCode) != 0) {
            if (Num(PrintStopCode) == kStopRecordError) {
                const Text line =
                    Msg(MsgRecordError) + file + NumToText(a.recordsSeen) + " 9999" + "''" + NumToText(endFlag);
                WriteLog(line);
                ShowStatus(line, 0, 0, 0);
                ProcStore(line, ResponseText);
                t.failure = line;
            }
            break;
        }
        pending = reader.Next(values, n.readMode != 0);
        if (!pending) endFlag = -1;
    }
}

// File loop: the pass's file, or one history file a month over the range.
void BatchRun::ReadPassFiles(const Text& s) {
    const Text op = t.operation;
    // Every record of the pass may look its card up in the range file.
    const RangeSearchPass rangePass;
    for (int32_t f = 1; f <= n.months; ++f) {
        const bool last = f == n.months;
        BatchFileReader reader(file);
        // A split keeps the damaged lines of the batch in the records that
        // stay open, as they stand.
        std::vector<std::string> damaged;
        if (n.settlementMode != 0) {
            reader.KeepDamagedLines(&damaged);
            // A split that repeats a settlement takes the records the first
            // one took; what joined the batch since stays open.
            if (st.splitEnd >= 0) reader.EndRecordsAt(st.splitEnd);
            st.splitEnd = -1;
            st.lastSplitLength = reader.OpenedLength();
        }
        if (!reader.IsOpen()) {
            if (op == "BD" || (last && noRecordRead == -1)) {
                t.selectorList.clear();
                t.selector.clear();
                break;
            }
            if (f < n.months) file = NextMonthExtension(file, op == "BD");
            continue;
        }
        // The date line the batch was opened with.
        BatchValues values;
        if (op != "SX" && (n.settleMode != 0 || op == "SR" || op == "SP" || n.openBatch != 0 || s == "F") &&
            StartsWithDateLine(file) && reader.Next(values, false) && op != "Br") {
            t.batchDate = values.empty() ? Text() : values[0];
            if (s != "F") t.titleRange = t.batchDate;
        }
        if (op == "SX") t.batchDate = today;
        bool pending = reader.Next(values, n.readMode != 0);
        int32_t endFlag = pending ? 0 : -1;
        if (!pending && last && noRecordRead == -1) {
            t.selectorList.clear();
            t.selector.clear();
        } else if (Num(OutputOpened) == 0 && n.noListing == 0) {
            ProcStoreNum(1, OutputOpened);
            OpenOutput();
        }

        if ((op == "SP" || n.settlementMode != 0) && Num(PrintStopCode) == 0) StartSettlement();

        ProcStore(t.batchDate, BatchDateText);
        a.startDate = t.startDate;
        a.endDate = t.endDate;
        a.startTime = t.startTime;
        a.endTime = t.endTime;
        a.titleRange = t.titleRange;
        a.selector = s;
        a.digits = t.digits;
        a.cardTotals = firstLetter;
        a.recordLimit = n.recordLimit;
        a.setupItem = n.entry;
        a.merchantPlusOne = n.position;
        a.splitMode = n.settlementMode;
        a.takenFile = st.w2.get();
        a.stayFile = st.w1.get();
        a.sendFile = st.w3.get();
        a.resultsFile = st.results.get();
        a.recordsSeen = 0;
        a.carriedSelection = 0;
        // A split into the work files learns, as it takes the records, what
        // the end-of-day totals of the settled batch count: its close-out
        // then reads the settled records no second time for them.
        const bool splits = n.settlementMode != 0 && st.w2 && op != "SX";
        st.uncounted.clear();
        a.uncounted = splits ? &st.uncounted : nullptr;

        ReadRecords(reader, values, endFlag, pending);
        a.uncounted = nullptr;
        LogDone(endFlag, a.approvedCount);
        if (splits && Num(PrintStopCode) == 0) {
            st.dayTotals = st.uncounted;
            for (int32_t row = 1; row < n.cellCount; ++row)
                for (size_t k = 0; k < 3; ++k) {
                    const Text p0 = TotalOf(static_cast<int32_t>(10 * k), row);
                    if (AmountSign(p0) == 0) continue;
                    Text& total = st.dayTotals[row][k];
                    total = AddNumText(total.empty() ? Text("0") : total, p0);
                }
            st.dayTotalsKnown = true;
        }
        if (n.settlementMode != 0 && Num(PrintStopCode) == 0) {
            if (processorCode != "r") ProcStoreNum(endFlag, BatchFullyTaken);
            // What the limit left unread stays in the open batch.
            if (pending && st.w1)
                for (const std::string& line : reader.LastLines()) st.w1->WriteLine(line);
            std::string line;
            while (reader.NextRawLine(line))
                if (st.w1) st.w1->WriteLine(line);
            if (st.w1)
                for (const std::string& kept : damaged) st.w1->WriteLine(kept);
            CloseWorkFiles();
        }
        if (f < n.months) file = NextMonthExtension(file, op == "BD");
    }
}

void BatchRun::PrintPassTotals() {
    const Text op = t.operation;
    a.receiptFlag = 0;
    const bool noTotals = (n.edFlag == 0 && t.selector.empty()) || (n.summaryMode >= 1 && n.summaryMode <= 3) ||
                          Num(PrintStopCode) != 0 ||
                          (n.edFlag == 0 && Num(NoRecordFlag) != 0 && (n.settleMode != 0 || t.selectorList.empty()));
    if (!noTotals) {
        if (totalsFlag == 2 && op != "SX") {
            int32_t readMode = 0;
            LetterTotalsFile(readMode, t.inputFile, n.stCell, n.cellCount);
        }
        PrintCodeTotals(n.cellCount, n.stCell, op, t.selector, n.noListing, n.spFlag, t.titleRange);
        if (Num(PrintStopCode) != 0) ProcStoreNum(kStopPrinter, PrintStopCode);
        // The summary pass of a letter covers every record of its batch:
        // its total, when printed, joins the total of all letters.
        else if (op == "RC" && n.singleEntry == 0 && t.selector == "Y" && n.noListing == 0 &&
                 Num(HeadingForced) == 0) {
            Text v;
            AmountTotals(0, 20, n.cellCount, v);
            t.allCount = AddNumText(t.allCount, v.empty() ? Text("0") : v);
            v.clear();
            AmountTotals(0, 0, n.cellCount, v);
            t.allAmount = AddNumText(t.allAmount, v.empty() ? Text("0") : v);
            v.clear();
            AmountTotals(0, 10, n.cellCount, v);
            t.allSecond = AddNumText(t.allSecond, v.empty() ? Text("0") : v);
            ++t.lettersTotalled;
        }
    }
    if (n.settlementMode != 0 || n.edFlag != 0) SettlementTotalsSummary(n.cellCount);
}

// End of the pass: the next numbered settlement report file, the totals
// file, or the report's closing status.
void BatchRun::EndPass() {
    const Text op = t.operation;
    if (Num(PrintStopCode) != 0) return;
    if (t.selectorList.empty() && op == "SP") {
        const Text ext = ".ST" + Text(1, static_cast<char>('0' + n.sttCounter + 1));
        if (FileThere(WithExtension(t.inputFile, ext))) {
            ++n.sttCounter;
            t.extension = ext;
            restartEntry = true;
        } else {
            n.sttCounter = 0;
            t.extension = ".STT";
        }
    }
    if (n.edFlag != 0) {
        int32_t writeMode = 1;
        LetterTotalsFile(writeMode, t.inputFile, n.stCell, n.cellCount);
    } else if (t.selectorList.empty() && (n.noListing == 0 || Num(NoRecordFlag) != 0) &&
               (!InList("SX RC SP", op) || n.position == kUnboundPosition || n.singleEntry != 0)) {
        if (Num(NoRecordFlag) == 0) {
            ShowStatusMessage(MsgReportComplete, 0, 0, 0);
            if (n.printMode != 0 && Num(ConsoleSuppressed) == 0 && st.printerOpen) ReportPrinterText("\f");
        } else {
            ShowStatusMessage(MsgNothingToReport, 0, 0, 0);
            if (Num(RequestSource) != 0) {
                ProcStoreNum(0, AuthorizeOKStore);
                ProcStore(Msg(MsgNothingSettled), ResponseText);
            }
        }
        ClosePrinter();
        if (!t.newName.empty() && Num(PrintStopCode) == 0) {
            // The reported file goes aside under its batch's lock, so that
            // a record being appended to it goes with it or into a new
            // file, and the rename reaches the disk.
            std::string from = t.inputFile, to = t.newName;
            ResolveDataPath(from, 0, kBaseDataDir);
            ResolveDataPath(to, 0, kBaseDataDir);
            from = NativeFileName(from);
            const BatchFileLock lock(from);
            std::string why;
            if (!lock.Held())
                WriteLog("Reported file not renamed: " + lock.Why());
            else if (FileThere(t.inputFile) && !batchfile::MoveOver(from, NativeFileName(to), why))
                WriteLog("Reported file not renamed: " + why);
        }
    }
}

// The selector passes of one entry, each over its file.
void BatchRun::RunSelectorPasses() {
    while (!t.selectorList.empty() && Num(PrintStopCode) == 0) {
        Text none;
        AmountTotals(-2, 0, 0, none);
        ProcStoreNum(0, TotalsSecondPass);
        ProcStore(Text(), TotalsKeyText);
        t.selector = LeftText(t.selectorList, 1);
        if (t.selector == "Y" && n.position < kUnboundPosition && noCardRangeTable) {
            const size_t at = t.selectorList.find(Text("VMDA").substr(static_cast<size_t>(n.position - 1), 1));
            if (at != Text::npos) t.selectorList.erase(at, 1);
        }
        t.selectorList = MidTextFrom(t.selectorList, 2);
        n.settlementMode = 0;
        ProcStoreNum(-1, BatchFullyTaken);
        a.rSequence = 0;
        totalsFlag = 0;
        if (!SkipsEmptyCardType()) {
            const Text s = t.selector;
            SetPassTitle(s);
            if (!ChoosePassFile(s)) {
                finished = true;
                return;
            }
            ReadPassFiles(s);
            PrintPassTotals();
        }
        EndPass();
        CloseWorkFiles();
        firstLetter = 0;
        if (restartEntry) return;
    }
}

// The next entry of a run over every entry ("RC", "SP").
void BatchRun::NextEntry() {
    const Text op = t.operation;
    if (n.singleEntry == 0 && Num(PrintStopCode) == 0 && (op == "RC" || op == "SP") &&
        n.position != kUnboundPosition) {
        int32_t flag = 0, index = 0;
        NextMerchant(flag, index, n.position);
        if (n.position != kUnboundPosition) return;
    }
    finished = true;
}

void BatchRun::Finish(std::string& code, int32_t& result) {
    // A report over several batch letters ends with what they add up to;
    // each letter's own summary totals only its batch.
    if (t.lettersTotalled > 1 && Num(PrintStopCode) == 0)
        PrintAllBatchesTotal(t.allCount, t.allAmount, t.allSecond, t.operation);
    ClosePrinter();
    if (st.results) {
        if (!st.results->Close()) ProcStoreNum(kStopPrinter, PrintStopCode);
        st.results.reset();
    }
    if (TakeReportPrinterFailure() && t.failure.empty()) t.failure = Msg(9) + " " + t.device;
    if (Num(PrintStopCode) != 0) {
        code = Text(1, static_cast<char>(kStopPrinter));
        // The answer says why the report stopped, never what the last
        // record's answer was.
        ProcStore(t.failure.empty() ? Msg(kStoppedMessage) : t.failure, ResponseText);
    }
    Text none;
    AmountTotals(-1, 0, 0, none);
    for (int32_t k = 0; k < kSavedFields; ++k) {
        PutField(ProcFetch(SavedRequestField0 + k), k);
        ProcStore(Text(), SavedRequestField0 + k);
    }
    ProcStore(t.operation, RequestText);
    ProcStore(t.savedEntry, MerchantIndex);
    ProcStore(t.savedTags, FieldTagCells);
    ProcStore(t.savedRow, EntryRow);
    CloseWorkFiles();
    if (console) SaveRestoreScreen(5);
    result = a.passedCount;
    t = RunTexts{};
}

}  // namespace

void BatchOperation(std::string& code, int32_t& result) {
    BatchOperationState& st = State();
    st.t = RunTexts{};
    st.dayTotals.clear();
    st.dayTotalsKnown = false;
    ResetRecordStepCarry();
    TakeReportPrinterFailure();

    BatchRun run(st);
    run.ReadOperation(code);
    run.ChooseEntry();
    run.ChoosePrinter();
    run.ReadSelection();
    run.ChooseFlags();
    run.ChooseReportRange();
    run.ChooseOutputDevice();
    run.FillRecordStepArgs();

    if (run.refused) {
        // A name from the request outside the engine's directories: nothing
        // is read or printed.
        st.t.failure = Msg(9);
        ProcStoreNum(kStopPrinter, PrintStopCode);
    }

    RunNumbers& n = st.n;
    run.finished = Num(PrintStopCode) != 0;
    bool newEntry = true;
    while (!run.finished) {
        run.firstLetter = -1;
        run.noRecordRead = -1;
        if (newEntry) run.StartEntryPass();
        newEntry = true;
        const int32_t remembered = n.position;
        n.position = kUnboundPosition;
        if (InList("SX ED", st.t.operation) || !InList("Bd BR Br BO IO IR Fc RX LR MR rt rb", st.t.operation))
            n.position = remembered;
        ChooseInputFile();
        run.processorCode = Text(1, static_cast<char>(Num(SettleProcessorCode)));
        run.restartEntry = false;

        run.RunSelectorPasses();
        if (run.finished) break;
        // The next numbered settlement report file: the entry's passes run
        // again over it.
        if (run.restartEntry) continue;
        run.NextEntry();
    }

    run.Finish(code, result);
}

}  // namespace nvx
