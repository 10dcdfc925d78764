// The batch transmit program (program "T") and what it shares with its
// record decision, the recurring-payment schedule, the file transfer
// (program "X") and the record loop (program "I"): the state of a run that
// lives between the entries of the next-program loop, the message numbers
// whose texts steer them, and the readers of the batch files.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nvx {

namespace batchfile {
struct Result;
}

// ---- Messages whose texts steer a transmit run ----------------------------------

inline constexpr int32_t MsgTxError = 5;
inline constexpr int32_t MsgTxOverLimit = 22;
inline constexpr int32_t MsgTxApproved = 35;
inline constexpr int32_t MsgTxNothingToSend = 69;
inline constexpr int32_t MsgTxRestoreBackup = 85;
inline constexpr int32_t MsgTxStatus = 100;
inline constexpr int32_t MsgTxNoAnswer = 104;
inline constexpr int32_t MsgTxCallCentre = 105;
inline constexpr int32_t MsgTxWorkFileMismatch = 127;
inline constexpr int32_t MsgTxPending = 128;
inline constexpr int32_t MsgTxFound = 129;
inline constexpr int32_t MsgTxUploadComplete = 130;
inline constexpr int32_t MsgTxNotAccepted = 162;
inline constexpr int32_t MsgTxFinished = 163;
inline constexpr int32_t MsgTxInvalidRequest = 166;
inline constexpr int32_t MsgTxNotFound = 168;
inline constexpr int32_t MsgTxCardNotAccepted = 172;
inline constexpr int32_t MsgTxTrainingRecord = 480;
inline constexpr int32_t MsgTxHostExchangeFile = 500;
inline constexpr int32_t MsgTxDefaultSendFile = 501;
inline constexpr int32_t MsgTxTableExtension = 512;
inline constexpr int32_t MsgTxRequestExtension = 532;
inline constexpr int32_t MsgTxSettingsExtension = 534;
inline constexpr int32_t MsgTxWorkExtension = 537;
inline constexpr int32_t MsgTxScheduleExtension = 544;
inline constexpr int32_t MsgTxScheduleAnswers = 545;
inline constexpr int32_t MsgTxWorkFile = 549;
inline constexpr int32_t MsgTxComplete = 629;
inline constexpr int32_t MsgTxScanFinished = 651;
inline constexpr int32_t MsgTxNothingSettled = 675;
inline constexpr int32_t MsgTxOk = 682;
inline constexpr int32_t MsgTxTransferEnded = 758;

// ---- The state of a transmit run ------------------------------------------------

// Results of DecideTransmitRecord.
enum TransmitDecision : int32_t {
    DecisionRouted = 0,   // handled by routing alone
    DecisionPushStep = 1, // push the step text
    DecisionAnswer = 2,   // answer the record with the message
    DecisionSkip = 3,     // finished; take the next record
};

inline constexpr int32_t kTableColumnsKept = 20;

// What a run knew of the file of its records kept for the next run before
// it first wrote to it (TransmitRun::cutFileFrom), when not its length.
inline constexpr int64_t kCutFileNotYet = -3;
inline constexpr int64_t kCutFileOther = -2;
inline constexpr int64_t kCutFileAbsent = -1;

// What the transmit program keeps between its entries. The record decision
// and the schedule copy read it and change only what their descriptions say.
struct TransmitRun {
    // Read on every entry.
    std::string code;
    std::string answer;
    std::string pending;
    int32_t source = 0;       // slot 233
    int32_t finish = 0;       // slot 284
    int32_t hourly = 0;       // slot 285
    int32_t reportRun = 0;    // slot 286
    int32_t pinPad = 0;       // slot 271
    int32_t hostClose = 0;    // slot 258
    int32_t fieldCount = 0;   // slot 56
    int32_t counter = 0;      // slot 254
    std::string requestDir;   // slot 249
    int32_t recordLimit = 0;  // slot 382

