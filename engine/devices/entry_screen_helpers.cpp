#include "devices/entry_screen_helpers.h"

#include <charconv>
#include <optional>

#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/file_services.h"
#include "core/merchant_walk.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "txn/batch_line.h"
#include "txn/entry_helpers.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kNoVatProcessor = 'v';
constexpr int32_t MsgLookupTables = 505;
constexpr int32_t kLookupGroup = 4;  // three letters of a code and its flag
constexpr int32_t kRecurringUnlimited = 999;
constexpr int32_t kTwiceMonthlyDay = 15;
// The longest amount in cents that the VAT takes; longer texts are no
// amounts a clerk types.
constexpr size_t kLongestCents = 15;

bool AmountIncludesVat() { return ProcFetchNum(Option11Flag) != 0; }

// A whole number of a cents text ("-" allowed in front); nothing for a text
// that is no such number or is too long.
std::optional<int64_t> CentsValue(const std::string& text) {
    std::string t = text;
    bool negative = !t.empty() && t[0] == '-';
    if (negative) t.erase(0, 1);
    if (t.empty()) return int64_t{0};
    if (t.size() > kLongestCents) return std::nullopt;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return negative ? -v : v;
}

// num / den rounded to the nearest whole number, halves away from zero.
int64_t RoundedQuotient(__int128 num, __int128 den) {
    const bool negative = (num < 0) != (den < 0);
    if (num < 0) num = -num;
    if (den < 0) den = -den;
    const __int128 q = (2 * num + den) / (2 * den);
    return static_cast<int64_t>(negative ? -q : q);
}

}  // namespace

void ComputeVatField(int32_t n) {
    std::string rate = "VA2VT2";
    const int32_t rateField = FindTagValue(rate);
    const int32_t amountField = ProcFetchNum(AmountField) == -1 ? 0 : ProcFetchNum(AmountField);
    if (n < 1 || rateField == -1) return;
    const std::string zero = FormatAmountText2("0");
    if (ProcFetchNum(PurchaseCardFlag) == 0 ||
        (ProcFetchNum(InstallCode1) == kNoVatProcessor && ProcFetchNum(AccountField) != -1 &&
         ProcFetchNum(MerchantIndex) != 0)) {
        if (rateField >= 0) ShowEntryField(rateField, 0, 0, zero);
        ShowEntryField(n, 0, 0, zero);
        return;
    }
    // The share is worked out exactly and rounded once: 17.50 % of 123.45
    // is 21.60375, so 21.60. Rounding the units and the cents apart and
    // adding them would round twice and give 21.61.
    const std::optional<int64_t> amount = CentsValue(GetFieldAmount(amountField));
    const std::optional<int64_t> hundredths = CentsValue(NormalizeAmount(rate));
    int64_t vat = 0;
    if (amount && hundredths) {
        const __int128 product = static_cast<__int128>(*amount) * *hundredths;
        if (!AmountIncludesVat()) {
            vat = RoundedQuotient(product, 10000);
        } else if (*hundredths > -10000) {
            // The amount holds the VAT already: its share is rate / (100 + rate).
            vat = RoundedQuotient(product, 10000 + static_cast<__int128>(*hundredths));
        }
    } else {
        WriteLog("VAT not computed: amount or rate is no number");
    }
    ShowEntryField(n, 0, 0, FormatAmountText2(std::to_string(vat)));
}

void ShowAmountTotal(int32_t a, int32_t b, std::string& base, std::string& item,
                     std::string& total) {
    const int32_t amountField = ProcFetchNum(AmountField);
    const int32_t baseField = amountField == -1 ? ProcFetchNum(ExtraAmountField) : amountField;
    base = GetFieldAmount(baseField);
    item = GetFieldAmount(b);
    total = base;
    if (AmountIncludesVat()) {
        item = "-" + item;
    } else if (a > amountField) {
        total = AddNumText(base, item);
    }
    // The console line of the total has no screen inside the library.
}

// ---- Lookup tables -------------------------------------------------------------

namespace {

struct LookupRecord {
    std::string key;
    std::string description;
};

// The records of the table file of code, in order; a record whose key or
// description holds "~" or "|" would break the list it goes into and is
// left out. Stops after limit records (0: no limit).
std::vector<LookupRecord> TableRecords(const std::string& code, size_t limit) {
    std::vector<LookupRecord> out;
    std::string name = code;
    int32_t found = 0;
    TableFileName(name, found);
    if (found == 0) return out;
    auto lines = platform::ReadLines(NativeFileName(name));
    if (!lines) return out;
    for (const std::string& line : *lines) {
        if (limit != 0 && out.size() >= limit) break;
        if (TrimRightText(line).empty()) continue;
        BatchValues v;
        if (!ParseBatchLine(line, v) || v.empty()) continue;
        LookupRecord r{v[0], v.size() > 1 ? v[1] : std::string()};
        if (r.key.find_first_of("~|") != std::string::npos ||
            r.description.find_first_of("~|") != std::string::npos) {
            WriteLog("Lookup record left out: " + code);
            continue;
        }
        out.push_back(r);
    }
    return out;
}

void LoadLookupTables() {
    std::string codes = MessageText(MsgLookupTables);
    std::string entries;
    for (int32_t at = 1; at <= TextLength(codes); at += kLookupGroup) {
        const std::string code = MidText(codes, at, 3);
        if (TrimRightText(code).empty()) continue;
        const std::vector<LookupRecord> records = TableRecords(code, kLookupRecordsKept);
        for (const LookupRecord& r : records) entries += "~" + code + r.key + "|" + r.description;
        if (records.empty()) SetMidText(codes, at, 3, "   ");
    }
    ProcStore(entries + "~", LookupEntries);
    ProcStore(codes, LookupCodes);
}

// The position of code among the groups of the code list, 0 when absent.
int32_t CodePosition(const std::string& codes, const std::string& code) {
    for (int32_t at = 1; at <= TextLength(codes); at += kLookupGroup)
        if (MidText(codes, at, 3) == code) return at;
    return 0;
}

}  // namespace

