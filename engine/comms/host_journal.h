// The journal of the messages a transaction has standing at its host.
//
// Before an authorization, financial or reversal message of a transaction
// leaves, a record of it stands flushed in NORVALEX.JNL in the working
// directory: the letter, the processor and merchant, the request code, the
// module's message body, the trace number, the amounts, the record key its
// batch record will carry, the account and expiry scrambled as a stored
// batch record keeps them (no track, no verification value, no PIN block),
// the open batch and how the module undoes a message that may have reached
// its host. The host's answer is added as it arrives (an approval with the
// batch record it must become), and the record is cleared once the batch
// holds the result or the reversal is acknowledged. Whatever a killed till,
// a power cut or a silent host left in it is finished later, by any program
// on the directory (journal_recovery.cpp).
//
// Every program on the working directory shares the file: each change is
// made under its lock (NORVALEX.JNL.LCK, the door's bounded wait), and a
// record whose message is in flight, or which a program is finishing, is
// claimed by that program (a lock on a byte of the lock file of its own),
// so that no other program finishes it too. A claim ends with the program.
// The journal and its lock file are used only while each is a regular file
// of the engine's user, open to no one else, under one name: a file anyone
// else could have written or linked would have the engine store or send
// what it says. Records name their batch relative to the working directory.
// The contract as a whole is in JOURNAL.md beside this file.
//
// What other subsystems may call: the modules that keep their own reversal
// copy say so for the message about to leave (`ReversalKeptByModule`), and
// the utility request that lists and acknowledges approvals of unknown
// outcome reads and clears them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batchfile/batch_door.h"

