// Finishing what the journal holds: at every start, and before every new
// message of a letter (its records whose pause is over), oldest first.
//
// - An approval received and not stored (and not told the clerk so) is
//   stored through the batch's door; a batch that cannot take it has the
//   approval reversed. A record whose key a batch or an archive of its
//   letter holds already is only finished.
// - A message never answered, and an approval the clerk was told was not
//   stored, is reversed: by the module's reversal rebuilt from the record and
//   repeated under the module's rules, until the host answers it, across
//   restarts, with a growing pause between the tries; by the module's own
//   reversal copy where it keeps one; or, for a module without a reversal,
//   shown to the clerk (amount, time, last four digits) until acknowledged.
// - Each record is finished by one program: it is claimed first, read again
//   under its claim, and passed over while another program holds it.
#include <ctime>
#include <filesystem>
#include <set>

#include "batch/batch_rewrite.h"
#include "batchfile/batch_door.h"
#include "comms/comms.h"
#include "comms/host_exchange_state.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/program_entries.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/clock.h"
#include "txn/batch_line.h"

namespace nvx {

namespace {

// At most so many records are finished in one go, however many stand.
constexpr int kMostPerRound = 16;
// The exchange's own steps between a message and its follow-ups: a bound
// on the programs one reversal may queue.
constexpr int kMostPrograms = 64;
inline constexpr const char* kUnknownText = "APPROVAL OF UNKNOWN OUTCOME ";

int64_t Now() { return platform::GetClock().WallSeconds(); }

// The local date and time of wall-clock seconds, "YYYY-MM-DD HH:MM".
std::string DateTimeOfSeconds(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return UpperText(a) == UpperText(b);
}

// Whether a batch of the record's letter holds its record: the open batch,
// its twin, or an archive a settlement or rollover made of it.
bool KeyStored(const journal::Entry& e) {
    if (e.key.empty() || e.batch.empty()) return false;
    std::string key = LeftText(e.key, 7);
    key.resize(7, ' ');
    const std::string mark = "<" + MessageText(MsgReceiptMarker) + ">" + key;
    const std::filesystem::path batch(e.batch);
    const std::string stem = batch.stem().string();
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(batch.parent_path(), ec)) {
        const std::string name = f.path().filename().string();
        const std::string ext = f.path().extension().string();
        if (!EqualNoCase(f.path().stem().string(), stem) || ext.size() != 4) continue;
        if (!std::isdigit(static_cast<unsigned char>(ext[1])) ||
            !std::isdigit(static_cast<unsigned char>(ext[2])) ||
            !std::isdigit(static_cast<unsigned char>(ext[3])))
            continue;
        const auto text = batchfile::ReadBatch(f.path().string());
        if (text && text->find(mark) != std::string::npos) return true;
    }
    return false;
}

// The approval the record keeps, stored through the batch's door.
batchfile::Result StoreApproval(const journal::Entry& e) {
    const batchfile::Result r = batchfile::Append(e.batch, e.record);
    if (r.closedCutLine) WriteLog("Cut line closed:" + e.batch);
    return r;
}

// The clerk's view of an approval of unknown outcome: amount, when, the
// card's last four digits, and the reference that acknowledges it.
std::string UnknownText(const journal::Entry& e) {
    std::string account, expiry;
    journal::ReadCardReference(e, account, expiry);
    const std::string last4 = account.size() >= 4 ? account.substr(account.size() - 4) : account;
    return kUnknownText + e.amount + " " + DateTimeOfSeconds(e.sent) + " ****" + last4 + " " + e.id;
}

void ShowUnknown(const journal::Entry& e) {
    const std::string text = UnknownText(e);
    WriteLog("Journal: " + text);
    ShowStatus(text, 0, 0, 0);
}

// The request slots of the record's transaction, as its reversal is built
// from them: merchant, processor, code, amounts, trace number, the account
// and expiry keyed, the module's reversal body.
void PutRecordInSlots(const journal::Entry& e) {
    for (int32_t n = 0; n < kRequestFieldCount; ++n) PutField(std::string(), n);
    std::string account, expiry;
    journal::ReadCardReference(e, account, expiry);
    PutField(e.code, 0);
    PutField(account, 1);
    PutField(expiry, 2);
    PutField(e.amount, 3);
    struct Number {
        int slot;
        int32_t value;
    };
    const Number numbers[] = {
        {MerchantIndex, e.merchant},
        {ProcessorCode, e.processor},
        {TxnType, e.txnType},
        {AccountField, 1},
        {ExpiryField, 2},
        {AmountField, 3},
        {Amount2Field, -1},
        {ApprovalCodeField, -1},
        {AvsPostalField, -1},
        {AvsStreetField, -1},
        {ExtraAmountField, -1},
        {DateRoleField, -1},
        {FirstCmField, -1},
        {FieldCount, 4},
        {CardParseResult, 0},
        {Track1Present, 0},
        {Track2Present, 0},
        {TrackExtraPresent, 0},
        {OfflineMode, 0},
        {LastOnLineFlag, 0},
        {SettleFlag, 0},
        {ResendState, 0},
        {ReverseStore, 0},
        {QueuedRequestCount, 0},
        {CaptureJoinFlag, 0},
        {IncrementalFlag, 0},
        {ReversalFlag, 0},
        {StartCountdown, 0},
        {AuthorizeOKStore, 0},
        {RequestSource, 2},
        {ConsoleMode, 0},
        {ProgramPhase, 1},
    };
    for (const Number& n : numbers) ProcStoreNum(n.value, n.slot);
    const std::pair<int, std::string> texts[] = {
        {RequestText, e.code},
        {SeqFileName, e.letter},
        {TxnAmount, e.amount},
        {CashbackAmount, e.cashback},
        {TxnAmount2, e.amount2},
        {TraceNumber, e.trace},
        {SequenceNumber, e.trace},
        {MessageBody, e.reversalBody},
        {Track1Text, ""},
        {Track2Text, ""},
        {TrackExtraText, ""},
        {CardholderName, ""},
        {CVV2Value, ""},
        {FieldTagCells, ""},
        {HostRecord, ""},
        {ResponseText, ""},
        {AnswerText, ""},
        {AnswerFlag, ""},
        {PGMS, ""},
    };
    for (const auto& [slot, text] : texts) ProcStore(text, slot);
}

// A message of the record's (the module's reversal, or a void again) sent
// and repeated under the module's rules, the request in hand given back
// whole afterwards; true when the host answered it, approved when it
// approved it.
bool SendRecordMessage(const journal::Entry& e, const std::string& body, bool& approved) {
    const std::vector<std::string> slots = SlotSnapshot();
    const ExchangeState kept = Exchange();
    PutRecordInSlots(e);
    ProcStore(body, MessageBody);
    const bool answered = ExchangeJournalMessage(approved);
    Exchange() = kept;
    RestoreSlots(slots);
    return answered;
}

bool ReverseByMessage(const journal::Entry& e) {
    WriteLog("Journal: reversal of trace " + e.trace + " (" + e.id + ")");
    bool approved = false;
    return SendRecordMessage(e, e.reversalBody, approved);
}

// The changes of stored records a void or completion makes once approved
// (the sale a void takes, the pre-authorization a completion closes, the
// completion's own record its answer replaces), made where the records
// stand; those made already (before a kill, or by another void of the same
// sale) count as made, a record removed already among them. Locked or a file
// that cannot be written: not made yet. A record changed otherwise
// (settled) cannot take them.
batchfile::Result::Kind MakeRecordChanges(const journal::Entry& e) {
    for (const auto& [batch, change] : e.changes) {
        const batchfile::Result r = batchfile::ApplyRecordChanges(batch, {change});
        if (r.ok()) continue;
        if (r.kind != batchfile::Result::Moved) return r.kind;
        std::string made;
        const std::string now = batchfile::ReadBatch(batch).value_or(std::string());
        if (change.becomes.empty()
                ? !batchfile::ApplyRecordChangesTo(now, {{change.was, change.was}}, made).ok()
                : batchfile::ApplyRecordChangesTo(now, {{change.becomes, change.becomes}}, made)
                      .ok())
            continue;
        WriteLog("Journal: the record it changes changed meanwhile: " + r.why);
        return batchfile::Result::Moved;
    }
    return batchfile::Result::Done;
}

// The approval of a completion's increment: the host raised the
// pre-authorization ahead of the completion, which was never made (its
// program ended with the increment in hand). Stored on its own, the raise
// would stand beside a pre-authorization still open, and the completion the
// clerk makes again would raise it a second time: it is withdrawn instead
// (its record taken out where a batch holds it already) and reversed.
bool IsCompletionIncrement(const journal::Entry& e) {
    return e.txnType == TxnKind::Completion && e.record.rfind("\"C6\"", 0) == 0;
}

// A void the host approved, or may have: the batch is made to agree with
// the host. Approved: its changes made. Never answered: sent again, as its
// repeat, and its changes made once approved; refused: nothing to make.
// A record a void can no longer take is shown to the clerk.
void CompleteVoid(journal::Entry e, bool approved) {
    if (!approved) {
        WriteLog("Journal: void sent again, trace " + e.trace + " (" + e.id + ")");
        if (!SendRecordMessage(e, e.body, approved)) {
            RecordTried(e);
            return;
        }
        if (!approved) {
            WriteLog("Journal: void refused, its sale stands: " + e.id);
            journal::Clear(e.id);
            return;
        }
    }
    switch (MakeRecordChanges(e)) {
        case batchfile::Result::Done:
            WriteLog("Journal: void stored: " + e.id);
            journal::Clear(e.id);
            return;
        case batchfile::Result::Moved:
            journal::RecordUnknown(e.id);
            ShowUnknown(e);
            return;
        default:
            // A void approved and not stored yet is one approved and not
            // stored: its next try stores it.
            if (e.state != journal::State::Approved) journal::RecordNotStored(e.id);
            return;
    }
}

// Undoes a message that may have reached the host, by the module's road.
void Undo(const journal::Entry& e) {
    if (LeaveToModuleOrClerk(e)) return;
    if (ReverseByMessage(e)) {
        WriteLog("Journal: reversal acknowledged: " + e.id);
        journal::Clear(e.id);
        return;
    }
    RecordTried(e);
}

// Takes a completion's increment back: its record out of the batch where
// it was stored before the kill, its pre-authorization as it was, then the
// host's raise reversed.
void WithdrawIncrement(journal::Entry e) {
    if (KeyStored(e)) {
        const batchfile::Result r =
            batchfile::ApplyRecordChanges(e.batch, {{RecordLines(e.record), {}}});
        if (!r.ok() && r.kind != batchfile::Result::Moved) {
            WriteLog("Journal: increment not withdrawn yet: " + r.why);
            return;
        }
        if (!r.ok()) {
            // Settled with its batch meanwhile: it stands as the host holds it.
            WriteLog("Journal: increment settled already: " + e.id);
            journal::Clear(e.id);
            return;
        }
    }
    // The pre-authorization the increment's approval marked goes back to
    // what it was, so that the completion made again finds it open; one
    // found as it was is as it must be.
    for (const auto& [batch, change] : e.changes) {
        if (change.becomes.empty()) continue;
        const batchfile::Result r =
            batchfile::ApplyRecordChanges(batch, {{change.becomes, change.was}});
        if (!r.ok() && r.kind != batchfile::Result::Moved) {
            WriteLog("Journal: increment not withdrawn yet: " + r.why);
            return;
        }
    }
    WriteLog("Journal: increment of a completion never made withdrawn: " + e.id);
    journal::RecordNotStored(e.id);
    e.state = journal::State::NotStored;
    Undo(e);
}

void Finish(journal::Entry e) {
    if (e.state == journal::State::Approved && IsCompletionIncrement(e)) {
        WithdrawIncrement(e);
        return;
    }
    // A void is completed, never undone: the host's reversal of the sale
    // cannot be reversed.
    if (e.txnType == TxnKind::VoidOrForce && !e.changes.empty() &&
        e.state != journal::State::Unknown && e.road == journal::Road::Message) {
        if (e.state == journal::State::Approved && !KeyStored(e)) {
            const batchfile::Result r = StoreApproval(e);
            if (!r.ok()) {
                WriteLog("Journal: void's record not stored: " + r.why);
                return;
            }
        }
        if (e.state == journal::State::Sent && KeyStored(e)) {
            journal::Clear(e.id);
            return;
        }
        CompleteVoid(e, e.state != journal::State::Sent);
        return;
    }
    switch (e.state) {
        case journal::State::Approved: {
            if (KeyStored(e)) {
                WriteLog("Journal: approval stored already: " + e.id);
            } else {
                const batchfile::Result r = StoreApproval(e);
                if (!r.ok()) {
                    WriteLog("Journal: approval not stored: " + r.why);
                    // A batch another program holds now takes it later.
                    if (r.kind == batchfile::Result::Locked) return;
                    journal::RecordNotStored(e.id);
                    e.state = journal::State::NotStored;
                    Undo(e);
                    return;
                }
                WriteLog("Journal: approval stored in " + e.batch + ": " + e.id);
            }
            // A completion's approval closes its pre-authorization and
            // replaces the completion's own record; the changes made already
            // count as made, so a later try finishes what one left.
            if (!e.changes.empty()) {
                switch (MakeRecordChanges(e)) {
                    case batchfile::Result::Done:
                        break;
                    case batchfile::Result::Moved:
                        journal::RecordUnknown(e.id);
                        ShowUnknown(e);
                        return;
                    default:
                        return;
                }
            }
            journal::Clear(e.id);
            return;
        }
        case journal::State::Sent:
            if (KeyStored(e)) {
                WriteLog("Journal: result stored already: " + e.id);
                journal::Clear(e.id);
                return;
            }
            Undo(e);
            return;
        case journal::State::NotStored:
            Undo(e);
            return;
        case journal::State::Unknown:
            ShowUnknown(e);
            return;
    }
}

// Finishes the open records of the letter (every letter when empty) in
// turn, oldest first; before a message only those whose pause is over.
void FinishRecords(const std::string& letter, bool atStart) {
    if (ProcFetchNum(OperatingMode) != 0) return;
    std::set<std::string> done;
    for (int round = 0; round < kMostPerRound; ++round) {
        std::string id;
        for (const journal::Entry& e : journal::OpenRecords()) {
            if (done.count(e.id) != 0 || (!letter.empty() && e.letter != letter)) continue;
            // The run whose line keeps the message's trace number sends it
            // again itself.
            if (e.byRun) continue;
            if (!atStart && e.notBefore > Now()) continue;
            if (!journal::Claim(e.id)) continue;
            id = e.id;
            break;
        }
        if (id.empty()) return;
        done.insert(id);
        // Read again under the claim: the program that held it before may
        // have finished it.
        if (std::optional<journal::Entry> e = journal::OpenRecord(id)) Finish(*e);
        journal::Release(id);
    }
}

void FinishJournalAtStart() { FinishRecords(std::string(), true); }

const bool kFinishedAtStart [[maybe_unused]] = (RegisterStartEnd(&FinishJournalAtStart), true);

}  // namespace

