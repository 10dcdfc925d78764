// The host exchange's own business: the values it keeps between the passes
// of the next-program loop that carry one transaction to the host and back,
// and the steps it moves through. The request side (preparation, message
// assembly, send decision) and the reply side (classification, approval,
// reversal, resend, batch record, download and the request queue) share them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "comms/host_journal.h"
#include "core/control_chars.h"

namespace nvx {

inline constexpr int32_t kHeaderOnlyStatus = 989898;
using ascii::kFs;

// Messages whose texts the exchange uses.
inline constexpr int32_t MsgNoSavedRequest = 5;
inline constexpr int32_t MsgLocalApproval = 35;
inline constexpr int32_t MsgAskRetry = 47;
inline constexpr int32_t MsgNoAnswerText = 104;
inline constexpr int32_t MsgDownloadBlock = 122;
inline constexpr int32_t MsgBatchFileError = 131;
inline constexpr int32_t MsgDownloadComplete = 132;
inline constexpr int32_t MsgInvalidRequest = 166;
inline constexpr int32_t MsgCardRefused = 172;
inline constexpr int32_t MsgBatchLocked = 187;
inline constexpr int32_t MsgTrackOneHosts = 356;
inline constexpr int32_t MsgOfflineProcessors = 358;
inline constexpr int32_t MsgLineItemFile = 529;
inline constexpr int32_t MsgShortStepExtension = 533;
inline constexpr int32_t MsgDownloadLabel = 597;

enum class XStep {
    Exit,
    Prepare,        // a new request: batch files, amounts, module preparation
    Summary,        // status text and the local answers
    Refuse,         // answered locally, refused
    Approve,        // answered locally, approved
    Ready,          // a response text is ready without the link
    CardData,       // card data and the field cursor
    Header,         // the header call of the field loop
    CallField,      // one operation-1 call
    NextField,      // the cursor moves on
    FormatField,    // a field's text formatted before its call
    Send,           // a newly assembled message goes out
    SendCleared,    // the send decision with the exit code in hand
    Return,         // back from the link
    Classify,       // the reply classified
    Resend,         // a saved message goes out first
    Reply,          // approval, reversal
    Result,         // `NextMessageBody`
    Batch,          // the batch record
    Short,          // no batch record
    End,            // end of the transaction
    Download,       // a download reply
    QueuedReplies,  // the replies of a queued connection
};

struct ExchangeState {
    int32_t approval = 0;
    std::string requestCode;
    int32_t option = 0;
    std::string nextProgram;
    int32_t queuedCount = 0;
    int32_t type = 0;
    int32_t industry = 0;
    int32_t linkMode = 0;
    int32_t merchant = 0;
    int32_t fieldCount = 0;
    int32_t amountField = -1;
    int32_t amount2Field = -1;
    int32_t settleFlag = 0;
    std::string batchFile;
    int32_t exitCode = 0;
    int32_t esc = 0;
    int32_t status = 0;
    int32_t fieldIndex = 0;
    int32_t fieldKind = 0;
    int32_t lastFieldWithText = 0;
    int32_t savedLine576 = 0;
    int32_t savedLine577 = 0;
    int32_t savedSettle = 0;
    std::string savedRecord;
    std::string savedBody;
    std::string resendBody;
    int32_t onlineRequired = 0;
    std::string amountPart1;
    std::string amountPart2;
    std::string preparedBody;
    std::string deferredResponse;
    int32_t downloadCounter = 0;
    std::string workText;
    std::string fieldTableText;
    std::string savedRequestText;
    int32_t renameFlag = 0;
    int32_t noBatch = 0;
    // The stored record that an increase or guarantee raised was given its
    // new total where it stands, so no second copy of it is appended.
    bool raisedInPlace = false;
    // A completion above its pre-authorization whose increment the host
    // approved: the increment's approval closed the pre-authorization, and
    // the completion's message that follows carries how to put it back open
    // at the raised total the host holds once the completion is reversed
    // (as a change from that record to the closed one).
    std::vector<std::pair<std::string, batchfile::RecordChange>> raisedPreAuthorization;
    int32_t tolerance = 0;
    // The answer in hand was made here (floor limit, a voice approval, the
    // module's own decision), not read from the line.
    bool approvedHere = false;
    // Refused because a settlement holds the letter or waits for it, or
    // another program keeps the batch's lock: the refusal leaves no record
    // in the batch being settled, nor waits for the lock a second time.
    bool letterLocked = false;
    // The sequence counter (slot 78 as it was) that the request's message
    // took its number from when it was built, empty when it took none, and
    // that number while the message has not gone out.
    std::string numberedCounter;
    std::string unsentNumber;
    // An answer the exchange made itself (a transaction the host approved
    // and the batch could not take, a batch whose lock file cannot be
    // opened): given at its end as it stands, whatever the messages that
    // followed, and read by no module as a reply of its host.
    std::string ownAnswer;
    // The request was refused because its trace counter gave no number.
    bool traceCounterRefused = false;
    // The trace number under which the request may have reached the host
    // already: its message goes as the repeat of that one.
    std::string repeatTrace;
    // The journal's record of the transaction's message at the host (its
    // id, empty when none stands) and the record key its batch record
    // takes, given before the message left.
    std::string journalId;
    std::string journalKey;
    journal::Entry journalEntry;
    // The exchange runs a message of a journal's record (a reversal rebuilt
    // from it): nothing is journaled or stored, and its end says whether an
    // answer of the host came for it.
    bool finishingJournal = false;
    // The exchange is the call for the replies a line that joins several
    // requests holds: the header alone, with no request of its own.
    bool callingForReplies = false;
    bool journalAnswered = false;
    bool journalAcknowledged = false;
    bool journalApproved = false;
    // What the module made of the host's answer to the last message, when
    // that message was a reversal (or its repeat); None for any other.
    journal::ReversalAnswer reversalAnswer = journal::ReversalAnswer::None;
    // The last message of the transaction that left was its reversal (or
    // the reversal's repeat): its record is finished only once the host
    // took it back.
    bool journalReversalLast = false;
    // The module reverses the transaction's message by a message of its own
    // (journal::OwnReversalOfMessage): that message, when it leaves, is the
    // reversal whose answer decides the record.
    bool ownReversal = false;
    // The record whose own reversal the module sends ahead of its next
    // request (asked for, not yet sent when its exchange ended): the answer
    // the module judges taken back finishes it.
    std::string ownReversalRecord;
    // The module's kept copy, reversed ahead of the request under the
    // exchange's record, was taken back (journal::KeptCopyTakenBack): the
    // request's own message, next under the record, replaces the copy's
    // reversal there, whatever its trace number and amount.
    bool keptCopyTakenBack = false;
    // What the module said the message it built last carries from the
    // transaction (journal::MessageCarries), and what the transaction's
    // first message carried: every later message of the transaction is
    // built with the latter.
    std::string carriedOffered;
    std::string carried;
    void reset() { *this = ExchangeState(); }
};

ExchangeState& Exchange();

// Whether the answer that the approval check judges is an approval the
// engine made itself rather than a reply from the line. A module that
// authorizes nothing on the line approves only these.
bool AnswerApprovedHere();

// The class of slot 27 computed again from in-value c (-1 or 0).
void ClassifyAgain(int32_t c);

// The message in slot 53 taken as one that went out and drew no answer: the
// module's reversal operation is asked as after a lost reply, and the step
// that follows (the module's repeat or reversal, or a message kept to go
// out before the next request).
XStep TakeAsUnanswered();

// The host download's work file (the letter's work copy name) belongs to
// one download at a time: it is begun anew with its first line under a
// claim that no other program's download takes while this one runs, and
// that ends with the download (or the program). False, with why, when
// another download holds it or the file cannot be written.
bool BeginDownloadWork(const std::string& workPath, const std::string& firstLine, std::string& why);
void EndDownloadWork();

// The journal's part of the exchange (exchange_journal.cpp).
// Before a transaction's message leaves: its record written and flushed
// (the first message of the transaction; a later one that carries another
// trace number or amount replaces it). False, with why, when the journal
// cannot take it: the message must not leave.
bool JournalMessage(ExchangeState& x, std::string& why);
// The record key of the batch record about to be written: the one given
// the message's journal record, else a new one.
void TakeRecordKey(ExchangeState& x);
// The approval in hand, and the record the batch is about to take for it.
void JournalApproval(ExchangeState& x, const std::string& record);
// The batch holds the result, or the host's last answer holds no money:
// the record is finished.
void JournalStored(ExchangeState& x);
// The approval could not be stored and the clerk is told so.
void JournalNotStored(ExchangeState& x);
// The exchange ended with its record still open: left to the recovery
// (after a pause), to the module's own reversal copy, or to the clerk.
void JournalExchangeEnded(ExchangeState& x);
// The module judged the answer to its own reversal, sent ahead of this
// request: taken back, the record the reversal undoes is finished.
void JournalOwnReversalAnswered(ExchangeState& x);
// Before the first message of a request of the letter: the journal's
// records of the letter whose pause is over are finished first.
void FinishJournalBeforeMessage(const std::string& letter);
// A record whose message may have reached the host, left to the module's
// own reversal copy (finished) or, of a module without a reversal, shown to
// the clerk as an approval of unknown outcome; false for a record the
// module's reversal undoes.
bool LeaveToModuleOrClerk(const journal::Entry& e);
// A completion about to be undone at its host: the stored records its
// approval changed (the pre-authorization it closes or raises) go back as
// they were before it, so that the pre-authorization the host holds again
// is open again in the batch; the completion's own capture record, which
// stands as money until its answer replaces it, is taken out with it (one
// a settlement or rollover took already makes the result Moved, nothing
// changed). pathOf gives the
// path of a batch a change names. Done when each is back or found as it
// was; Locked or Failed when a batch cannot be changed now (the completion
// must not be reversed yet); Moved when a record is neither as the
// completion left it nor as it was.
batchfile::Result PutBackCompletedRecords(
    const std::vector<std::pair<std::string, batchfile::RecordChange>>& changes,
    const std::function<std::string(const std::string&)>& pathOf);
// Whether the changes of a completion's record take a stored record (its
// pre-authorization) rather than only remove the completion's own record.
bool ChangesStoredRecords(
    const std::vector<std::pair<std::string, batchfile::RecordChange>>& changes);
// A try of the record's message that the host did not answer, or answered
// without taking it back: the next comes after a pause.
void RecordTried(const journal::Entry& e);
// The body of the module's repeat of a message of the modules that reverse
// from the journal ("040100" for the reversal "040000").
std::string JournalRepeatBody(const std::string& body);

// What became of a message of a journal's record.
struct JournalAnswer {
    bool answered = false;  // the host answered it, and the module asks for nothing more
    bool approved = false;  // that answer approved it
    journal::ReversalAnswer reversal = journal::ReversalAnswer::None;  // of a reversal
};
// Runs the message of a journal's record that the slots describe (its body
// in MessageBody) through the exchange: built by the module, sent and
// answered under the module's rules, nothing stored. One message: what the
// module would send after it (its repeat after no answer, network
// management) is left to the record's next try, which counts it unanswered.
JournalAnswer ExchangeJournalMessage();

// Steps of the request side.
XStep PrepareStep();
XStep SummaryStep();
XStep ReadyStep();
XStep CardDataStep();
XStep HeaderStep();
XStep CallFieldStep();
XStep NextFieldStep();
XStep FormatFieldStep();
XStep SendStep();
XStep SendClearedStep();

// Steps of the reply side.
XStep ReturnStep();
XStep ClassifyStep();
XStep ResendStep();
XStep ReplyStep();
XStep ResultStep();
XStep BatchStep();
XStep ShortStep();
XStep EndStep();
XStep DownloadStep();
XStep QueuedRepliesStep();

// The amounts and routing slots of a new request, and the number of its
// message. False when the message's counter gives no number (its answer in
// FileErrorText): the request is refused with nothing sent.
bool PrepareHostAmounts(int32_t& saved576, int32_t& saved577, int32_t& onlineRequired,
                        std::string& preparedBody, std::string& amountPart1,
                        std::string& amountPart2);

// The reply to a message is in: the value kept with the sequence counter
// (slot 78) becomes the reply, and the counter counts the message unless
// the message took its number from it when it was built. Returns the number
// counted, empty when none was.
std::string CountAnsweredMessage(const ExchangeState& x, const std::string& reply);

// A relative engine file name resolved against the data directory.
std::string DataFileName(const std::string& name);

}  // namespace nvx
