// The journal's part of the host exchange of one transaction: the record of
// its message written and flushed before the message leaves (nothing leaves
// when it cannot be written), the approval added as it comes with the batch
// record it becomes, and the record finished once the batch holds the
// result or the host's last answer holds no money. A message whose record
// is still open when the exchange ends is left to the recovery
// (journal_recovery.cpp): reversed after a pause, left to the module's own
// reversal copy, or shown to the clerk when the module has no reversal.
#include <utility>

#include "batch/batch_rewrite.h"
#include "comms/comms.h"
#include "comms/host_exchange_state.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/clock.h"
#include "txn/batch_line.h"
#include "txn/counter_file.h"
#include "txn/transaction_program.h"

namespace nvx {

namespace {

// The request body under which every module that reverses from the journal
// builds its reversal message.
constexpr const char* kJournalReversalBody = "040000";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string DigitsOf(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (IsDigit(c)) out += c;
    return out;
}

// The account and expiry (YYMM) a reversal of the message needs: from the
// track when the card was swiped, else from the keyed fields. Nothing else
// of the card is kept.
void CardOfMessage(std::string& account, std::string& expiry) {
    account.clear();
    expiry.clear();
    const std::string track = ProcFetch(Track2Text);
    if (ProcFetchNum(CardParseResult) != 0 && !track.empty()) {
        size_t sep = track.find('=');
        if (sep == std::string::npos) sep = track.find('D');
        account = DigitsOf(track.substr(0, sep));
        if (sep != std::string::npos) expiry = DigitsOf(track.substr(sep + 1, 4));
        return;
    }
    const int32_t accountField = ProcFetchNum(AccountField);
    const int32_t expiryField = ProcFetchNum(ExpiryField);
    if (accountField >= 0 && accountField < kRequestFieldCount)
        account = DigitsOf(GetField(accountField));
    if (expiryField >= 0 && expiryField < kRequestFieldCount)
        expiry = DigitsOf(LeftText(GetField(expiryField), 4));
}

// The letter of the transaction's merchant, as the exchange's preparation
// takes it.
std::string LetterOf(const ExchangeState& x) {
    std::string letter = MidText(ProcFetch(MerchantLetters), x.merchant + 1, 1);
    if (letter.empty() || letter == " ") letter = "C";
    return letter;
}

// Whether the message about to leave is one of a transaction that may hold
// a cardholder's money at the host: live, no settlement's, no download, and
// with an amount. A message that joins a connection answering several at
// once is one like any other; its record waits with its request in the
// saved-request ring (ring_journal.cpp). The ring's own sends are not: a
// request it sends again goes under the record it has, and its call for
// the replies of the line carries no transaction.
bool JournalKeeps(const ExchangeState& x) {
    if (x.finishingJournal || x.settleFlag != 0 || ProcFetchNum(SettleFlag) != 0) return false;
    if (ProcFetchNum(OperatingMode) != 0 || x.requestCode == "GD") return false;
    if (x.option == 'T' || x.option == 'R') return false;
    return AmountSign(ProcFetch(TxnAmount)) != 0 || AmountSign(ProcFetch(TxnAmount2)) != 0 ||
           AmountSign(ProcFetch(CashbackAmount)) != 0;
}

int64_t Now() { return platform::GetClock().WallSeconds(); }

// The stored record a transmit run is sending, while its turn lasts.
struct StoredRecord {
    std::string file;
    std::string fileId;
    int64_t at = -1;
    int64_t length = 0;
    std::string code;
};
StoredRecord& RunsRecord() {
    static StoredRecord record;
    return record;
}
void ForgetRunsRecord() { RunsRecord() = StoredRecord(); }
NVX_REGISTER_RESET(ForgetRunsRecord);

void Forget(ExchangeState& x) {
    x.carried.clear();
    x.carriedOffered.clear();
    journal::Release(x.journalId);
    x.journalId.clear();
    x.journalKey.clear();
    x.journalEntry = journal::Entry();
    x.journalReversalLast = false;
    x.ownReversal = false;
}

// Whether the message about to leave under the record is the transaction's
// reversal, or its repeat: the module's own once it said it reverses the
// message itself, else the journal's by its body (a void's own message
// reverses the sale it takes, and is no reversal of its own).
bool IsReversalOfRecord(const journal::Entry& e, const ExchangeState& x, const std::string& body) {
    if (x.ownReversal) return true;
    if (e.road != journal::Road::Message || x.type == TxnKind::VoidOrForce) return false;
    return body == e.reversalBody || (!e.repeatBody.empty() && body == e.repeatBody);
}

// The transaction's reversal went last and the host did not take it back
// (no answer it judged so, or none at all): its record stays open.
bool ReversalStands(const ExchangeState& x) {
    return x.journalReversalLast && x.reversalAnswer != journal::ReversalAnswer::Taken &&
           x.reversalAnswer != journal::ReversalAnswer::OriginalUnknown;
}

// The transaction's reversal about to leave the first time: the record
// notes that every later try is its repeat. False, with why, when the note
// did not reach the disk: the reversal must not leave, so that no second
// original goes under the trace number.
bool NoteReversalLeaving(ExchangeState& x, std::string& why) {
    journal::Entry& e = x.journalEntry;
    const std::string body = ProcFetch(MessageBody);
    x.journalReversalLast = IsReversalOfRecord(e, x, body);
    // A module's own reversal is its own message, repeated as the module
    // repeats it: the journal's repeat is of its own reversal only.
    if (!x.journalReversalLast || x.ownReversal || !e.repeatBody.empty()) return true;
    const std::string repeat = JournalRepeatBody(body);
    if (!journal::RecordRepeat(e.id, repeat, why)) return false;
    e.repeatBody = repeat;
    return true;
}

// How the message is undone: by the module's own copy when the module said
// it keeps one of it, else by the journal's reversal when the module
// reverses from the journal, else by the clerk.
void DecideRoad(journal::Entry& e, bool keptByModule) {
    e.reversalBody.clear();
    if (keptByModule) {
        e.road = journal::Road::ModuleFile;
    } else if (LinkTraitsOf(e.processor).ReversesFromJournal) {
        e.road = journal::Road::Message;
        e.reversalBody = kJournalReversalBody;
    } else {
        e.road = journal::Road::Clerk;
    }
}

}  // namespace

bool JournalMessage(ExchangeState& x, std::string& why) {
    // A module's word for this message only.
    const bool keptByModule = journal::TakeReversalKeptByModule();
    const bool afterKeptCopy = std::exchange(x.keptCopyTakenBack, false);
    // What the transaction's first message carried stays what every later
    // one of the transaction carries, journaled or not.
    const std::string offered = std::exchange(x.carriedOffered, std::string());
    if (x.carried.empty()) x.carried = offered;
    if (!JournalKeeps(x)) return true;
    journal::Entry e = x.journalEntry;
    const std::string trace = ProcFetch(TraceNumber);
    if (!x.journalId.empty()) {
        // The transaction's message again: its repeat or its reversal is
        // undone as the message is, under its record. Only a message that
        // now goes under another trace number or amount replaces it, and
        // the request that waited behind a kept copy's reversal, which went
        // under the exchange's trace number and the request's amount.
        if (!afterKeptCopy && e.trace == trace && e.amount == ProcFetch(TxnAmount) &&
            e.amount2 == ProcFetch(TxnAmount2) && e.cashback == ProcFetch(CashbackAmount))
            return NoteReversalLeaving(x, why);
        // That request took over a record of the copy's road: it is left to
        // a copy only when the module kept one of it. A void left to the
        // copy its reversal's answer dropped was shown to the clerk as of
        // unknown outcome instead of being sent again.
        if (afterKeptCopy) DecideRoad(e, keptByModule);
    } else {
        e = journal::Entry();
        e.id = journal::NewId();
        // The record key the batch record will carry (the one the request
        // took before its message was built), so that the record names it:
        // the key in hand stays the last record's.
        const std::string last = ProcFetch(RecordKey);
        const bool keyed = NewRecordKey();
        e.key = ProcFetch(RecordKey);
        ProcStore(last, RecordKey);
        if (!keyed) {
            why = ProcFetch(FileErrorText);
            return false;
        }
        e.letter = LetterOf(x);
        e.merchant = x.merchant;
        e.processor = ProcFetchNum(ProcessorCode);
        // The batch by the name the working directory gives it, never its
        // full path: a directory moved or restored elsewhere keeps its
        // records' batches, and the recovery reads and writes no other.
        e.batch = x.batchFile;
        e.byRun = RecordRepeatedByRun();
        // A transmit run's record: the recovery that decides the message
        // marks it sent, so that the run never sends it again.
        if (const StoredRecord& r = RunsRecord(); !r.file.empty() && r.at >= 0) {
            e.sourceFile = r.file;
            e.sourceAt = r.at;
            e.sourceLength = r.length;
            e.sourceCode = r.code;
            e.sourceFileId = r.fileId;
        }
        DecideRoad(e, keptByModule);
        // Claimed before it is written: no other program finishes a
        // message that is still in flight here.
        if (!journal::Claim(e.id)) {
            why = journal::kJournalName + std::string(" claim failed");
            return false;
        }
    }
    e.sent = Now();
    e.code = x.requestCode;
    e.txnType = x.type;
    e.body = ProcFetch(MessageBody);
    e.trace = trace;
    e.amount = ProcFetch(TxnAmount);
    e.cashback = ProcFetch(CashbackAmount);
    e.amount2 = ProcFetch(TxnAmount2);
    std::string account, expiry;
    CardOfMessage(account, expiry);
    e.card = journal::CardReference(account, expiry, e.key);
    if (e.carried.empty()) e.carried = journal::ScrambledCarried(x.carried, e.key);
    // A void takes its sale, a completion its pre-authorization, once the
    // host approved it: what it changes goes with its message.
    e.changes.clear();
    if (x.type == TxnKind::VoidOrForce || x.type == TxnKind::Completion)
        e.changes = RememberedChangeList();
    for (auto& [batch, change] : e.changes)
        if (batch == BatchDataPath(x.batchFile)) batch = x.batchFile;
    // The pre-authorization its increment closed goes back open, raised, if
    // the completion is undone.
    if (x.type == TxnKind::Completion)
        e.changes.insert(e.changes.end(), x.raisedPreAuthorization.begin(),
                         x.raisedPreAuthorization.end());
    // A message under another trace number or amount has had no reversal
    // yet (its S line replaces the record, repeat and all).
    e.repeatBody.clear();
    if (!journal::Record(e, why)) {
        if (x.journalId.empty()) journal::Release(e.id);
        return false;
    }
    x.journalId = e.id;
    x.journalKey = e.key;
    x.journalEntry = e;
    x.journalReversalLast = false;
    x.ownReversal = false;
    return true;
}

void TakeRecordKey(ExchangeState& x) {
    // The declined record of a transaction whose reversal stands takes a key
    // of its own: found under the record's key, it would read as the result
    // stored and the reversal would never be repeated.
    if (x.journalKey.empty() || ReversalStands(x)) {
        NewRecordKey();
        return;
    }
    ProcStore(x.journalKey, RecordKey);
    // One record takes the key: a later record of the exchange takes its own.
    x.journalKey.clear();
}

void JournalApproval(ExchangeState& x, const std::string& record) {
    if (x.journalId.empty() || record.empty()) return;
    journal::RecordApproval(x.journalId, record);
}

void JournalStored(ExchangeState& x) {
    if (x.journalId.empty()) {
        x.carried.clear();
        return;
    }
    // An answer to the transaction's reversal finishes the record only when
    // the host took the reversal back (or holds no such message); any other
    // (a malfunction, a refusal) leaves it to the recovery, which repeats it.
    if (ReversalStands(x)) {
        WriteLog("Journal: reversal answered, not taken back: " + x.journalId);
        JournalExchangeEnded(x);
        return;
    }
    if (x.journalReversalLast && x.reversalAnswer == journal::ReversalAnswer::OriginalUnknown)
        WriteLog("Journal: reversal answered that the host holds no message of trace " +
                 x.journalEntry.trace + ", nothing to take back: " + x.journalId);
    journal::Clear(x.journalId);
    Forget(x);
}

void JournalNotStored(ExchangeState& x) {
    if (x.journalId.empty()) return;
    if (!journal::RecordNotStored(x.journalId))
        WriteLog("Journal: approval not stored, and not recorded so: " + x.journalId);
    x.journalEntry.state = journal::State::NotStored;
}

void JournalExchangeEnded(ExchangeState& x) {
    x.keptCopyTakenBack = false;
    if (x.journalId.empty()) {
        x.carried.clear();
        x.carriedOffered.clear();
        x.journalReversalLast = false;
        x.ownReversal = false;
        return;
    }
    // The module's own reversal asked for and not sent yet goes ahead of the
    // module's next request: its answer there decides the record.
    if (x.ownReversal && x.journalReversalLast && x.reversalAnswer == journal::ReversalAnswer::None)
        x.ownReversalRecord = x.journalId;
    if (!LeaveToModuleOrClerk(x.journalEntry)) RecordTried(x.journalEntry);
    Forget(x);
}

void JournalOwnReversalAnswered(ExchangeState& x) {
    if (x.ownReversalRecord.empty()) return;
    const std::string id = x.ownReversalRecord;
    if (x.reversalAnswer != journal::ReversalAnswer::Taken &&
        x.reversalAnswer != journal::ReversalAnswer::OriginalUnknown) {
        WriteLog("Journal: the module's reversal answered, not taken back: " + id);
        return;
    }
    x.ownReversalRecord.clear();
    // Left open as of unknown outcome when its exchange ended, the record
    // is finished as the clerk's acknowledgement finishes it: under its
    // claim, read again.
    WriteLog("Journal: reversal acknowledged: " + id);
    if (!journal::AcknowledgeUnknownOutcome(id))
        WriteLog("Journal: the reversed record is no longer open here: " + id);
}

namespace journal {

void MessageCarries(const std::string& values) { Exchange().carriedOffered = values; }

void OwnReversalOfMessage() {
    ExchangeState& x = Exchange();
    // Nothing of the host's has answered the reversal yet: until the module
    // judges an answer, the reversal stands.
    x.ownReversal = true;
    x.journalReversalLast = true;
    x.reversalAnswer = ReversalAnswer::None;
}

std::string CarriedByFirstMessage() { return Exchange().carried; }

void MessageOfStoredRecord(const std::string& file, const std::string& fileId, int64_t offset,
                           int64_t length, const std::string& code) {
    RunsRecord() = StoredRecord{file, fileId, offset, length, code};
}

void StoredRecordSent() { ForgetRunsRecord(); }

bool SendingRecordsMessage() { return Exchange().finishingJournal; }

void KeptCopyTakenBack() { Exchange().keptCopyTakenBack = true; }

}  // namespace journal

}  // namespace nvx