void FinishJournalBeforeMessage(const std::string& letter) { FinishRecords(letter, false); }

std::string JournalKeepsLetterFromSettling(const std::string& letter) {
    if (ProcFetchNum(OperatingMode) != 0) return std::string();
    FinishRecords(letter, true);
    for (const journal::Entry& e : journal::OpenRecords()) {
        if (e.letter != letter || e.byRun) continue;
        // A message still to be reversed, or shown to the clerk, leaves
        // nothing the batch must take.
        const bool approval = e.state == journal::State::Approved;
        const bool void_ = e.txnType == TxnKind::VoidOrForce && !e.changes.empty() &&
                           e.road == journal::Road::Message && e.state != journal::State::Unknown;
        if (approval || void_)
            return std::string(journal::kJournalName) + " holds a result of letter " + letter +
                   " its batch does not hold yet (" + e.id + ")";
    }
    return std::string();
}

bool LeaveToModuleOrClerk(const journal::Entry& e) {
    switch (e.road) {
        case journal::Road::ModuleFile:
            // The module reverses its copy before its next request.
            WriteLog("Journal: reversal left to the module's copy: " + e.id);
            journal::Clear(e.id);
            return true;
        case journal::Road::Clerk:
            if (e.state != journal::State::Unknown) journal::RecordUnknown(e.id);
            ShowUnknown(e);
            return true;
        case journal::Road::Message:
            break;
    }
    return false;
}