void LookupTable(int32_t& mode, std::string& value, std::string& work, int32_t& found,
                 int32_t& notFound, int32_t f) {
    if (mode == kLookupLoad) {
        LoadLookupTables();
        return;
    }
    found = 0;
    work.clear();
    const std::string entries = ProcFetch(LookupEntries);
    const std::string codes = ProcFetch(LookupCodes);
    const std::string code = FormText(f, FormTag);
    mode = code.empty() || codes.empty() ? 0 : CodePosition(codes, code);
    if (mode == 0) return;

    const std::string head = "~" + code;
    bool hit = false;
    const size_t at = entries.find(value.empty() ? head : head + value + "|");
    if (at != std::string::npos) {
        const size_t bar = entries.find('|', at);
        if (bar != std::string::npos) {
            if (value.empty()) value = entries.substr(at + head.size(), bar - at - head.size());
            const size_t end = entries.find('~', bar);
            work = entries.substr(bar + 1, (end == std::string::npos ? entries.size() : end) - bar - 1);
            hit = true;
        }
    } else if (!value.empty()) {
        // Only the first records of a table are kept in memory; the file
        // knows the rest.
        for (const LookupRecord& r : TableRecords(code, 0)) {
            if (r.key == value) {
                work = r.description;
                hit = true;
                break;
            }
        }
        if (!hit) notFound = 1;
    }
    if (hit) found = MidText(codes, mode + 3, 1) == " " ? -1 : 0;
    if (found != 0) ShowEntryField(f + 1, 0, 0, work);
}

// ---- Recurring payments ---------------------------------------------------------

namespace {

// Year, month and day of a date in the configured form; nothing when the
// text is no date, so that a schedule line without a start never falls due.
struct DayParts {
    int32_t year = 0, month = 0, day = 0;
};
std::optional<DayParts> DateParts(const std::string& date) {
    if (TextLength(TrimRightText(date)) < 6) return std::nullopt;
    const std::string ymd = DateWithDash(date);
    if (ymd.size() != 8 || ymd.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    DayParts p{TextToNum(ymd.substr(0, 4)), TextToNum(ymd.substr(4, 2)), TextToNum(ymd.substr(6, 2))};
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31) return std::nullopt;
    return p;
}

}  // namespace

void RecurringDue(int32_t n, int32_t& result) {
    result = 0;
    const std::string today = ProcFetch(CurrentDate);
    const std::string start = GetField(n + 1);
    const int32_t count = TextToNum(GetField(n));
    const int32_t paid = TextToNum(GetField(n + 3));
    const std::optional<DayParts> s = DateParts(start);
    const std::optional<DayParts> t = DateParts(today);
    if (!s || !t) return;
    int32_t doy = 0, startDay = 0, todayDay = 0;
    SplitDate(start, doy, startDay);
    SplitDate(today, doy, todayDay);
    if (startDay <= 0) return;
    if (count != kRecurringUnlimited && count <= paid) return;

    const std::string frequency = GetField(n + 2);
    const std::string letter = UpperText(LeftText(frequency, 1));
    if (letter == "S" && startDay < kTwiceMonthlyDay) return;
    const int32_t interval = letter == "W" ? 7 : TextToNum(frequency);
    if (interval != 0) {
        if ((todayDay - startDay) / interval - paid > 0) result = -1;
        return;
    }
    int32_t months = 1;
    if (letter == "Y") months = 12;
    else if (letter == "H") months = 6;
    else if (letter == "Q") months = 3;
    else if (letter == "B") months = 2;
    int32_t elapsed = (t->year - s->year) * 12 + t->month - s->month;
    const bool twice = letter == "S";
    if (twice) {
        elapsed *= 2;
        if (s->day > kTwiceMonthlyDay && t->day < kTwiceMonthlyDay) elapsed -= 2;
        else if (s->day > kTwiceMonthlyDay || t->day < kTwiceMonthlyDay) elapsed -= 1;
    }
    const int32_t due = elapsed / months - paid;
    if (due <= 0) return;
    if (due == 1 && !twice && s->day > t->day) return;
    result = -1;
}

}  // namespace nvx
