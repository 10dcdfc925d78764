// The routines behind BatchOperation: the step that takes one stored record
// through selection, re-judging, listing and totals; the listing of one
// stored transaction; the page heading of a listing; the line-item rows and
// the code totals; the per-letter totals file; the line output of a report.
// Only the batch and report operations and their tests call these.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/text_services.h"

namespace nvx {

// Message numbers the report routines read as data rather than show.
inline constexpr int32_t MsgReportSelectors = 750;  // "~"-ended entries: code + selector letters
inline constexpr int32_t MsgListingTitle = 58;       // also compared with the group heading
inline constexpr int32_t MsgLetterTotalsExtension = 511;
inline constexpr int32_t MsgListFile = 513;
inline constexpr int32_t MsgMerchantFile = 522;
inline constexpr int32_t MsgSettlementRequests = 535;
// The settlement's split files belong to the letter being settled: its
// batch stem (slot 244 + the letter) with the text of these messages for
// extension, beside its batch (SplitFilePath). BatchOperation writes them
// and the settlement reads them, both with the letter held alone, so that
// two letters settled at once never write into each other's files.
inline constexpr int32_t MsgStayOpenFile = 539;      // W1
inline constexpr int32_t MsgTakenFile = 541;         // W2
inline constexpr int32_t MsgSendFile = 542;          // W3
inline constexpr int32_t MsgForceFile = 543;
inline constexpr int32_t MsgReceivedFile = 544;
inline constexpr int32_t MsgSettleLogFile = 545;
inline constexpr int32_t MsgReEnterWord = 616;
inline constexpr int32_t MsgDinersLabel = 386;
inline constexpr int32_t MsgNotAccepted = 172;
inline constexpr int32_t MsgRecordError = 36;
inline constexpr int32_t MsgNothingToReport = 69;
// "code=name~" entries naming the transactions whose menu text is a host's
// message code rather than a name; the label of a report's all-letters total.
inline constexpr int32_t MsgTransactionNames = 976;
inline constexpr int32_t MsgAllBatches = 977;
inline constexpr int32_t MsgReportComplete = 70;
inline constexpr int32_t MsgNothingSettled = 675;

// ---- Files of a run ------------------------------------------------------------

// The path of a split file (message MsgStayOpenFile, MsgTakenFile or
// MsgSendFile) of the letter at merchant index 0..11.
std::string SplitFilePath(int32_t merchantIndex, int32_t message);
// The next settlement split takes only the records that begin within the
// first length bytes of the batch (a repeat of a settlement takes the
// records the first one took); the rest stays open.
void LimitNextSplit(int64_t length);
// How long the batch was when the last settlement split read it; -1 when
// none did.
int64_t LastSplitLength();

// A file a run writes whole lines to (the settlement work files, the
// results file of summary modes): every line ends in CR LF; the lines are
// gathered and written in large pieces, and closing writes the rest and
// flushes it to the disk. A failed write is remembered and logged once.
class RunFile {
  public:
    RunFile() = default;
    ~RunFile();
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;
    // Creates (append false: empties) or appends to the file at path.
    bool Open(const std::string& path, bool append);
    bool IsOpen() const { return fd_ >= 0; }
    void WriteLine(const std::string& line);
    // False when a write or the flush failed.
    bool Close();
    const std::string& Path() const { return path_; }

