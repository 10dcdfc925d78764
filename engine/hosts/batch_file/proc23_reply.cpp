// The host's reply file of processors "A" and "9": each "CTR" line is
// matched against the batch records in turn; records passed over go to the
// work file, the matched one is stamped with the host's answer and appended
// to the approved-batch file of letter "A".
#include "batch/batch.h"
#include "batch/batch_helpers.h"
#include "comms/comms.h"
#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/batch_file/proc23.h"
#include "setup/setup.h"
#include "txn/batch_append.h"

namespace nvx {
namespace batchfile {
namespace {

constexpr int32_t kCodeNine = 57;
constexpr int32_t kMsgForeignLine = 651;
constexpr char kEsc = 27;

int32_t Num(int32_t slot) { return ProcFetchNum(slot); }

std::string SetupCode() { return MidText(KeyedText(2, 3), 24, 3); }

// The host's text goes into the batch: nothing in it may end or split a
// batch line.
std::string WithoutLineBreaks(std::string text) {
    std::string out;
    for (char ch : text)
        if (ch != '\r' && ch != '\n' && ch != '\0') out += ch;
    return out;
}

// The reply's record joins the batch through the batch-file door, as every
// record of a transaction does.
bool AppendApproved(const std::string& name) {
    ProcStore(std::string(), FileErrorText);
    int32_t flag = -1;
    AppendBatchRecord(name, flag);
    const std::string failed = ProcFetch(FileErrorText);
    if (!failed.empty()) WriteLog("Approved record not written: " + failed);
    return failed.empty();
}

}  // namespace

CtrLine ParseCtrLine(const std::string& line, bool referenceVariant) {
    CtrLine c;
    const int32_t k = referenceVariant ? 9 : 0;
    if (referenceVariant) c.key = LeftText(line, 9);
    c.isCtr = MidText(line, k + 1, 3) == "CTR";
    if (!c.isCtr) return c;
    std::string account = TrimLeftText(MidTextFrom(line, k + 27));
    size_t zeros = 0;
    while (zeros < account.size() && account[zeros] == '0') ++zeros;
    account.erase(0, zeros);
    const int32_t slash = FindText(account, "/");
    if (slash == 0) return c;
    c.hasAmount = true;
    const std::string digits = MidTextFrom(account, slash + 1);
    c.amount = WithoutLineBreaks(MidText(digits, 1, 6) + "." + MidText(digits, 7, 2));
    c.account = LeftText(account, slash - 1);
    return c;
}

std::string CtrAnswerText(const std::string& line, int32_t k, const std::string& setupCode) {
    std::string l = line;
    const int32_t p = setupCode.empty() ? 0 : FindText(l, setupCode);
    if (TextLength(TrimRightText(l)) < p + 8 || FindText(MidText(l, p + 3, 6), "/") > 0) {
        const int32_t at = p + 4 < TextLength(l) ? p + 4 : TextLength(l);
        l = LeftText(l, at) + SpaceText(4) + MidTextFrom(l, at + 1);
    }
    if (TextLength(l) < p + 9) l += SpaceText(9);
    return WithoutLineBreaks(MidText(l, k + 24, 1) + MidText(l, p + 3, 6) + RightText(l, 1));
}

void ReconcileReplyFile(int32_t& result) {
    result = 0;
    const bool referenceVariant = Num(InstallCode1) == kCodeNine || Num(PurchaseCardLevel) != 0;
    const int32_t k = referenceVariant ? 9 : 0;
    const int32_t keyField = referenceVariant ? 1 : 0;
    const std::string received = ProcFetch(FileRouteInbound);
    const bool live = Num(OperatingMode) == 0;
    std::string line;
    CtrLine ctr;
    bool end = false;
    for (;;) {
        // The next reply line, and the walk over the batch for it.
        int32_t f = 0;
        line.clear();
        ReadFileLine(received, f, line);
        end = f == -1 || (!line.empty() && line[0] == kEsc);
        if (end) line.clear();
        ctr = ParseCtrLine(line, referenceVariant);
        if (!end && !ctr.isCtr) {
            ProcStoreNum(0, AuthorizeOKStore);
            ProcStore(MessageText(kMsgForeignLine), ResponseText);
            result = 1;
            return;
        }
        if (!end && !ctr.hasAmount) continue;
        bool matched = false;
        for (;;) {
            if (ProcFetch(RequestText).empty()) break;
            if (!live) {
                matched = true;
                break;
            }
            // A reply file that has ended answers nothing: the records left
            // go to the work file in either variant, never stamped from an
            // empty line.
            const std::string keyValue =
                LeftText(UpperText(GetField(keyField)) + SpaceText(TextLength(ctr.key)),
                         TextLength(ctr.key));
            if (!end && (k != 0 || ctr.account == GetField(2)) &&
                (ctr.key.empty() || keyValue == ctr.key)) {
                matched = true;
                break;
            }
            if (!AppendRecordToFile(ProcFetch(FileRouteWork))) {
                result = 1;
                return;
            }
            ProcStore(std::string(), RequestText);
            const int32_t batchNo = Num(FileRouteBatchNo);
            if (batchNo != 0 && FileNoOpen(batchNo) && !EndOfFile(batchNo))
                SplitRequestFields(batchNo, 0);
        }
        if (matched) break;
        if (end) {
            result = -1;
            ShowStatus(std::string(), 0, 0, 0);
            return;
        }
    }

    std::string account = ctr.account;
    IdentifyCard(account);
    std::string answer;
    if (live)
        answer = CtrAnswerText(line, k, SetupCode());
    else
        TrainingResponse(answer);
    answer = WithoutLineBreaks(answer);
    // The log classifies the request again; the answer is judged by the
    // module of the merchant the reply line belongs to.
    LogRequestMasked(Num(SettleRecordNo));
    ProcStoreNum(Num(MerchantProcessor + Num(MerchantIndex)), ProcessorCode);
    ProcStore(answer, ResponseText);
    ProcStore(MidTextFrom(answer, 2), AnswerText);
    int32_t outcome = 0;
    CheckAuthApproval(outcome);
    std::string amount = live ? ctr.amount : GetField(Num(AmountField));
    const std::string letter = outcome != 0 ? "A" : "N";
    ProcStoreNum(outcome, AuthorizeOKStore);
    const int32_t n = TextLength(amount);
    ProcStore(letter + (n >= 3 ? LeftText(amount, n - 3) + RightText(amount, 2) : amount),
              TxnStatus);
    std::string sequence = "A", kept = answer;
    // A record whose number the counter cannot give is not stamped: it
    // waits for the next run, as a record no line answered, and the walk
    // goes on.
    if (!SeqNumberFile(sequence, kept, -1)) {
        WriteLog("Approved record not numbered: " + ProcFetch(FileErrorText));
        ProcStoreNum(0, AuthorizeOKStore);
        if (!AppendRecordToFile(ProcFetch(FileRouteWork))) result = 1;
        return;
    }
    ProcStore(sequence, SequenceNumber);
    const std::string approved = ProcFetch(BatchBase) + "A" + ".000";
    ProcStore(approved, BatchFileName);
    if (!AppendApproved(approved)) result = 1;
}

}  // namespace batchfile
}  // namespace nvx
