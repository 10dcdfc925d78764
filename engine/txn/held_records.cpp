#include "txn/held_records.h"

#include <string>
#include <vector>

#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/numbered_files.h"
#include "core/request_entry.h"
#include "core/request_fields.h"
#include "core/request_lines.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "txn/entry_helpers.h"
#include "txn/item_validation.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kMsgHeldRecordFile = 529;
constexpr int32_t kMsgAnotherLineItem = 142;
constexpr int32_t kMsgInvalidRequest = 166;
constexpr int32_t kMsgFileError = 131;

// The held-record file through the data-file naming: the prefix and the
// text of its message in the data directory, the name the authorization
// reads it under.
std::string HeldFileName() { return NumToText(kMsgHeldRecordFile); }

void EmptyHeldFile() {
    int32_t n = 0, failed = 0;
    OpenFileRetry(HeldFileName(), OpenWrite, n, failed);
    if (failed == 0) CloseFileNo(n);
}

// The records the held-record file holds, sale first.
std::vector<std::string> HeldLines() {
    std::vector<std::string> out;
    const std::string name = HeldFileName();
    int32_t ended = 0;
    std::string line;
    for (;;) {
        ReadFileLine(name, ended, line);
        if (ended != 0) break;
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// Whether code is one of the enabled codes (four characters a code in the
// code table: the two letters, then its menu row and column).
bool Enabled(const std::string& code) {
    const std::string table = ProcFetch(TxCodeTable);
    if (code.size() != 2) return false;
    for (size_t at = 0; at + 2 <= table.size(); at += 4)
        if (table.compare(at, 2, code) == 0) return true;
    return false;
}

// The question is not asked for an American Express line item: one such
// record ends the collection.
bool EndsCollection(const std::string& code) {
    return code == "P3" ||
           (ProcFetchNum(MerchantIndex) == 3 && ProcFetchNum(PurchaseCardLevel) == -3);
}

int32_t Refuse(const std::string& why) {
    WriteLog("Line records refused: " + why);
    return kMsgInvalidRequest;
}

}  // namespace

void StartHeldRecordFile() {
    const int32_t level = ProcFetchNum(PurchaseCardLevel);
    if (level == 2 || level == -2) EmptyHeldFile();
}

bool TakesHeldRecords() {
    const std::string code = ProcFetch(RequestText);
    if (code == "IB" || code == "C6") return false;
    if (ProcFetchNum(RunMode) == 'I' || ProcFetchNum(AnswerKindFlag) != 0) return false;
    return LeftText(code, 1) == "P" || ProcFetchNum(PurchaseCardFlag) == 1;
}

int32_t CheckRequestLineRecords(bool heldRoad) {
    const std::vector<std::string>& lines = RequestLineRecords();
    if (lines.empty()) return 0;
    // Line records that nothing would copy into the batch after the sale are
    // refused with it rather than dropped.
    const int32_t level = ProcFetchNum(PurchaseCardLevel);
    if (!heldRoad || ProcFetchNum(PurchaseCardFlag) != 1 || (level != 2 && level != -2))
        return Refuse("the transaction takes none");
    if (static_cast<int32_t>(lines.size()) > kHeldRecordLimit) return Refuse("more than the limit");
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        if (line.size() > kLineRecordMaxLength) return Refuse("a line that is too long");
        const std::string code = UpperText(RequestToken(line, 0));
        if (LeftText(code, 1) != "P" || !Enabled(code)) return Refuse("no line-item code: " + code);
        if (EndsCollection(code) && k + 1 < lines.size())
            return Refuse("a record after " + code);
    }
    return 0;
}

int32_t CollectHeldRecords() {
    const std::vector<std::string>& lines = RequestLineRecords();
    EmptyHeldFile();
    int32_t appended = 0;
    const int32_t present = 0;
    size_t next = 0;
    for (;;) {
        const std::string code = ProcFetch(RequestText);
        int32_t answer = 0;
        if (appended >= present && ProcFetchNum(PurchaseCardFlag) == 1 &&
            appended < kHeldRecordLimit && !EndsCollection(code)) {
            const bool clerk = ConsoleCanAnswer();
            AskRetry(kMsgAnotherLineItem, 0, answer);
            // No clerk answers inside the library (nor once the console's key
            // file has run out): the request's own line records do, another
            // one follows while lines are left.
            if (!clerk) answer = next < lines.size() ? -1 : 0;
        }
        if (answer != -1) break;
        int32_t skip = 0;
        AppendHeldRecord(skip);
        ClearFieldSlots();
        if (LeftText(code, 1) != "P") {
            const int32_t merchant = ProcFetchNum(MerchantIndex);
            const std::string item = "P" + std::string(1, static_cast<char>(merchant + 48));
            ProcStore(item, RequestText);
            if (Enabled(item)) {
                int32_t mode = -3;
                Showf(mode);
                ProcStoreNum(merchant, MerchantIndex);
            }
        }
        if (next < lines.size()) {
            ProcStore(lines[next++], RequestText);
            SplitRequestFields(0, kSplitStore);
            ProcStore(UpperText(ProcFetch(RequestText)), RequestText);
            int32_t mode = -3;
            Showf(mode);
        }
        ++appended;
    }
    if (ProcFetchNum(PurchaseCardFlag) != 1 || (appended == 0 && present == 0)) return 0;

    // The last record joins the others; the sale, the file's first line, is
    // the transaction that is authorized.
    int32_t skip = 0;
    AppendHeldRecord(skip);
    const std::vector<std::string> held = HeldLines();
    if (static_cast<int32_t>(held.size()) != appended + 1) {
        // A held-record file that did not take every record would let the
        // sale go out without its line items.
        WriteLog("Held-record file incomplete: " + NumToText(static_cast<int32_t>(held.size())));
        EmptyHeldFile();
        return kMsgFileError;
    }
    ProcStore(held.front(), RequestText);
    SplitRequestFields(0, kSplitStore);
    int32_t mode = -4;
    Showf(mode);
    if (ProcFetchNum(AccountField) >= 0) {
        const int32_t card = IdentifyRequestCard();
        if (card != 0) {
            EmptyHeldFile();
            return card;
        }
    }
    const int32_t fieldCount = ProcFetchNum(FieldCount);
    if (fieldCount >= 1) PutField(NumToText(appended), fieldCount - 1);
    return 0;
}

}  // namespace nvx