  private:
    bool WritePending();
    int fd_ = -1;
    bool failed_ = false;
    std::string path_;
    std::string pending_;
};

// ---- The record step ---------------------------------------------------------

// The caller's variables that one record step reads and changes; a run
// keeps one of these for its whole length.
// Code totals by code row: the amount, the second amount and the count.
using CodeTotalsByRow = std::map<int32_t, std::array<Text, 3>>;

struct RecordStepArgs {
    Text operation;                     // may become the record's own code
    Text startDate, endDate;            // year-first, eight digits
    Text startTime, endTime;            // HHMM
    int32_t rSequence = 0;              // records handed on for processor "r"
    RunFile* takenFile = nullptr;       // W2: taken into the settlement
    RunFile* stayFile = nullptr;        // W1: stays in the open batch
    RunFile* sendFile = nullptr;        // W3: what the settlement sends
    RunFile* resultsFile = nullptr;     // the results file of summary modes 1-3
    std::vector<std::string> recordLines;  // the current record as the file holds it
    int32_t cellCount = 0;              // rows of the code totals, the grand total last
    int32_t cardTotals = 0;             // add records within the dates to the card-type totals
    int32_t historyFlag = 0;            // handed to the listing as its masking flag
    Text tagFilters;                    // three-letter tags, one separator between them
    int32_t tagFieldIndex = 0;          // filter value k is saved request field this + k
    int32_t recordLimit = 0;
    int32_t keepConsole = 0;            // the print mode
    int32_t carriedSelection = 0;       // a main record's selection for its type-6 records
    int32_t receiptFlag = 0;            // the TAG flag: print each listed record's receipt
    int32_t recordsSeen = 0;
    int32_t approvedCount = 0;
    int32_t passedCount = 0;            // the settled-record count
    int32_t setupItem = 0;              // the entry
    int32_t merchantPlusOne = 0;        // the letter position
    int32_t storedAnswer = 0;           // records carry their stored answer
    int32_t splitMode = 0;
    int32_t totalsAfterType6 = 0;
    int32_t noListing = 0;
    int32_t summaryMode = 0;
    int32_t noDateFilter = 0;           // the open-batch flag
    Text selector;
    Text digits;                        // transaction types asked for (empty: all)
    int32_t stCell = 0;                 // the code-totals row left out
    int32_t settleMode = 0;
    int32_t spFlag = 0;
    Text titleRange;
    // A split's records that go into the settled batch without counting in
    // the settlement's totals (the approved pre-authorizations that also
    // stay open) are counted here as the end-of-day totals of the settled
    // batch count them.
    CodeTotalsByRow* uncounted = nullptr;
};

// Takes the record that the reader left in the request slots through
// selection, judging, listing and totals. A stop shows in PrintStopCode
// (99: a record that is neither listed nor dated).
void BatchRecordStep(RecordStepArgs& a);
// Forgets what the step carried from one record to the next.
void ResetRecordStepCarry();

// ---- Listing of one stored transaction ---------------------------------------

struct ListingArgs {
    Text answer;            // in: the stored answer (ten blanks: none); reused
    int32_t outcome = 0;    // -1 approved, 0 not
    Text line;              // in: the menu key of the record's transaction
    Text cardLabel;
    Text secondAnswer;      // the sequence number of records with continuation lines
    int32_t receiptFlag = 0;
    int32_t maskingFlag = 0;
    int32_t reEntry = 0;
    Text code;
    Text operation;
    Text selector;
    Text shownAnswer;       // out
    Text headingText;
    int32_t tooOld = 0;
};
void ShowStoredTransaction(ListingArgs& a);

// ---- Page heading, line items, code totals -------------------------------------

void PrintReportHeading(const Text& operation, const Text& selector, int32_t totalsFlag,
                        const Text& headingText);
void PrintLineItems(int32_t& headingDone, const Text& operation, const Text& selector,
                    int32_t& itemNumber, const Text& display);
void PrintCodeTotals(int32_t rows, int32_t leaveOut, const Text& operation, const Text& selector,
                     int32_t noPrint, int32_t periodZeroOnly, const Text& display);
// The closing lines of a report over several batch letters: the count, the
// total (and, for a restaurant, the second amount) and the average of all of
// them, under the heading of message MsgAllBatches.
void PrintAllBatchesTotal(const Text& count, const Text& amount, const Text& second, const Text& operation);

// ---- Per-letter totals file ----------------------------------------------------

// The totals file of the batch letter of batchFile (the letter before
// ".000"): first 6 characters of the batch base + "T" + letter + "." + the
// text of message 511.
Text LetterTotalsFileName(const Text& batchFile);
// mode 0 adds the file's totals into the running totals, any other mode
// writes them.
void LetterTotalsFile(int32_t& mode, const Text& batchFile, int32_t& stCell, int32_t& cellCount);
// The text the end-of-day totals pass over a settled batch writes into the
// totals file of its letter (batchFile as LetterTotalsFile takes it), when
// the records of that batch count `day` by code row: the file's month and
// year figures as they stand now, each with the day's added. The running
// code totals are left empty.
std::string LetterTotalsWithDay(const Text& batchFile, const CodeTotalsByRow& day);
// Writes that text over the totals file of the letter of batchFile, whole;
// false (logged) when it could not be written.
bool WriteLetterTotals(const Text& batchFile, const std::string& text);

// The end-of-day code totals of the records the last settlement split took
// into the settled batch, as a pass over that batch would count them (the
// settlement's own totals and the approved pre-authorizations that stay
// open); false when the last batch operation split no batch into work
// files.
bool SettledBatchDayTotals(CodeTotalsByRow& totals);

// The settlement figures from the running totals (built with the
// settlement); cellCount as the set-up counted it.
void SettlementTotalsSummary(int32_t& cellCount);

// ---- Line output of a report ------------------------------------------------------

// One line of a report: to the open printer or file, or, with print mode 0,
// to the caller as a status text. Centres a line when slot 546 is -2, cuts
// it to the line width and counts it. While the stop code is above 0
// nothing is printed. A printer that fails stores stop code 27.
void ReportLine(Text& line);
// Prints the line unless it is blank, refills it with blanks to the width
// and gives the next column (1, or 10 in the report layout).
void ReportFlushLine(Text& line, int32_t& column);
// Sends raw text (a form feed) to the open printer; false when it failed.
bool ReportPrinterText(const Text& text);
// Whether a line or a form feed failed on the printer since the last call.
bool TakeReportPrinterFailure();
// Opens the run's printer output again after a receipt printed in between
// (a spooler queue then receives the rest as a further job).
void ReopenReportOutput();

}  // namespace nvx