void RecordTried(const journal::Entry& e) {
    const int32_t tries = e.tries + 1;
    WriteLog("Journal: not answered, try " + NumToText(tries) + ": " + e.id);
    journal::RecordTry(e.id, tries, Now() + journal::PauseAfter(tries));
}

namespace journal {

std::vector<std::string> UnknownOutcomes() {
    std::vector<std::string> out;
    for (const Entry& e : OpenRecords())
        if (e.state == State::Unknown) out.push_back(UnknownText(e));
    return out;
}

bool AcknowledgeUnknownOutcome(const std::string& reference) {
    if (reference.empty() || !Claim(reference)) return false;
    const std::optional<Entry> e = OpenRecord(reference);
    const bool shown = e && e->state == State::Unknown;
    if (shown) {
        WriteLog("Journal: approval of unknown outcome acknowledged: " + reference);
        Clear(reference);
    }
    Release(reference);
    return shown;
}

}  // namespace journal

bool ExchangeJournalMessage(bool& approved) {
    ExchangeState& x = Exchange();
    ProcStoreNum('J', ProgramOption);
    int32_t approval = 0, status = 0;
    HostExchange(approval, status);
    // The programs the exchange queues for the message and its follow-ups:
    // the send ("C") and the exchange's return ("A" with its option).
    for (int n = 0; n < kMostPrograms; ++n) {
        const std::string queue = ProcFetch(PGMS);
        const std::string program = LeftText(queue, 1);
        if (program != "C" && program != "A") break;
        ProcStoreNum(CharCodeAt(queue, 2), ProgramOption);
        ProcStore(MidTextFrom(queue, 3), PGMS);
        if (program == "C") {
            SendHostMessage();
        } else {
            HostExchange(approval, status);
        }
    }
    const bool acknowledged = x.journalAcknowledged;
    approved = x.journalApproved;
    x.finishingJournal = false;
    return acknowledged;
}

}  // namespace nvx
