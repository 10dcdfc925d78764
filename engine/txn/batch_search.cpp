#include "txn/batch_search.h"

#include <functional>

#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/batch_line.h"

namespace nvx {

namespace {

constexpr int32_t kRecordKeyLength = 7;
constexpr size_t kReceiptValue = 26;  // value 27 of a record: the receipt block

// The record key inside the receipt block of a record's values.
std::string KeyOfRecord(const BatchValues& values) {
    if (values.size() <= kReceiptValue) return std::string();
    const std::string marker = "<" + MessageText(MsgReceiptMarker) + ">";
    const int32_t p = FindText(values[kReceiptValue], marker);
    if (p == 0) return std::string();
    return MidText(values[kReceiptValue], p + TextLength(marker), kRecordKeyLength);
}

}  // namespace

std::string BatchFileBase() {
    const std::string prefix = ProcFetch(FilePrefix);
    const int32_t mode = ProcFetchNum(OperatingMode);
    if (mode == -1) return LeftText(prefix, 3) + "DEMO";
    if (mode == 1) return LeftText(prefix, 3) + "TRAI";
    std::string word = MidText(prefix, 4, 4);
    const int32_t dot = FindText(word, ".");
    if (dot > 0) word = LeftText(word, dot - 1);
    return LeftText(prefix, 3) + word;
}

std::string MonthFileExtension(int32_t n) {
    if (n < 0) n = 0;
    const std::string today = DateWithDash("~");
    const int32_t year = TextToNum(LeftText(today, 4));
    int32_t month = TextToNum(MidText(today, 5, 2));
    int32_t yearsBack = n / 12;
    month -= n % 12;
    if (month <= 0) {
        month += 12;
        ++yearsBack;
    }
    const int32_t y = year - yearsBack;
    const int32_t lastDigit = ((y % 10) + 10) % 10;
    std::string mm = std::to_string(month);
    if (mm.size() < 2) mm = "0" + mm;
    return std::to_string(lastDigit) + mm;
}

namespace {

// Walks the records of the open batch files of every merchant letter and,
// for months > 0, of their files of that many months before, in the order
// of the key search; the first record match accepts is returned in values.
bool WalkBatchRecords(int32_t months, const std::function<bool(const BatchValues&)>& match,
                      BatchValues& values) {
    const std::string base = BatchFileBase();
    const std::string letters = ProcFetch(MerchantLetters);
    for (int32_t n = -1; n < months; ++n) {
        const std::string extension =
            "." + (n == -1 ? MessageText(MsgOpenBatchExtension) : MonthFileExtension(n));
        for (char letter : letters) {
            if (letter == ' ') continue;
            BatchFileReader reader(base + letter + extension);
            if (!reader.IsOpen()) continue;
            // The open batch begins with the date it was started.
            if (n == -1) reader.Next(values, false);
            while (reader.Next(values, true))
                if (match(values)) return true;
        }
    }
    return false;
}

}  // namespace

int32_t FindInBatches(const std::string& key) {
    std::string wanted = key;
    const int32_t gt = FindText(wanted, ">");
    if (gt > 0) wanted = MidTextFrom(wanted, gt + 1);
    BatchValues values;
    const bool found = WalkBatchRecords(
        kSearchedMonths, [&](const BatchValues& v) { return KeyOfRecord(v) == wanted; }, values);
    if (found) {
        StoreBatchValues(values, kRecordTwoLines);
        return -1;
    }
    ProcStore(std::string(), RequestText);
    return 0;
}

}  // namespace nvx
