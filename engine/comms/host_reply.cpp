// The host exchange of one transaction, reply side: the reply classified,
// a retry offered, the approval decided, a reversal asked for when the link
// failed after the message went out, saved messages resent before anything
// else, the transaction written to the open batch exactly once, and the end
// of the transaction, possibly with a further program queued. Also the host
// download, block by block, and the replies of a queued connection.
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/batch_rewrite.h"
#include "batch/settlement.h"
#include "comms/comms.h"
#include "comms/host_exchange_state.h"
#include "comms/session.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/small_helpers.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "txn/batch_append.h"
#include "txn/batch_line.h"
#include "txn/counter_file.h"
#include "txn/entry_helpers.h"
#include "txn/saved_requests.h"

namespace nvx {

namespace {

// The reply kept as the second line of the sequence file: a host that echoes
// the request's card number (one echoes the first 15 characters of its
// first field) keeps only the last four digits of each echo there, whole or
// cut to 12 digits or more.
std::string ReplyToKeep(std::string reply) {
    constexpr size_t kShortestEcho = 12;
    const int32_t field = ProcFetchNum(AccountField);
    if (field < 0 || field >= kRequestFieldCount) return reply;
    std::string digits;
    for (const char c : GetField(field)) {
        if (c < '0' || c > '9') break;
        digits.push_back(c);
    }
    for (size_t n = digits.size(); n >= kShortestEcho; --n) {
        const std::string echo = digits.substr(0, n);
        for (size_t at = reply.find(echo); at != std::string::npos; at = reply.find(echo, at + n))
            reply.replace(at, n - 4, n - 4, '*');
    }
    return reply;
}

constexpr int32_t kQueueMode = 9;
constexpr int32_t kQueueAnsweredMode = 10;
constexpr int32_t kReplyProcessedMode = 7;
constexpr int32_t kReplyFailedMode = 6;
constexpr int32_t kTakeBackMode = 1;
constexpr int32_t kNoSettleHour = 99;
constexpr int32_t kAutoSettleDue = 99;
inline constexpr const char* kReEnterCard = " Re-enter Card";
inline constexpr const char* kDownloadEnd = "*END";
inline constexpr const char* kDownloadRecord = "DOWNLOAD";
inline constexpr const char* kNotStoredText = "APPROVED BUT NOT STORED IN BATCH ";

bool IsAdjustment(int32_t type) {
    return type == TxnKind::AmountChange || type == TxnKind::Completion;
}
bool IsVoidOrAdjustment(int32_t type) { return type == TxnKind::VoidOrForce || IsAdjustment(type); }

void SetFirstLetter(std::string& status, const std::string& letter) {
    status = status.empty() ? letter : letter + MidTextFrom(status, 2);
}

// The field that the tag list "Apv" names, or -1.
int32_t ApprovalCodeFieldOfTags() {
    std::string apv = "Apv";
    const int32_t f = FindTagValue(apv);
    return f >= 0 ? f : -1;
}

// Appends the current request to the batch; false when the line did not
// reach the file.
bool AppendToBatch(const std::string& name) {
    ProcStore(std::string(), FileErrorText);
    int32_t flag = -1;
    AppendBatchRecord(name, flag);
    return ProcFetch(FileErrorText).empty();
}

// The record AppendToBatch is about to write.
std::string RecordToAppend(const std::string& name) { return BatchRecordToAppend(name, -1); }

StoreStepHook& StoreHook() {
    static StoreStepHook hook = nullptr;
    return hook;
}

LaterStoreWriteHook& LaterWriteHook() {
    static LaterStoreWriteHook hook = nullptr;
    return hook;
}

void AnnounceLaterWrite(LaterStoreWrite write) {
    if (LaterWriteHook()) LaterWriteHook()(write);
}

// Whether the approval in hand has changed a stored record already: an
// approved void or adjustment put the work copy, which holds the record it
// found changed (a sale taken by its void, a pre-authorization raised or
// reduced), in the batch's place.
bool StoredRecordChanged(const ExchangeState& x) {
    return x.renameFlag != 0 && IsVoidOrAdjustment(x.type);
}

// The host approved, but the record of what it approved cannot be written:
// a transaction that is not in the batch never settles, while its approval
// holds the cardholder's money. The approval is withdrawn and the caller is
// answered the not-stored text as it stands. The host is asked to undo it
// as after a reply that never came (the module's reversal, or its repeat
// that leads to one), unless the approval has changed a stored record
// already: undone at the host, the batch would say the opposite.
XStep ApprovalNotStored(ExchangeState& x, const std::string& code) {
    WriteLog("Batch write failed after approval: " + code + " " + x.batchFile);
    x.approval = 0;
    ProcStoreNum(0, AuthorizeOKStore);
    ProcStore("N", TxnStatus);
    x.ownAnswer = kNotStoredText + x.batchFile;
    // (After an approved increment the pre-authorization is closed already,
    // whether or not this answer changed a stored record.)
    if ((StoredRecordChanged(x) || !x.raisedPreAuthorization.empty()) &&
        x.type == TxnKind::Completion && !x.journalId.empty() &&
        ChangesStoredRecords(x.journalEntry.changes)) {
        // The completion closed its pre-authorization and its own record
        // did not go in: the pre-authorization goes back as it was, and the
        // completion is undone at the host. One that cannot go back now
        // (the batch locked, the disk full) is left with the record, not
        // stored, to the recovery, which puts it back before it reverses.
        const std::string batch = x.batchFile;
        const batchfile::Result back =
            PutBackCompletedRecords(x.journalEntry.changes, [&batch](const std::string& named) {
                return named == batch ? BatchDataPath(batch) : named;
            });
        JournalNotStored(x);
        if (back.ok()) return TakeAsUnanswered();
        WriteLog("Completion not reversed yet, its pre-authorization not put back: " + back.why);
        JournalExchangeEnded(x);
        return XStep::End;
    }
    if (StoredRecordChanged(x)) {
        WriteLog("Approval not reversed, its stored record was changed already: " + code);
        JournalStored(x);
        return XStep::End;
    }
    JournalNotStored(x);
    return TakeAsUnanswered();
}

// The change the search remembered for this void or adjustment (the sale it
// takes, the pre-authorization it raises or reduces, the adjustment's own
// record its approval replaces) goes into the batch through the batch-file
// door, where the record stands now. A record that another program changed
// meanwhile, or a batch that cannot be written, leaves the approval with
// nothing changed.
batchfile::Result StoredRecordChangeApplied() { return CommitRememberedChanges(std::string()); }

bool IsRaise(const std::string& code) { return code == "CI" || code == "CG"; }

// An approved increase ("CI") or guarantee ("CG") of a stored
// pre-authorization. The update pass rewrote the stored record, in the
// change it remembered, with its status reduced to amounts, the letter gone,
// and the batch step would then append a second "C4" carrying the new total:
// one authorization held twice, the later copy open to a second increase,
// guarantee or completion in the same walk or the next run. Instead the
// record found is given the new total in that change, before it is applied:
// its status keeps the letter it had in the batch, followed by the totals
// the appended copy would have carried, and its amount is the new total.
// False (logged) when the record cannot be told in the change; the batch
// step then appends the copy as before.
bool RaiseStoredRecordInPlace(const ExchangeState& x) {
    if (x.amountField < 0 || x.amountField >= kBatchMainValues - 1) return false;
    std::vector<batchfile::RecordChange>* changes = RememberedChangesOf(BatchDataPath(x.batchFile));
    // The update pass rewrote the record it found: its main line and its
    // extension, the record as the batch held it before them.
    batchfile::RecordChange* found = nullptr;
    if (changes)
        for (batchfile::RecordChange& c : *changes)
            if (c.becomes.size() == 2 && c.was.size() == 2) found = &c;
    BatchValues main, ext, before;
    constexpr size_t kStatus = 3;
    if (!found || !ParseBatchLine(found->becomes[0], main) ||
        main.size() != static_cast<size_t>(kBatchMainValues) || main[0] != "C4" ||
        !ParseBatchLine(found->becomes[1], ext) ||
        ext.size() != static_cast<size_t>(kBatchExtensionValues) ||
        !ParseBatchLine(found->was[1], before) || before.size() != ext.size()) {
        WriteLog("Raised record not told in the change:" + x.batchFile);
        return false;
    }
    std::string letter = LeftText(before[kStatus], 1);
    if (letter != "A" && letter != "C") letter = "A";
    ext[kStatus] = letter + ProcFetch(StoredPreviousTotal) + "~" + ProcFetch(StoredSecondValue) +
                   "~" + ProcFetch(StoredNewTotal);
    main[1 + x.amountField] = FormatAmountText2(ProcFetch(StoredNewTotal));
    // A running total the search summed for the record goes with it.
    std::string cme = "CME";
    const int32_t total = FindTagValue(cme);
    if (total >= 0 && total < kBatchMainValues - 1 && total != x.amountField)
        main[1 + total] = GetField(total);
    found->becomes = {JoinBatchValues(main), JoinBatchValues(ext)};
    WriteLog("Raised record given its new total:" + ext[kStatus]);
    return true;
}

// The pre-authorization the approved increment of a completion closed (the
// change its record keeps), as it is to stand again if the completion that
// follows is undone: open, at the total the host then holds, in the form of
// a raised pre-authorization (its status the letter it had followed by the
// totals, its amount the new total). Each as a change from that record to
// the closed one, which putting the completion's records back reverses.
std::vector<std::pair<std::string, batchfile::RecordChange>> RaisedPreAuthorization(
    const ExchangeState& x) {
    std::vector<std::pair<std::string, batchfile::RecordChange>> out;
    if (x.amountField < 0 || x.amountField >= kBatchMainValues - 1) return out;
    constexpr size_t kStatus = 3;
    for (const auto& [batch, change] : x.journalEntry.changes) {
        BatchValues main, ext, before;
        if (change.was.size() != 2 || change.becomes.size() != 2 ||
            !ParseBatchLine(change.becomes[0], main) ||
            main.size() != static_cast<size_t>(kBatchMainValues) || main[0] != "C4" ||
            !ParseBatchLine(change.becomes[1], ext) ||
            ext.size() != static_cast<size_t>(kBatchExtensionValues) ||
            !ParseBatchLine(change.was[1], before) || before.size() != ext.size()) {
            WriteLog("Raised pre-authorization not told in the change:" + batch);
            continue;
        }
        std::string letter = LeftText(before[kStatus], 1);
        if (letter != "A" && letter != "C") letter = "A";
        ext[kStatus] = letter + ProcFetch(StoredPreviousTotal) + "~" +
                       ProcFetch(StoredSecondValue) + "~" + ProcFetch(StoredNewTotal);
        main[1 + x.amountField] = FormatAmountText2(ProcFetch(StoredNewTotal));
        out.push_back({batch, {{JoinBatchValues(main), JoinBatchValues(ext)}, change.becomes}});
    }
    return out;
}

}  // namespace

std::string CountAnsweredMessage(const ExchangeState& x, const std::string& reply) {
    std::string counter = ProcFetch(SeqFileName);
    // A transaction's message took its number when it was built. A
    // settlement's counts once answered (no transaction of the letter runs
    // while it holds the letter), and so does a counter that a module named
    // after the message was built (a number the host gave it).
    if (x.settleFlag == 0 && !x.numberedCounter.empty() && counter == x.numberedCounter) {
        KeepSequenceReply(counter, reply);
        return std::string();
    }
    std::string second = reply;
    SeqNumberFile(counter, second, -1);
    return counter;
}

void SetStoreStepHook(StoreStepHook hook) { StoreHook() = hook; }

void SetLaterStoreWriteHook(LaterStoreWriteHook hook) { LaterWriteHook() = hook; }

XStep TakeAsUnanswered() {
    ExchangeState& x = Exchange();
    ProcStore(MessageText(MsgNoAnswerText), ResponseText);
    ClassifyAgain(-1);
    x.exitCode = LinkRequest::Unconfirmed;
    WriteLog("Storing -1into ReverseStore before ReversalOP");
    ProcStoreNum(-1, ReverseStore);
    DispatchProcessor(ModuleOp::ReversalDecision);
    ClassifyAgain(-1);
    const std::string r = ProcFetch(ResultText);
    WriteLog("Reversalop St$ : " + r);
    // Nothing of an unanswered message is approved, whatever is left.
    x.approval = 0;
    ProcStoreNum(0, AuthorizeOKStore);
    if (r == "~~") return XStep::Send;
    if (r == "~~~") return XStep::End;
    if (!r.empty() && r != "~") {
        ProcStoreNum(1, ResendState);
        x.savedRecord = ProcFetch(HostRecord);
        x.resendBody = r;
    }
    return XStep::Result;
}

XStep ReturnStep() {
    ExchangeState& x = Exchange();
    x.journalAnswered = true;
    if (LinkTraitsOf(ProcFetchNum(ProcessorCode)).ReportsFailedChecks &&
        ProcFetchNum(LrcChkStore) == -1)
        ProcStore(ProcFetch(ResponseText) + kReEnterCard, ResponseText);
    x.exitCode = ProcFetchNum(LinkExitCode);
    WriteLog("COMSENDR:" + ProcFetch(ResponseText) + NumToText(x.queuedCount) +
             NumToText(ProcFetchNum(QueueOption)) + NumToText(TextLength(ProcFetch(HostRecord))) +
             NumToText(ProcFetchNum(CaptureJoinFlag)));
    if (ProcFetchNum(QueueOption) != -1 && !ProcFetch(HostRecord).empty() &&
        (ProcFetchNum(CaptureJoinFlag) != 0 || x.queuedCount > 0)) {
        DispatchProcessor(ModuleOp::ExchangeStep25);
        std::string key = ProcFetch(ResultText);
        int32_t mode = ProcFetchNum(QueueOption) == 1 ? kQueueAnsweredMode : kQueueMode;
        SaveRequestContext(key, mode);
        ++x.queuedCount;
    }
    ProcStoreNum(0, QueueOption);
    if (x.queuedCount != 0) return XStep::QueuedReplies;
    return XStep::Classify;
}

XStep ClassifyStep() {
    ExchangeState& x = Exchange();
    ClassifyAgain(-1);
    const int32_t resend = ProcFetchNum(ResendState);
    if (resend > 0) {
        ProcStore(x.savedBody, MessageBody);
        ProcStoreNum(x.savedLine576, OfflineMode);
        ProcStoreNum(x.savedLine577, LastOnLineFlag);
        x.settleFlag = x.savedSettle;
        const std::string response = ProcFetch(ResponseText);
        DispatchProcessor(ModuleOp::ResentMessageAnswer);
        JournalOwnReversalAnswered(x);
        const std::string r = ProcFetch(ResultText);
        if (r == "X") {
            x.workText = response;
            return XStep::Refuse;
        }
        if (r == "~") return XStep::Resend;
        if (r == "Y") {
            x.approval = 0;
            x.status = 0;
            return XStep::Exit;
        }
        x.savedRecord.clear();
        ForgetMaskedMessage();
        ProcStoreNum(0, ResendState);
        CountAnsweredMessage(x, ReplyToKeep(response));
        if (x.settleFlag == 0) {
            // The request that waited behind the saved message.
            x.savedLine576 = ProcFetchNum(OfflineMode);
            x.savedLine577 = ProcFetchNum(LastOnLineFlag);
            x.deferredResponse.clear();
            return XStep::Prepare;
        }
        x.status = -1;
        return XStep::Exit;
    }
    if (resend < 0) {
        x.requestCode = "CH";
        ProcStore(x.requestCode, RequestText);
        // The field behind the amount is emptied; a request without an
        // amount (a host report) keeps its first field, which says where the
        // report goes.
        if (x.amountField >= 0) PutField(std::string(), x.amountField + 1);
        if (resend == -1) AnnounceLaterWrite(LaterStoreWrite::FollowUp);
        const bool stored = resend != -1 || AppendToBatch(x.batchFile);
        ProcStoreNum(0, ResendState);
        CheckAuthApproval(x.approval);
        if (x.approval == 0) SaveContextAZ(1, x.approval);
        WriteBalanceFile(x.approval);
        x.esc = 0;
        if (!stored && x.approval != 0) return ApprovalNotStored(x, x.requestCode);
        return XStep::Result;
    }
    if (x.esc == 0) ProcStore(ProcFetch(ResponseText), LastResponseText);
    ClassifyAgain(-1);
    return XStep::Reply;
}

XStep ResendStep() {
    ExchangeState& x = Exchange();
    ProcStore(x.savedRecord, HostRecord);
    ProcStoreNum(ProcFetchNum(ResendState) + 1, ResendState);
    x.savedBody = ProcFetch(MessageBody);
    ProcStore(x.resendBody, MessageBody);
    x.savedLine576 = ProcFetchNum(OfflineMode);
    x.savedLine577 = ProcFetchNum(LastOnLineFlag);
    x.savedSettle = x.settleFlag;
    x.settleFlag = 0;
    const std::string first = LeftText(ProcFetch(MessageHeader), 1);
    if (LinkTraitsOf(ProcFetchNum(ProcessorCode)).ResendsAsOffline ||
        (first != "E" && first != "M")) {
        ProcStoreNum(-1, OfflineMode);
        ProcStoreNum(0, LastOnLineFlag);
    }
    x.exitCode = LinkRequest::Resend;
    return XStep::SendCleared;
}

XStep ReplyStep() {
    ExchangeState& x = Exchange();
    const std::string response = ProcFetch(ResponseText);
    DispatchProcessor(ModuleOp::RetryRequest);
    if (!ProcFetch(ResultText).empty()) {
        int32_t answer = 0;
        if (GetField(x.fieldCount) == "OK")
            answer = -1;
        else
            AskRetry(MsgAskRetry, 0, answer);
        if (answer == -1) {
            ProcStoreNum(-1, NoDecline9Switch);
            return XStep::CardData;
        }
    }
    if (response.empty()) return XStep::End;
    if (x.linkMode == Payment::Debit) PutField(std::string(), x.fieldCount + 4);
    if (!(ProcFetchNum(PinPadSetting) == 1 && !ProcFetch(TxnDate).empty() &&
          x.type == TxnKind::VoidOrForce)) {
        SetDateTimeSlots();
        std::string status = ProcFetch(TxnStatus);
        const std::string first = LeftText(status, 1);
        if (status.empty() || first == "X" || first == "N") SetFirstLetter(status, "A");
        if (TextLength(status) == 1) status += ProcFetch(TxnAmount);
        ProcStore(status, TxnStatus);
    }
    x.workText = response;
    if (x.requestCode == "GD") return XStep::Download;

    CheckAuthApproval(x.approval);
    std::string status = ProcFetch(TxnStatus);
    if (x.approval != 0) {
        if (LeftText(status, 1) != "C") SetFirstLetter(status, "A");
    } else {
        status = "N";
    }
    ProcStore(status, TxnStatus);
    ProcStoreNum(x.approval, AuthorizeOKStore);
    WriteLog("ComSendR : " + NumToText(x.exitCode));
    WriteLog("EscTimOut : " + NumToText(x.esc));

    // A message that went out but drew no answer may have been taken by the
    // host: the module is asked for a reversal.
    const bool mayHaveReachedHost =
        x.exitCode == LinkRequest::Unconfirmed || LastSessionLeftMessageUnanswered();
    const int32_t reverse = (mayHaveReachedHost && x.esc != 0) ? -1 : 0;
    WriteLog("Storing " + NumToText(reverse) + "into ReverseStore before ReversalOP");
    ProcStoreNum(reverse, ReverseStore);
    DispatchProcessor(ModuleOp::ReversalDecision);
    ClassifyAgain(-1);
    const std::string r = ProcFetch(ResultText);
    x.approval = ProcFetchNum(AuthorizeOKStore);
    WriteLog("Reversalop St$ : " + r);
    if (r == "~~") return XStep::Send;
    const std::string reply = ProcFetch(ResponseText);
    if (!r.empty()) {
        if (r == "~~~") return XStep::End;
        if (r != "~") {
            ProcStoreNum(1, ResendState);
            x.savedRecord = ProcFetch(HostRecord);
            x.resendBody = r;
        }
    } else if (x.esc == 0 && !x.traceCounterRefused) {
        // A request refused because its trace counter gave no number is not
        // counted on that counter again: a counter whose lock another
        // program holds would be waited on a second time.
        const std::string counted = CountAnsweredMessage(x, ReplyToKeep(reply));
        if (!counted.empty()) ProcStore(counted, SequenceNumber);
    }
    return XStep::Result;
}

XStep ResultStep() {
    ExchangeState& x = Exchange();
    DispatchProcessor(ModuleOp::NextMessageBody);
    ClassifyAgain(-1);
    x.requestCode = ProcFetch(RequestText);
    x.type = ProcFetchNum(TxnType);
    const std::string r = ProcFetch(ResultText);
    x.approval = ProcFetchNum(AuthorizeOKStore);
    if (x.finishingJournal) {
        // One message of the journal's per try. It is answered when the host
        // answered it and the module asks for nothing more: a module that
        // would send its repeat (no answer, a reply to another message) or
        // network management first (a "06") has no answer to finish the
        // record by, and what it would send next goes at the record's next
        // try, as the repeat. Whether a reversal was taken back is the
        // module's verdict on the answer, kept in reversalAnswer.
        const bool more = TextLength(r) >= 2 || r == "~" || r == "^" || r == "2" || r == "3";
        x.journalAcknowledged = x.journalAnswered && x.esc == 0 && !more;
        x.journalApproved = x.journalAcknowledged && x.approval != 0;
        if (!x.journalAcknowledged) x.reversalAnswer = journal::ReversalAnswer::None;
        x.approval = 0;
        x.status = -1;
        return XStep::Exit;
    }
    if (TextLength(r) >= 2) {
        ProcStore(r, MessageBody);
        return XStep::CardData;
    }
    if (r == "~" || r == "^") {
        ProcStoreNum(r == "~" ? -1 : -2, ResendState);
        return XStep::Send;
    }
    if (r == "3" || r == "4") {
        x.fieldIndex = x.fieldCount;
        ProcStore(std::string(), HostRecordTail);
    }
    if (r == "2" || r == "3") {
        // One more field call with the cursor in hand, then the loop and
        // the send decision.
        x.workText.clear();
        x.fieldTableText.clear();
        return XStep::FormatField;
    }
    if (r == "5") {
        if (x.approval == 0) RestoreSlot224();
        ProcStoreNum(x.savedLine576, OfflineMode);
    }
    x.noBatch = r == "&" ? -1 : 0;
    WriteLog("RENAME?:" + x.requestCode + "|" + ProcFetch(RequestText) + NumToText(x.renameFlag) +
             NumToText(x.type) + NumToText(ProcFetchNum(TxnType)) + NumToText(5));
    if (x.renameFlag == 0) x.raisedInPlace = false;
    if (x.renameFlag == 0 && x.approval != 0 && IsVoidOrAdjustment(x.type)) {
        x.raisedInPlace = x.type == TxnKind::AmountChange && IsRaise(x.requestCode) &&
                          RaiseStoredRecordInPlace(x);
        AnnounceLaterWrite(LaterStoreWrite::StoredRecordChange);
        const batchfile::Result applied = StoredRecordChangeApplied();
        if (!applied.ok()) {
            // The approval changed nothing in the batch: it is withdrawn
            // and undone at the host.
            x.raisedInPlace = false;
            return ApprovalNotStored(x, x.requestCode);
        }
        x.renameFlag = -1;
        x.noBatch = 0;
    }
    ProcStoreNum(x.savedLine576, OfflineMode);
    ProcStoreNum(x.savedLine577, LastOnLineFlag);
    // A transaction refused because its letter is being settled writes
    // nothing into the batch the settlement has split: the close-out would
    // put the work files in its place. The record of an approval is stored
    // here, before a signature device is asked for the signature (which can
    // take a minute): stored after it, a full disk went unnoticed and a kill
    // lost the approval.
    const bool stored = !x.letterLocked && x.esc == 0 && x.requestCode != "GS";
    return stored ? XStep::Batch : XStep::Short;
}

XStep BatchStep() {
    ExchangeState& x = Exchange();
    ProcStore(ProcFetch(ResponseText), LastResponseText);
    x.savedRequestText = x.requestCode;
    const int32_t raise = ProcFetchNum(IncrementalFlag);
    const int32_t lower = ProcFetchNum(ReversalFlag);
    if (raise != 0 || lower != 0) {
        // A guarantee asks the host for no new amount: its record keeps the
        // amount it was taken up with instead of an empty one as 0.00.
        if (x.requestCode != "CX" && !(x.requestCode == "CG" && ProcFetch(TxnAmount).empty()))
            PutField(FormatAmountText2(ProcFetch(TxnAmount)), x.amountField);
        if (x.type == TxnKind::Completion) {
            std::string status = ProcFetch(TxnStatus);
            if (raise != 0) {
                x.requestCode = "C6";
                SetFirstLetter(status, "A");
            } else {
                SetFirstLetter(status, "R");
            }
            if (x.approval == 0) status = "N";
            ProcStore(status, TxnStatus);
        }
    }
    ProcStore(x.requestCode, RequestText);
    const int32_t apvField = ApprovalCodeFieldOfTags();
    if (apvField >= 0 && x.approval != 0) PutField(std::string(), apvField);
    // A settlement's own messages (its totals, a record sent again to the
    // host) are no new transactions: written into the open batch they would
    // stay there after a refused settlement and be settled twice.
    bool stored = true;
    const std::string storedCode = x.requestCode;
    if (x.noBatch == 0 && ProcFetchNum(SettleFlag) == 0) {
        TakeRecordKey(x);
        // The approval stands in the journal with the record it becomes
        // before that record is written.
        if (x.approval != 0) JournalApproval(x, RecordToAppend(x.batchFile));
        if (x.approval != 0 && StoreHook()) StoreHook()();
        stored = AppendToBatch(x.batchFile) || x.approval == 0;
        // A later answer of the same transaction (the repeat of one that
        // could not be stored) stored after all is the answer.
        if (stored && x.approval != 0) x.ownAnswer.clear();
    }
    // A void or adjustment that was not approved changes no stored record.
    if (stored && x.renameFlag == 0 && x.approval == 0 && apvField < 0 &&
        IsVoidOrAdjustment(x.type))
        ForgetRememberedChanges();
    x.requestCode = x.savedRequestText;
    ProcStore(x.requestCode, RequestText);
    if (!stored) return ApprovalNotStored(x, storedCode);
    // The increment of a completion is stored: the completion's message
    // that follows keeps how its pre-authorization goes back open, raised.
    if (x.type == TxnKind::Completion && x.approval != 0 && raise != 0)
        x.raisedPreAuthorization = RaisedPreAuthorization(x);
    // The batch holds the result, or the host's answer holds no money.
    JournalStored(x);

    if (IsAdjustment(x.type) && x.approval != 0 && (raise != 0 || lower != 0)) {
        const std::string held = ProcFetch(TxnStatus);
        std::string tag = "UPDATE";
        int32_t mode = kTakeBackMode;
        SaveRequestContext(tag, mode);
        std::string status = held;
        if (x.type == TxnKind::Completion) {
            SetFirstLetter(status, (lower == 1 && x.tolerance == 1) ? "C" : "A");
            ProcStore(ProcFetch(StoredNewTotal), TxnAmount);
            ProcStore(ProcFetch(StoredNewTotal), StoredPreviousTotal);
            ProcStore(x.preparedBody, MessageBody);
        }
        ProcStore(status, TxnStatus);
        ProcStore(x.requestCode, RequestText);
        ProcStoreNum(0, IncrementalFlag);
        ProcStoreNum(0, ReversalFlag);
        if (!x.deferredResponse.empty()) {
            ProcStore(x.deferredResponse, ResponseText);
            x.deferredResponse.clear();
        }
        const LinkTraits& host = LinkTraitsOf(ProcFetchNum(ProcessorCode));
        if (x.type != TxnKind::AmountChange && x.onlineRequired != 0 &&
            (!host.ZeroAmountNeedsNoCaptureRecord || AmountSign(ProcFetch(TxnAmount)) != 0)) {
            x.renameFlag = 0;
            std::string code = "CA";
            if (x.requestCode == "CO") {
                code = "CO";
                if (host.AdjustsByFleetRules &&
                    !(lower == 0 || x.type == TxnKind::GAGroup || x.type == TxnKind::Completion ||
                      ProcFetch(TxnAmount) == "0" || AmountSign(ProcFetch(StoredSecondValue)) != 0))
                    code = "C4";
            }
            const std::string before = x.requestCode;
            ProcStore(code, RequestText);
            WriteLog("writing something:" + code);
            AnnounceLaterWrite(LaterStoreWrite::AdjustmentRecord);
            const bool written = AppendToBatch(x.batchFile);
            ProcStore(before, RequestText);
            // Approved, the adjustment's message replaces this record by the
            // record of its answer; refused, the record stays.
            if (written)
                RememberRecordChanges(BatchDataPath(x.batchFile),
                                      {{RecordLines(LastAppendedRecord()), {}}});
            if (!written) {
                // The adjustment does not go to the host without its record
                // in the batch as it must be when its answer comes.
                WriteLog("Adjustment not sent, its record not stored: " + code + " " + x.batchFile);
                x.approval = 0;
                ProcStoreNum(0, AuthorizeOKStore);
                ProcStore("N", TxnStatus);
                x.ownAnswer = kNotStoredText + x.batchFile;
                return XStep::End;
            }
            // The adjustment's own message takes its number now; the
            // counter keeps the reply it has.
            std::string counter = ProcFetch(SeqFileName);
            x.numberedCounter = counter;
            std::string second;
            SeqNumberFile(counter, second, -1);
            x.unsentNumber = counter;
            ProcStore(counter, SequenceNumber);
            PutField(FormatAmountText2(ProcFetch(StoredNewTotal)), x.amountField);
            return XStep::Summary;
        }
        if (x.requestCode != "CX" && !(x.type == TxnKind::AmountChange && x.raisedInPlace)) {
            if (x.type == TxnKind::AmountChange) {
                x.requestCode = "C4";
                ProcStore(x.requestCode, RequestText);
                ProcStore("A" + ProcFetch(StoredPreviousTotal) + "~" +
                              ProcFetch(StoredSecondValue) + "~" + ProcFetch(StoredNewTotal),
                          TxnStatus);
            }
            PutField(FormatAmountText2(ProcFetch(StoredNewTotal)), x.amountField);
            NewRecordKey();
            AnnounceLaterWrite(LaterStoreWrite::NewTotal);
            if (!AppendToBatch(x.batchFile)) return ApprovalNotStored(x, x.requestCode);
        }
    }

    const int32_t level = ProcFetchNum(PurchaseCardLevel);
    if (level >= 2 || level <= -2) {
        SaveContextAZ(0, x.approval);
        // The line-item file is named by message 529.
        const std::string name = NumToText(MsgLineItemFile);
        int32_t ended = 0;
        std::string line;
        ReadFileLine(name, ended, line);
        // The line records are not of the sale's form: by the sale's field
        // tags, the field that holds the sale's verification value would be
        // emptied in every line record (a line item lost its unit cost so).
        // Tagged verification values are still dropped.
        const std::string saleTags = ProcFetch(FieldTagCells);
        ProcStore(std::string(), FieldTagCells);
        int32_t items = 0;
        while (ended == 0) {
            ReadFileLine(name, ended, line);
            if (ended != 0) break;
            ProcStore(line, RequestText);
            SplitRequestFields(0, 0);
            // The sale stands in the batch with the items written so far;
            // none is written behind one that did not go in.
            AnnounceLaterWrite(LaterStoreWrite::LineItem);
            if (!AppendToBatch(x.batchFile)) {
                WriteLog("Line items not stored after the" + NumToText(items) +
                         " first: " + x.batchFile);
                break;
            }
            ++items;
        }
        ProcStore(saleTags, FieldTagCells);
        std::string none;
        ReadFileLine(none, ended, line);
        SaveContextAZ(1, x.approval);
    }
    return XStep::End;
}

XStep ShortStep() {
    ExchangeState& x = Exchange();
    if (ProcFetchNum(OptionFlag211) > 1 && ProcFetchNum(OfflineMode) != 0 &&
        (x.type == TxnKind::GAGroup || x.type == TxnKind::Return ||
         x.type == TxnKind::VoidOrForce || x.type == TxnKind::Completion)) {
        WriteLog("here:" + ProcFetch(RequestText));
        const std::string name = ProcFetch(BatchBase) + "C." + MessageText(MsgShortStepExtension);
        int32_t flag = 0;
        batchfile::Result kept;
        AppendBatchRecord(name, flag, &kept);
        if (!kept.ok()) {
            // The copy kept for later did not go in. An approval that is
            // stored nowhere is withdrawn and undone at the host; otherwise
            // the clerk is told which file refused it and why, never that
            // the request was kept.
            WriteLog("Request not stored:" + name);
            if (x.approval != 0) return ApprovalNotStored(x, x.requestCode);
            if (x.ownAnswer.empty()) x.ownAnswer = StoreRefusalText(BatchDataPath(name), kept);
        }
    }
    return XStep::End;
}

XStep EndStep() {
    ExchangeState& x = Exchange();
    if (x.finishingJournal) {
        // A message of the journal's ends here, unanswered: no program of
        // a request follows it.
        x.journalAcknowledged = false;
        x.approval = 0;
        x.status = -1;
        return XStep::Exit;
    }
    if (!x.ownAnswer.empty()) {
        // The answer is the exchange's own: it is read by no module as a
        // reply of its host.
        x.approval = 0;
        ProcStore(x.ownAnswer, ResponseText);
        ProcStore(x.ownAnswer, AnswerText);
        ProcStore("N", AnswerFlag);
        x.ownAnswer.clear();
    }
    ProcStore(std::string(), HostRecord);
    char option = 'Q';
    char next = 0;
    if (x.esc == 0) {
        DispatchProcessor(ModuleOp::ExchangeStep45);
        if (!ProcFetch(ResultText).empty()) {
            x.status = 1;
            next = 'D';
        } else if (ProcFetchNum(SettleHour) != kNoSettleHour && ProcFetchNum(OfflineMode) != 0 &&
                   ProcFetchNum(AutoSettleState) == kAutoSettleDue) {
            ProcStoreNum(-1, ConsoleSuppressed);
            if (ProcFetchNum(ConsoleMode) != 0) {
                option = 'S';
                ProcStoreNum(0, ConsoleMode);
            }
            next = 'S';
            x.status = 1;
        }
    }
    if (x.status == 1) {
        SaveContextAZ(0, x.approval);
        x.nextProgram = std::string(1, next) + " A" + std::string(1, option) + x.nextProgram;
    }
    return XStep::Exit;
}

XStep DownloadStep() {
    ExchangeState& x = Exchange();
    // No answer (or the operator's cancel) is no block: asking again for a
    // block that never comes would never end. The download stops with the
    // reply as it stands; the blocks received so far stay in the work file.
    if (ProcFetchNum(LinkOutcome) == 0 || x.esc != 0) {
        if (x.esc != 0) x.approval = 0;
        ProcStoreNum(x.savedLine576, OfflineMode);
        EndDownloadWork();
        x.status = -1;
        return XStep::Exit;
    }
    std::string rest = x.workText;
    std::string parts[3];
    for (std::string& part : parts) {
        const int32_t fs = FindText(rest, std::string(1, kFs));
        if (fs == 0) {
            part = rest;
            rest.clear();
        } else {
            part = LeftText(rest, fs - 1);
            rest = MidTextFrom(rest, fs + 1);
        }
    }
    if (TextLength(parts[0]) > 4) {
        std::string date = TextLength(parts[0]) == 5 ? "0" + parts[0] : parts[0];
        ProcStore(ExpandYear(LeftText(date, 6)), TxnDate);
        ProcStore(
            LeftText(parts[1], 2) + ":" + MidText(parts[1], 3, 2) + ":" + RightText(parts[1], 2),
            TxnTime);
    } else {
        SetDateTimeSlots();
    }
    const std::string workFile = ChangeExtension(x.batchFile);
    if (rest == kDownloadEnd) {
        // The download takes the place of letter G's file as a rollover
        // does: the letter held alone (no transaction of it in flight in
        // any program, no change of it between the two renames), the file's
        // lock held, the old file kept as ".SAV". The download's own request
        // lets go of the letter it held shared: it writes no record of its
        // own, and a shared hold of its own would let the letter be taken
        // from under the transactions of other programs.
        const std::string target = BatchDataPath(ProcFetch(BatchBase) + "G.000");
        const std::string stem = batchfile::LetterStemOf(target);
        batchfile::LetterLock alone;
        std::string why;
        ReleaseExchangeLetter();
        if (!batchfile::ProcessHoldsLetter(stem) &&
            !alone.Acquire(stem + batchfile::kLetterLockSuffix))
            why = "BATCH LOCKED: " + stem.substr(stem.find_last_of('/') + 1) +
                  batchfile::kLetterLockSuffix;
        if (why.empty()) {
            BatchFileLock lock(target);
            const std::string saved = LeftText(target, TextLength(target) - 3) + "SAV";
            const platform::Refusal refusal = platform::RefusalOf(BatchDataPath(workFile));
            if (!lock.Held())
                why = lock.Why();
            else if (refusal != platform::Refusal::None)
                why = "BATCH LOCKED: " + workFile + " " + platform::RefusalText(refusal);
            else if (platform::FindFileNoCase(target) && !batchfile::MoveOver(target, saved, why))
                WriteLog("Download not put in place: " + why);
            else if (!batchfile::MoveOver(BatchDataPath(workFile), target, why))
                WriteLog("Download not put in place: " + why);
        }
        EndDownloadWork();
        if (!why.empty()) {
            // The blocks stay in the work file; the file in place is the
            // one before the download.
            x.approval = 0;
            ProcStore(why, ResponseText);
            ProcStoreNum(x.savedLine576, OfflineMode);
            x.status = -1;
            return XStep::Exit;
        }
        ProcStore(" " + MessageText(MsgDownloadComplete), ResponseText);
        RestoreSlot224();
        x.approval = -1;
        ProcStoreNum(x.savedLine576, OfflineMode);
        x.status = -1;
        return XStep::Exit;
    }
    // The block is stored as a record of its own ("GA", its fields); the
    // download's request and fields are put back once it is stored, so that
    // its end (in place, or why not) is answered as the download's, by its
    // own processor, and not read as a reply to the block's record.
    std::vector<std::string> requestFields(kRequestFieldCount);
    for (int32_t n = 0; n < kRequestFieldCount; ++n)
        requestFields[static_cast<size_t>(n)] = GetField(n);
    ProcStore("GA", RequestText);
    const std::string number = FormatSignedNum(x.downloadCounter, 3);
    ClearFieldSlots();
    PutField(kDownloadRecord, 0);
    PutField(number, 1);
    PutField(MidTextFrom(rest, 2), 2);
    const int32_t blockFs = FindText(rest, std::string(1, kFs));
    PutField(blockFs > 0 ? MidText(rest, 3, blockFs - 3) : MidTextFrom(rest, 3), 3);
    PutField(" ", 4);
    PutField(blockFs > 0 ? MidTextFrom(rest, blockFs + 1) : std::string(), 5);
    ProcStore("000" + number, SequenceNumber);
    ProcStore(MessageText(MsgDownloadLabel) + " " + parts[2], ResponseText);
    ProcStore("A", TxnStatus);
    AppendToBatch(workFile);
    ShowStatus(MessageText(MsgDownloadBlock) + " " + number + " " + parts[2], 0, 0, 0);
    ProcStore(x.requestCode, RequestText);
    for (int32_t n = 0; n < kRequestFieldCount; ++n)
        PutField(requestFields[static_cast<size_t>(n)], n);
    ++x.downloadCounter;
    ProcStore(ProcFetch(MessageBody) + std::string(1, kFs) + FormatSignedNum(x.downloadCounter, 3),
              HostRecord);
    return XStep::Send;
}

XStep QueuedRepliesStep() {
    ExchangeState& x = Exchange();
    std::string replies = ProcFetch(ResponseText);
    if (ProcFetchNum(PortConnectedReport) == 0 && ProcFetchNum(OperatingMode) == 0)
        replies += kJoinSeparator + MessageText(MsgNoAnswerText);
    while (!replies.empty()) {
        std::string part;
        const int32_t sep = FindText(replies, kJoinSeparator);
        if (sep == 0) {
            part = replies;
            replies.clear();
        } else {
            part = LeftText(replies, sep - 1);
            replies = MidTextFrom(replies, sep + TextLength(kJoinSeparator));
        }
        if (part.empty()) continue;
        ProcStore(part, ResponseText);
        ClassifyAgain(0);
        int32_t mode = kReplyProcessedMode;
        std::string text;
        if (ProcFetchNum(ResendState) == 0 && x.esc != 0) {
            mode = kReplyFailedMode;
        } else {
            DispatchProcessor(ModuleOp::ExchangeStep26);
            text = ProcFetch(ResultText);
        }
        const int32_t usedMode = mode;
        SaveRequestContext(text, mode);
        if (usedMode == kReplyProcessedMode && text == MessageText(MsgNoSavedRequest)) {
            int32_t flag = -1;
            AppendBatchRecord(ProcFetch(FilePrefix) + "ERR", flag);
        }
    }
    ProcStore(std::string(), ResponseText);
    if (ProcFetchNum(BatchFileOverride) == 0) {
        ProcStore(std::string(), RunRequestFile);
        ProcStore(std::string(), RunAnswerFile);
    }
    x.status = 0;
    return XStep::Exit;
}

}  // namespace nvx