namespace nvx::journal {

inline constexpr const char* kJournalName = "NORVALEX.JNL";

// How a message that may have reached the host is undone.
enum class Road : char {
    Message = 'M',     // the module's reversal, rebuilt from the record
    ModuleFile = 'F',  // the module's own reversal copy undoes it
    Clerk = 'K',       // the module has no reversal: the clerk is shown it
};

// What is known of the message's answer.
enum class State : char {
    Sent = 'S',       // it left (or was about to); no answer kept
    Approved = 'A',   // approved; the batch record it must become is kept
    NotStored = 'N',  // approved, not stored, the clerk told so: reversed
    Unknown = 'U',    // of unknown outcome, shown until acknowledged
};

struct Entry {
    std::string id;
    State state = State::Sent;
    int64_t sent = 0;  // wall-clock seconds when its message left
    std::string letter;
    int32_t processor = 0;
    int32_t merchant = 0;
    std::string code;  // the request code
    int32_t txnType = 0;
    std::string body;  // the module's message body (its message type)
    std::string trace;
    std::string amount;
    std::string cashback;
    std::string amount2;
    std::string key;    // the record key of its batch record
    std::string card;   // account "=" expiry, scrambled
    std::string batch;  // the open batch, named relative to the working directory
    Road road = Road::Clerk;
    std::string reversalBody;  // Road::Message: the body of the reversal
    // The message of a file-driven run's record, whose line keeps its trace
    // number: a run killed before its answer was stored sends the record
    // again as the repeat of its message, and the recovery leaves it to it.
    bool byRun = false;
    std::string record;  // State::Approved: the batch record, its lines
    // A void's changes of stored records (the sale it takes), with the name
    // of each one's batch: made once the host approved the void.
    std::vector<std::pair<std::string, batchfile::RecordChange>> changes;
    int32_t tries = 0;      // reversals tried and not acknowledged
    int64_t notBefore = 0;  // no further try before (wall-clock seconds)
    // Road::Message: the message that finishes the record (its reversal; a
    // void's own message) may have reached the host already, and goes from
    // now on as this body, the module's repeat of it. Empty: not yet.
    std::string repeatBody;
    // What the record's first message carried from its transaction beyond
    // the values above (a void's reference to the sale it takes, values the
    // request's form gave), as the module gave it, scrambled under the key
    // as a stored record keeps card data: every later message of the record
    // (its repeat, its reversal, in its exchange or from the recovery)
    // carries them as the first did. Empty in records written before.
    std::string carried;
    // The stored record a batch transmit run sent the message for: its file
    // (named relative to the working directory), where its line begins,
    // the line's length and its request code. The recovery that stores the
    // message's approval, finds its result stored or shows it to the clerk
    // marks that record sent, so that no run sends it again. Empty in
    // records of other messages and in records written before.
    std::string sourceFile;
    int64_t sourceAt = -1;
    int64_t sourceLength = 0;
    std::string sourceCode;
    std::string sourceFileId;  // the file's device and inode ("<dev>:<ino>")
    // That record is marked sent (an M line): it is never marked again, so
    // that a record written later in its place is never taken for it.
    bool sourceMarked = false;
};

// The journal's path in the data directory.
std::string JournalPath();

// A new record id, unique among the programs on the directory: random,
// the program's process number (its low 16 bits; `process` names it for a
// test that must choose one) and the program's count.
std::string NewId();
std::string NewId(unsigned process);

// The scrambled card reference of an account and its expiry (YYMM), under
// the record key, and the two taken back from one.
std::string CardReference(const std::string& account, const std::string& expiry,
                          const std::string& key);
void ReadCardReference(const Entry& e, std::string& account, std::string& expiry);

// Writes the record of a message (a record of the same id is replaced, its
// state back to Sent) and flushes it. False when it did not reach the disk:
// why names the file and the system's reason.
bool Record(const Entry& e, std::string& why);
// The approval of the record's message and the batch record it must
// become; written, not flushed: the batch's own flush follows at once, and
// a record whose approval a power cut lost is reversed.
bool RecordApproval(const std::string& id, const std::string& record);
// The approval could not be stored and the clerk is told so: the record is
// reversed, never stored. Flushed; when no line can be added (a full disk),
// the approval's line is turned into this one where it stands.
bool RecordNotStored(const std::string& id);
// A reversal tried and not acknowledged: the tries so far and the time
// before which the next does not begin.
bool RecordTry(const std::string& id, int32_t tries, int64_t notBefore);
// The message that finishes the record is about to leave: every later try
// goes as its repeat, the body given. Flushed; false when it did not reach
// the disk (the message must not leave then).
bool RecordRepeat(const std::string& id, const std::string& repeatBody, std::string& why);
// A file-driven run sends the record of its letter whose message went
// under the trace number again, as its repeat: the run's records of that
// message are finished (the repeat stands in a record of its own).
void TakenOverByRun(const std::string& letter, const std::string& trace);
// The record of a module without a reversal, shown until acknowledged.
bool RecordUnknown(const std::string& id);
// The stored record the record's message went for is marked sent (or found
// gone): it is not marked again. Flushed.
bool RecordSourceMarked(const std::string& id);
// The record is finished. A journal left with no open record is emptied.
bool Clear(const std::string& id);

// The open records, oldest first. False when the journal cannot be read
// (its lock not had, or a file that is not the engine's own): why names the
// file and the reason, and nothing may be taken for "no record open".
bool ReadOpenRecords(std::vector<Entry>& open, std::string& why);
// The same for callers that only list them: none when it cannot be read.
std::vector<Entry> OpenRecords();
std::optional<Entry> OpenRecord(const std::string& id);

// Claims: true when this program holds the record's claim (it may take a
// claim it holds already); false when another program holds it.
bool Claim(const std::string& id);
void Release(const std::string& id);
// Every claim of this program let go (the journal file closed).
void ReleaseAll();

// The pause after the given number of unacknowledged tries (seconds):
// growing, and never longer than kLongestPause.
inline constexpr int64_t kFirstPause = 30;
inline constexpr int64_t kLongestPause = 600;
int64_t PauseAfter(int32_t tries);

// The approvals of unknown outcome (of modules without a reversal) the
// clerk is shown, each as "APPROVAL OF UNKNOWN OUTCOME", its amount, when
// it went, the card's last four digits and its reference (the record id).
std::vector<std::string> UnknownOutcomes();
// Someone acknowledged the approval of unknown outcome of the reference:
// it is shown no more. False when no such approval stands (or another
// program is finishing it).
bool AcknowledgeUnknownOutcome(const std::string& reference);

// The module about to send its message keeps a copy of it in a reversal
// file of its own, which it reverses before its next request: the journal
// leaves the reversal of that message to it. Taken when the exchange
// records the message; one left from an earlier request is dropped as a
// new request's exchange begins.
void ReversalKeptByModule();
bool TakeReversalKeptByModule();
// The module's kept copy, whose reversal went under the exchange's record
// ahead of the request that waited behind it, was taken back by the host:
// the request's message, which goes next under that record, is no repeat
// of the copy's reversal but a message of its own, undone its own way.
void KeptCopyTakenBack();

// The values a transaction's message carries from the transaction beyond
// what its record keeps, as the module that built it gives them (one text
// of its own making): the exchange keeps those of the transaction's first
// message, and every later message of it (its repeat, its reversal, the
// transaction again under a new trace number, in its exchange or from the
// journal's recovery) is built with them, never from slots that an answer
// or a restart changed meanwhile. MessageCarries: the module, building the
// transaction's message. CarriedByFirstMessage: the module, building any
// later one (empty when no message of the transaction went before).
void MessageCarries(const std::string& values);
std::string CarriedByFirstMessage();
// The plain text of a record's carried values, and the record's form of
// plain values under its key.
std::string CarriedValues(const Entry& e);
std::string ScrambledCarried(const std::string& values, const std::string& key);

// What the host said to a reversal (or its repeat), as the module that
// reads its answer judges it: taken back, of a message the host does not
// know (nothing to take back), or anything else (a refusal, a malfunction:
// the reversal stands and is repeated). A module that reverses tells it
// while it reads the answer; a reversal no module judged is not taken.
enum class ReversalAnswer : char { None, Taken, OriginalUnknown, NotTaken };
void ReversalAnswered(ReversalAnswer answer);

// The module undoes the transaction's message by a reversal of its own
// making (sent next in the exchange, or ahead of its next request) rather
// than by the journal's: from now on the transaction's last message counts
// as that reversal, and its record is finished only once the module's
// verdict on the reversal's answer (ReversalAnswered) says the host took
// it back; a refusal, an answer it cannot read or none leaves the record
// open to the journal's road for it.
void OwnReversalOfMessage();

// A batch transmit run is about to send the stored record whose line begins
// at offset in file (named as the system names it, relative to the working
// directory; fileId its device and inode), the line's length and its code
// given: the record of the message that goes for it names it.
// StoredRecordSent: the record's turn is over (its answer stored, or it was
// not sent); no later message names it.
void MessageOfStoredRecord(const std::string& file, const std::string& fileId, int64_t offset,
                           int64_t length, const std::string& code);
void StoredRecordSent();

// Whether the exchange sends the message of a record the journal holds
// (the recovery's repeat or reversal of it), not a request of its own: a
// module sends no kept copy's reversal in its place, which would leave the
// record's own message unsent, the copy named by the record's trace number
// and the module's word on the copy to the program's next message.
bool SendingRecordsMessage();

}  // namespace nvx::journal
