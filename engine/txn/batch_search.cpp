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

bool IsListed(const std::string& list, const std::string& code) {
    return code.size() == 2 && FindText(" " + list + " ", " " + code + " ") > 0;
}

// A field value compared as the batch keeps it: the account without blanks
// and dashes, the amount as a number with two decimals.
std::string Comparable(const std::string& value, bool amount) {
    if (amount) return NormalizeAmount(value);
    std::string out;
    for (char c : value)
        if (c != ' ' && c != '-') out += c;
    return out;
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

bool FindOriginalInBatches(const std::string& codes) {
    const int32_t accountField = ProcFetchNum(AccountField);
    const int32_t amountField = ProcFetchNum(AmountField);
    const auto at = [](int32_t field) { return static_cast<size_t>(field) + 1; };
    const std::string account =
        accountField >= 0 ? Comparable(GetField(accountField), false) : std::string();
    const std::string amount =
        amountField >= 0 ? Comparable(GetField(amountField), true) : std::string();
    constexpr size_t kStatusValue = 25;  // value 26 of a record: the status text
    BatchValues values;
    const bool found = WalkBatchRecords(
        0,
        [&](const BatchValues& v) {
            if (v.size() != static_cast<size_t>(kBatchRecordValues) || !IsListed(codes, v[0]))
                return false;
            const std::string status = LeftText(v[kStatusValue], 1);
            if (status != "A" && status != "C") return false;
            if (accountField >= 0 && at(accountField) < v.size()) {
                // Stored accounts may be scrambled; the reader's rule turns
                // them back.
                std::string stored = v[at(accountField)];
                if (LeftText(stored, 2) == "eE") return false;
                if (Comparable(stored, false) != account) return false;
            }
            if (amountField >= 0 && at(amountField) < v.size() &&
                CompareAmounts(Comparable(v[at(amountField)], true), amount) != 0)
                return false;
            return true;
        },
        values);
    WriteLog("Original of " + ProcFetch(RequestText) + (found ? " found" : " not found"));
    return found;
}

}  // namespace nvx
