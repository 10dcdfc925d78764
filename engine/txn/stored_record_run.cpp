#include "txn/stored_record_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "batchfile/batch_door.h"
#include "core/amounts.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "txn/batch_line.h"
#include "txn/check_step.h"
#include "txn/entry_completion.h"
#include "txn/entry_helpers.h"
#include "txn/input_file.h"
#include "txn/receipt_prompt.h"
#include "txn/record_selection.h"
#include "txn/stored_update.h"

namespace nvx {

namespace {

constexpr int32_t kMsgProcessorList = 354;
inline constexpr const char* kClaimSuffix = ".CLM";

// The claim of the run that follows up a record of a batch: a flock of its
// own on the follow-up journal's name + ".CLM", taken without waiting and
// held from the journal's writing until it is settled (or the program
// ends). The journal's one name belongs to that run alone while it holds it.
struct FollowUpClaim {
    int fd = -1;
    std::string journal;
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        journal.clear();
    }
};

FollowUpClaim& HeldClaim() {
    static FollowUpClaim claim;
    return claim;
}

void ResetClaim() { HeldClaim().reset(); }
NVX_REGISTER_RESET(ResetClaim);

// Takes the claim of the journal's name, unless this program holds it
// already; false when another run holds it.
bool ClaimJournal(const std::string& journal) {
    FollowUpClaim& claim = HeldClaim();
    if (claim.fd >= 0 && claim.journal == journal) return true;
    claim.reset();
    const int fd = platform::OpenRegularFile(journal + kClaimSuffix, O_WRONLY | O_CREAT);
    if (fd < 0) {
        WriteLog("Follow-up claim not opened:" + journal + kClaimSuffix + " " +
                 std::strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    claim.fd = fd;
    claim.journal = journal;
    return true;
}

// A journal this program may trust: a plain file of the engine's user,
// that no other user may write, with one link (or none at all).
bool TrustedJournal(const std::string& journal) {
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0) return errno == ENOENT;
    const bool trusted = S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                         (st.st_mode & 022) == 0 && st.st_nlink == 1;
    if (!trusted) WriteLog("Follow-up journal refused, not the engine's own file:" + journal);
    return trusted;
}
constexpr size_t kStatusValue = 3;  // in the extension line

// The processor codes whose records some modes leave out; mode "B" adds "0".
std::string ProcessorList() {
    return MessageText(kMsgProcessorList) + (ProcFetchNum(RunMode) == 'B' ? "0" : "");
}

// The stored record's extension line with its status letter turned into
// "R" (sent again), the rest of the line as it stands.
std::string ResentLine(const std::string& extension) {
    BatchValues v;
    if (!ParseBatchLine(extension, v) || v.size() != static_cast<size_t>(kBatchExtensionValues))
        return std::string();
    v[kStatusValue] = "R" + MidTextFrom(v[kStatusValue], 2);
    return JoinBatchValues(v);
}

// How many records of the batch file carry the code and the amount and were
// not refused. The exchange keeps a refused transaction in the batch too
// (its status "N"); counted, a refused follow-up would mark its stored
// record as done, and the record would never be taken up again.
int32_t CountRecords(const std::string& path, const std::string& code, const std::string& amount) {
    InputFile batch;
    if (ReadInputFile(path, batch) != InputRead::Ok) return 0;
    int32_t n = 0;
    for (size_t i = 0; i + 1 < batch.lines.size(); ++i) {
        BatchValues v, ext;
        if (!ParseBatchLine(batch.lines[i], v) ||
            v.size() != static_cast<size_t>(kBatchMainValues) || v[0] != code ||
            !ParseBatchLine(batch.lines[i + 1], ext) ||
            ext.size() != static_cast<size_t>(kBatchExtensionValues))
            continue;
        ++i;
        const std::string letter = LeftText(ext[kStatusValue], 1);
        if (letter == "N" || letter == "D") continue;
        for (size_t f = 1; f < v.size(); ++f)
            if (v[f] == amount) {
                ++n;
                break;
            }
    }
    return n;
}

}  // namespace

void ClearRunFilters(int32_t run) {
    // A history range keeps its dates in the first two.
    for (int32_t i = run == 'H' ? 2 : 0; i < kImagedFields; ++i)
        ProcStore(std::string(), kFilterFirst + i);
}

std::string SelectionCode(int32_t run) {
    struct ModeForm {
        char run;
        const char* code;
    };
    static const ModeForm kForms[] = {{'C', "C4"}, {'X', "C4"}, {'Y', "C4"},
                                      {'O', "C1"}, {'T', "CA"}, {'c', "GA"},
                                      {'L', "G1"}, {'B', "C1"}, {'R', "C1"}};
    for (const ModeForm& f : kForms)
        if (f.run == run) return f.code;
    return std::string();
}

bool IsStoredRecordMode(int32_t run) { return RunModeIn(run, "BCHLORTXYc"); }
bool TakesFollowUp(int32_t run) { return RunModeIn(run, "COTXYc"); }

StoredPick SelectStoredRecord(const std::string& path, int64_t& position) {
    StoredPick pick;
    // The file is taken whole with the input bounds; a record is its main
    // line followed by its extension line (the batch's first line, its date,
    // is none).
    InputFile file;
    if (ReadInputFile(path, file) != InputRead::Ok) return pick;
    const std::optional<std::string> raw = platform::ReadWholeFile(path);
    if (!raw) return pick;
    std::vector<int64_t> starts;
    for (size_t at = 0; at < raw->size();) {
        starts.push_back(static_cast<int64_t>(at));
        const size_t nl = raw->find('\n', at);
        at = nl == std::string::npos ? raw->size() : nl + 1;
    }
    const std::string list = ProcessorList();
    // The position counts lines, not bytes: a follow-up stored between two
    // picks rewrites the batch, and a record before the position whose
    // line grew or shrank must not move the walk into another record.
    for (size_t i = 0; i + 1 < starts.size() && i + 1 < file.lines.size(); ++i) {
        if (static_cast<int64_t>(i) < position) continue;
        BatchValues main, ext;
        if (!ParseBatchLine(file.lines[i], main) ||
            main.size() != static_cast<size_t>(kBatchMainValues) ||
            !ParseBatchLine(file.lines[i + 1], ext) ||
            ext.size() != static_cast<size_t>(kBatchExtensionValues))
            continue;
        position = static_cast<int64_t>(i + 2);
        int32_t fileNo = 0, failed = 0;
        OpenFileRetry(path, OpenRead, fileNo, failed);
        if (failed != 0 || fileNo == 0) return pick;
        int32_t skipP = 0, selected = 0, approved = 0, entry = 0;
        std::string code;
        if (SeekFileNo(fileNo, starts[i]))
            SelectNextRecord(list, skipP, selected, approved, fileNo, -1, code, entry);
        CloseFileNo(fileNo);
        if (selected == -1) {
            pick.found = true;
            pick.approved = approved;
            pick.main = file.lines[i];
            pick.extension = file.lines[i + 1];
            return pick;
        }
        ++i;
    }
    position = static_cast<int64_t>(file.lines.size());
    return pick;
}

StoredDialogue StoredRecordDialogue(int32_t approved) {
    StoredDialogue d;
    const int32_t run = ProcFetchNum(RunMode);
    const int32_t amountField = ProcFetchNum(AmountField);
    const bool statusHasAmount = FindText(ProcFetch(TxnStatus), "~") > 0;
    CheckShared s;
    s.answerReady = -1;
    s.showAnswer = -1;
    s.approvedFlag = approved;
    s.processorList = ProcessorList();
    s.stepRoute = RouteNeedsEntry;
    // A "no" restores the fields and clears this mark; it tells the answer
    // apart where the route does not (mode "O" re-enters either way).
    s.resumeItem = -1;
    // Mode "C" completes with the amount the record carries after its
    // status; the clerk is told of a change before being asked, as the
    // answer "no" puts the stored amount back.
    if (run == 'C' && statusHasAmount && amountField >= 0) {
        std::string a, b, c;
        SplitTildeText(a, b, c);
        if (AmountSign(c) > 0) {
            const std::string stored = GetField(amountField);
            PutField(FormatAmountText2(NormalizeAmount(c)), amountField);
            bool escape = false;
            ReceiptPrompt(0, escape);
            PutField(stored, amountField);
        }
    }
    EntryCompletion(s);
    // A status without a "~" part carries no amount of the record's
    // completion (only its approval code): the stored amount stands.
    if (!statusHasAmount && amountField >= 0 && run != 'X')
        PutField(ProcFetch(kFieldImageFirst + amountField), amountField);
    // The card of a stored record is the one it was stored with: the card
    // routing of the completion stands for a card entered on the console
    // (an expiry "2222" where none was typed), and nobody typed one here.
    for (const int32_t field : {ProcFetchNum(AccountField), ProcFetchNum(ExpiryField)})
        if (field >= 0 && field < kImagedFields)
            PutField(ProcFetch(kFieldImageFirst + field), field);
    d.escape = s.stepRoute == RouteEscape;
    d.confirmed = !d.escape && s.stepRoute != RouteItems && s.stepRoute != RouteLineItem &&
                  s.resumeItem == -1 && s.answerAccepted == 0 &&
                  (s.stepRoute == RouteNeedsEntry || s.stepRoute == RouteReentryFile ||
                   s.stepRoute == RouteAnswered);
    WriteLog("Stored record answer route:" + NumToText(s.stepRoute) +
             (d.confirmed ? " taken up" : " left"));
    return d;
}

bool BuildFollowUp(int32_t approved) {
    const std::string code = ProcFetch(RequestText);
    // The increment of mode "X" is the record's room rate, which the
    // dialogue put into the amount (0 for a record without one): a record
    // with no rate has nothing to add, and an increment of nothing would
    // only be refused, or worse, taken by the batch as an update of the
    // stored record that no journal covers.
    const int32_t amountField = ProcFetchNum(AmountField);
    if (ProcFetchNum(RunMode) == 'X' && amountField >= 0 &&
        AmountSign(NormalizeAmount(GetField(amountField))) <= 0) {
        WriteLog("No increment without a rate: " + code);
        return false;
    }
    int32_t out = 0, writeMode = 0, changed = 0;
    ProcStoreNum(-1, ResendRecord);
    UpdateSelectedRecord(0, out, writeMode, approved, -1, changed, 0, 0);
    const std::string follow = ProcFetch(RequestText);
    if (follow == code) {
        WriteLog("No follow-up of " + code);
        return false;
    }
    // The stack gives the record back with its extension (date, time,
    // answer, status) in the fields after the form's; the follow-up gets
    // its own from its authorization and carries only the form's fields.
    for (int32_t k = kImagedFields; k < kRequestFieldCount; ++k) PutField(std::string(), k);
    WriteLog("Follow-up " + follow + " of " + code);
    return true;
}

std::string FollowUpJournalName(const std::string& batchPath) {
    return ChangeExtensionTo(batchPath, "RUN");
}

bool NoteFollowUp(const std::string& batchPath, const StoredPick& stored) {
    const std::string code = ProcFetch(RequestText);
    const int32_t amountField = ProcFetchNum(AmountField);
    const std::string amount = amountField >= 0 ? GetField(amountField) : std::string();
    const std::vector<std::string> lines = {stored.main, stored.extension, code, amount,
                                            NumToText(CountRecords(batchPath, code, amount))};
    const std::string journal = FollowUpJournalName(batchPath);
    // Another run follows up a record of this batch now: its journal is
    // never written over.
    if (!ClaimJournal(journal)) {
        WriteLog("Follow-up journal held by another run:" + journal);
        return false;
    }
    if (!platform::WriteFileAtomic(journal, platform::JoinLines(lines, platform::LineEnd::CRLF))) {
        WriteLog("Follow-up journal not written:" + journal);
        HeldClaim().reset();
        return false;
    }
    return true;
}

bool SettleFollowUp(const std::string& batchPath, FollowUpAnswer answer) {
    const std::string journal = FollowUpJournalName(batchPath);
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0 && errno == ENOENT) {
        if (HeldClaim().journal == journal) HeldClaim().reset();
        return true;
    }
    // The journal of a run that is still at its host is that run's to
    // settle; one whose run ended (or was killed) is settled here.
    if (!ClaimJournal(journal)) {
        WriteLog("Follow-up journal left to the run that holds it:" + journal);
        return true;
    }
    // Whatever becomes of the journal here, the claim goes with the call.
    struct Let {
        ~Let() { HeldClaim().reset(); }
    } let;
    if (!TrustedJournal(journal)) return false;
    const std::optional<std::vector<std::string>> lines = platform::ReadLines(journal);
    if (!lines) return true;
    if (lines->size() != 5 || TextToNum(TrimLeftText((*lines)[4])) < 0) {
        // A journal cut short was written before anything went out: the
        // whole-file write leaves none half-written, so this is no journal
        // of this system, and the record is taken up again.
        WriteLog("Follow-up journal unreadable:" + journal);
        ::unlink(journal.c_str());
        return true;
    }
    const std::string& main = (*lines)[0];
    const std::string& extension = (*lines)[1];
    const std::string& code = (*lines)[2];
    const std::string& amount = (*lines)[3];
    const int32_t before = TextToNum(TrimLeftText((*lines)[4]));
    // An increase or a guarantee leaves the pre-authorization open: the
    // exchange gave the record its new total where it stands, and it stays
    // there to be completed (or raised again), not marked as done.
    const bool keptOpen = code == "CI" || code == "CG";
    const bool stored = answer == FollowUpAnswer::FromBatch
                            ? CountRecords(batchPath, code, amount) > before
                            : answer == FollowUpAnswer::Approved;
    if (stored && !keptOpen) {
        // The record is marked where it stands now, through the batch's
        // door: what other programs appended meanwhile stays.
        bool marked = false;
        const std::string resent = ResentLine(extension);
        if (!resent.empty()) {
            const batchfile::Result r =
                batchfile::ApplyRecordChanges(batchPath, {{{main, extension}, {main, resent}}});
            if (r.kind == batchfile::Result::Locked || r.kind == batchfile::Result::Failed) {
                WriteLog("Follow-up record not marked: " + r.why);
                return false;
            }
            marked = r.kind == batchfile::Result::Done;
        }
        WriteLog("Follow-up stored: " + code + (marked ? " record marked" : ""));
    } else {
        WriteLog(std::string("Follow-up ") + (keptOpen ? "left open: " : "not stored: ") + code);
    }
    ::unlink(journal.c_str());
    return true;
}

}  // namespace nvx
