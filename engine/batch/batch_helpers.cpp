/*
 * Puts single values of the current request into the form the batch and report code expects, and
 * works out small results such as a table row or a time in minutes. The functions do not call one
 * another and keep nothing between calls; they meet only in the shared slots and request fields.
 * The request must therefore be split into its fields first, as the batch cursor does before it
 * normalizes and then reads the amounts. Text positions count from 1, and 0 means not found.
 */
#include "batch/batch_helpers.h"

#include <cstdlib>

#include "core/amounts.h"
#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/showf.h"

namespace nvx {

void NormalizeAmountFields() {
    const int32_t count = ProcFetchNum(FieldCount);
    const std::string decimal = ProcFetch(DecimalChar);
    for (int32_t n = 0; n < count && n < kRequestFieldCount; ++n) {
        const int32_t type = FormNum(n, FormType);
        const std::string text = GetField(n);
        if (type != kFieldTypeAmount4 && type != kFieldTypeAmount) continue;
        // An empty CMX field stays empty even where other empty amounts are formatted, as for
        // "CT".
        if (type == kFieldTypeAmount && text.empty() && UpperText(FormText(n, FormTag)) == "CMX")
            continue;
        const int32_t decimals = type == kFieldTypeAmount4 ? 4 : 2;
        // Used for the zero test alone; what is written back is formatted from the field's own
        // text.
        const std::string minor = NormalizeDecimals(text, decimals);
        if (ProcFetch(RequestText) != "CT" && AmountSign(minor) == 0 &&
            ProcFetchNum(RequestSource) == 0) {
            PutField(std::string(), n);
            continue;
        }
        const int32_t k = (decimal == "," || decimal == ".") && type == kFieldTypeAmount4 ? 1 : 2;
        PutField(FormatAmountText(text, k, decimals), n);
    }
}

void StripFormatCodes(std::string& text) {
    const int32_t t = FindText(text, "~");
    // The longer code is tried first: in "AB~1234~CD" t is 3, position 8 holds the closing "~",
    // and "ABCD" remains.
    if (t > 0) {
        if (MidText(text, t + 5, 1) == "~")
            text = LeftText(text, t - 1) + MidTextFrom(text, t + 6);
        else if (MidText(text, t + 2, 1) == "~")
            text = LeftText(text, t - 1) + MidTextFrom(text, t + 3);
    }
    const int32_t lt = FindText(text, "<");
    if (lt > 0 && MidText(text, lt + 4, 1) == ">") text = LeftText(text, lt - 1);
}

void SetDateTimeSlots() {
    ProcStore(ProcFetch(CurrentDate), TxnDate);
    ProcStore(TimeText(), TxnTime);
}

void RestoreSlot224() { ProcStoreNum(ProcFetchNum(MenuPositionSaved), RunMode); }

void GetDelTimFields(int32_t& result) {
    result = 0;
    if (TagValueOrDefault("DEL", ProcFetch(NoLetter)) != ProcFetch(YesLetter)) return;
    result = -1;
    const std::string time = TagValueOrDefault("TIM", "0");
    // The digit test comes before the conversion, so signs, blanks and longer texts count as bad
    // times.
    const bool digits = !time.empty() && time.size() <= 4 &&
                        time.find_first_not_of("0123456789") == std::string::npos;
    const int32_t hhmm = digits ? TextToNum(time) : -1;
    if (hhmm < 0 || hhmm / 100 > 23 || hhmm % 100 > 59) {
        WriteLog("bad TIM:" + time);
        result = 0;
        return;
    }
    // "1330" gives 13 * 60 + 30 = 810; "0000" gives 0, the same as no delivery.
    result = hhmm / 100 * 60 + hhmm % 100;
}

void PadEntryField(int32_t& cursor, int32_t& column, int32_t field) {
    if (field < 0 || field >= kRequestFieldCount) return;
    std::string text = GetField(field);
    if (FormNum(field, FormType) == 2) {
        const bool yearFirst = ProcFetch(DateFormat) == "2";
        const int32_t first = yearFirst ? 4 : 2;
        const int32_t second = yearFirst ? 7 : 5;
        if (cursor == first || cursor == second) {
            ++cursor;
            ++column;
            // Makes sure the separator's place exists before it is written: "12" with cursor 2
            // becomes "12-" with cursor 3.
            if (TextLength(text) < cursor) text += SpaceText(cursor - TextLength(text));
            text[static_cast<size_t>(cursor - 1)] = '-';
        }
    }
    // The expiry field is not written back, though cursor and column may have moved.
    if (field != ProcFetchNum(ExpiryField)) PutField(text, field);
}

int32_t CodeRow(const std::string& code) {
    constexpr int32_t kCodeCellWidth = 4;
    if (TextLength(code) != 2) return 0;
    // Position 1 gives row 1, position 5 row 2, and not found (0 + 3) / 4 = 0.
    return (FindText(ProcFetch(TxCodeTable), code) + 3) / kCodeCellWidth;
}

}  // namespace nvx
