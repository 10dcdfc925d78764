/*
 * Reads records from a numbered file into the request slots and judges them by the letter in
 * RunMode. SelectNextRecord splits one record, has ImagesPassFilters copy and compare its fields,
 * applies the code and status tests, and then calls OperationTest. A rejected record ends the call
 * with selected 0, and so does the end of the file, so the caller has to test the file itself to
 * tell the two apart.
 */
#include "txn/record_selection.h"

#include "batch/batch.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/entry_helpers.h"
#include "txn/item_validation.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kMsgTransferCodes = 348;
constexpr int32_t kTableLineFields = 19;
constexpr int32_t kHistoryDateTagLimit = 19;

// Codes outside 1 to 255 match nothing, so the cast to char cannot turn a larger number into a
// listed letter.
bool In(const char* set, int32_t c) {
    return c > 0 && c < 256 && FindText(set, std::string(1, static_cast<char>(c))) > 0;
}

// The status letter of the record (slot 48); an empty one passes the
// letter tests like a listed one.
bool StatusIn(const char* letters) {
    return FindText(letters, LeftText(ProcFetch(TxnStatus), 1)) > 0;
}

// The field images and the operator's filters.
bool ImagesPassFilters(int32_t op, const std::string& code) {
    bool pass = true;
    const int32_t amountField = ProcFetchNum(AmountField);
    const int32_t amount2Field = ProcFetchNum(Amount2Field);
    // The loop runs on after a mismatch because every image slot must be filled for this record;
    // otherwise images of the record before would remain.
    for (int32_t i = 0; i < kImagedFields; ++i) {
        std::string image = GetField(i);
        const bool secondAmountOfT = op == 'T' && i == amount2Field;
        if (secondAmountOfT && code == "CA" && AmountSign(image) == 0) image.clear();
        ProcStore(image, kFieldImageFirst + i);
        if (secondAmountOfT) continue;
        // Only the comparison is skipped, the image is already stored. With an amount field of 3,
        // fields 4 to 20 are not filtered in these modes.
        if (In("CXYO", op) && i > amountField) continue;
        if (op == 'H' && i >= kHistoryDateTagLimit) continue;
        const std::string filter = ProcFetch(kFilterFirst + i);
        // The filter is a prefix and case does not count: "ab" accepts "ABC" but not "XAB".
        if (!filter.empty() && LeftText(UpperText(image), TextLength(filter)) != UpperText(filter))
            pass = false;
    }
    return pass;
}

// The test of each operation.
bool OperationTest(int32_t op, std::string& code, const std::string& processorList) {
    switch (op) {
        case 'B':
            return StatusIn("ACNDVR");
        case 'H': {
            int32_t mode = -3;
            Showf(mode);
            code = ProcFetch(RequestText);
            // FindTagValue replaces the tag's name by its value. When that is empty, the record's
            // transaction date is compared instead; both ends of the range belong to it.
            std::string tag = "CmD";
            FindTagValue(tag);
            const std::string date = DateWithDash(tag.empty() ? ProcFetch(TxnDate) : tag);
            return !(date > ProcFetch(RangeEndDate) || date < ProcFetch(RangeStartDate));
        }
        case 'L': {
            const int32_t amountField = ProcFetchNum(AmountField);
            if (amountField == -1 || code != "G1") return false;
            // The limit is the merchant's own slot, and an amount equal to it fails.
            const std::string limit = ProcFetch(BinFloorBase + ProcFetchNum(MerchantIndex));
            return CompareAmounts(NormalizeAmount(GetField(amountField)), limit) < 0;
        }
        case 'R': {
            const std::string date = ProcFetch(kFilterFirst);
            if (date.empty()) return true;
            // The digits are cut into pairs by position: "240315" becomes "24/03/15", which must
            // occur somewhere in the response text. An empty filter accepts every record.
            const std::string d = DateDigits(date);
            const std::string stamp =
                LeftText(d, 2) + "/" + MidText(d, 3, 2) + "/" + MidText(d, 5, 2);
            return FindText(ProcFetch(ResponseText), stamp) > 0;
        }
        case 'T': {
            if (code == "CA") return true;
            const int32_t processor = ProcFetchNum(ProcessorCode);
            return FindText(MessageText(kMsgTransferCodes), code) > 0 &&
                   !In(processorList.c_str(), processor) && processor != 'O' && processor != 'o';
        }
        case 'C':
        case 'X':
        case 'Y':
            return code == "C4";
        case 'O':
            return code == "C1" || code == "C4";
        case 'c':
            return code == "GA";
        default:
            return true;
    }
}

}  // namespace

void MoveTableLineUp() {
    // Runs from the highest field down so that each value is copied before it is overwritten:
    // field 18 goes to 19 first, field 0 to 1 last. The old field 19 is lost.
    for (int32_t i = kTableLineFields; i >= 1; --i) PutField(GetField(i - 1), i);
    PutField(ProcFetch(RequestText), 0);
    ProcStore(kTableRecordCode, RequestText);
}

void SelectNextRecord(const std::string& processorList, int32_t& skipP, int32_t& selected,
                      int32_t& approved, int32_t fileNo, int32_t splitMode, std::string& code,
                      int32_t& menuEntry) {
    const int32_t op = ProcFetchNum(RunMode);
    for (;;) {
        selected = 0;
        if (EndOfFile(fileNo)) return;
        SplitRequestFields(fileNo, splitMode);
        if (op == 'm' || op == 'n') MoveTableLineUp();
        selected = -1;
        approved = -1;
        ProcStoreNum(0, ResendRecord);
        code = ProcFetch(RequestText);
        if (op != 'R' && !ImagesPassFilters(op, code)) selected = 0;
        // Passed over within this call, not reported as rejected. The first record that gets
        // beyond this line clears skipP, even if a later test rejects it.
        if (LeftText(code, 1) == "P" && skipP == -1) continue;
        skipP = 0;
        if (!In("RFtmn", op)) {
            // "C4" passes, "Ca" fails on its second character and "P1" on its first.
            if (CharCodeAt(code, 2) >= 'a' || !In("CDGLM", CharCodeAt(code, 1))) selected = 0;
            if (In("CORTXYc", op) && !StatusIn("AC")) selected = 0;
        }
        if (selected == 0) return;
        if (!OperationTest(op, code, processorList)) selected = 0;
        if (selected == 0 || op == 'R') return;
        if (!In("CIMOTFXYtmnc", op)) {
            int32_t row = 0, column = -1;
            // A record whose code has no menu row is passed over and the next one is read;
            // menuEntry then keeps its former value.
            if (LookupTransactionCode(row, column, code) == 0) continue;
            ProcStoreNum(row, MenuRowCurrent);
            menuEntry = column;
        }
        // The card of the record is identified again, as for a new request.
        IdentifyRequestCard();
        if (splitMode != 0) {
            // The object lives to the end of this block, so it spans the approval test that
            // follows.
            const StoredRecordJudgement stored;
            CheckAuthApproval(approved);
        }
        // Modes "B" and "H" also list records that were not approved, so approved is only reported
        // to the caller there.
        if (op != 'B' && op != 'H' && approved == 0) selected = 0;
        return;
    }
}

}  // namespace nvx