    // Run kind.
    bool upload = false;
    bool bc = false;
    int32_t results = 0;  // -1 "Bb", 1 "BA"
    bool gBatch = false;
    int32_t operatorBatch = 0;
    bool recurring = false;
    int32_t fileMode = 0;
    int32_t hostFileExchange = 0;
    int32_t exchangeProcessor = 0;  // the processor that takes the batch as a data file
    bool unattended = false;
    bool requestFileRun = false;
    bool noRetry = false;
    int32_t endOfRun = 0;
    int32_t pass = 0;
    bool dateCut = false;
    std::string cutoff;  // YYYYMMDD
    // The length the file of the records kept for the next run had before
    // this run first wrote to it (kCutFileNotYet, kCutFileAbsent or
    // kCutFileOther when it was no regular file).
    int64_t cutFileFrom = kCutFileNotYet;
    std::string startCode;
    int32_t savedOffline = 0;
    bool receipt = false;
    int32_t recordsRead = 0;
    bool received = false;
    std::string status;
    std::string retransmitMarker;
    int32_t routed = 0;  // RouteBatchRecord's done flag
    int32_t sentCount = 0;

    // Files.
    int32_t batchFile = 0;
    int32_t workFileNo = 0;
    std::string inbound;
    std::string outbound;
    std::string workFile;
    std::string backup;
    std::string batchName;
    std::string rejectName;  // the reject file the next retransmit reads
    bool tableFile = false;
    bool tableHeaderRead = false;
    int32_t tableColumns = 0;
    int32_t tableRecordLength = 0;
    int32_t tableRecordCount = 0;
    int32_t tableRecordsTaken = 0;
    std::array<int32_t, kTableColumnsKept + 1> widths{};
    int64_t tableDataStart = 0;
    // Where the record in hand begins and where reading goes on after it.
    int64_t recordStart = -1;
    int64_t recordEnd = 0;
    int64_t recordLength = 0;  // the record's line, its line end aside
    // The open records of the journal that name a record of a batch the run
    // reads (by the file's name and where the line begins; "U" and the
    // reference for one shown to the clerk as of unknown outcome, "O" and
    // the reference for one not decided yet), read once a run; and the
    // records the run passed by for them, for its answer.
    bool clerkRecordsRead = false;
    std::map<std::pair<std::string, int64_t>, std::string> clerkRecords;
    std::vector<std::string> leftToClerk;
    // Records that the resume check found sent; the next one is named in
    // the log, since it may have reached the host before an interruption.
    int32_t resumedAfter = 0;

    void reset() { *this = TransmitRun(); }
};

// The record in the slots (code in slot 31, fields from slot 425): decides
// whether it is sent, answered at once or skipped (Part of the run's state:
// end of run, file mode, sent count and the request code may change).
// result: a TransmitDecision; step: the steps to push for DecisionPushStep;
// message: the answer's message number for DecisionAnswer.
void DecideTransmitRecord(TransmitRun& run, int32_t& result, std::string& step, int32_t& message);

// The copy of the recurring-payment schedule that a recurring run writes:
// 0 open (flag: 0 read, 1 output, 2 append), 1 the due test of the line in
// the slots, turning a due line into a sale (flag: the due result, left
// when not due), 2 the line written back (flag: the approval state), 3 close
// (flag non-zero: the copy replaces the schedule), 4 skip one line (flag 0
// at the end of the copy).
void RecurringScheduleFile(int32_t& operation, int32_t& flag);

// The schedule's name: batch base + "Y." + message 544.
std::string RecurringScheduleName();

// A record as a key of the resume check: the code and fields 0 to 4 joined,
// with card-verification values masked and tracks cut as the work file keeps
// them.
std::string TransmitRecordKey();

// The current record (code and fields 0 to 20) as one line without its line
// end, with its verification values shown as "****" and its tracks reduced.
std::string KeptRecordText();

// The current record with its verification values shown as "****" and its
// tracks reduced to account, name, expiry and service code: the form in
// which the files that outlive a run (work file, reject files, the backup)
// keep it. Written as a record of numbered file n.
void WriteKeptRecord(int32_t n);
// Appends the current record in its kept form to the named file. False,
// with a log line and (where result is given) the door's answer, when the
// file did not take it; the caller decides what becomes of the record.
bool AppendKeptRecord(const std::string& name, batchfile::Result* result = nullptr);
// Rewrites a transmitted batch in its kept form (used before it becomes the
// backup); false when it could not be rewritten.
bool RewriteBatchKept(const std::string& name);

// Program "T".
void BatchTransmitProgram();

// Program "X".
void FileTransferProgram();

}  // namespace nvx

// The core names the programs of the loop LoopProgram too; the record loop's
// entry keeps its name in a namespace of its own.
namespace nvx::record_loop {

// Program "I".
void LoopProgram();

}  // namespace nvx::record_loop
