/*
 * Judges one form item and fills fields that follow from it. A result of 0 accepts the item, a
 * message number refuses it, and -1 from SpecialItemRule comes with restartItem set. Dates are
 * turned to month-day-year before the range and tag rules see them. Both rules also read
 * neighbouring fields, so earlier items must already be stored.
 */
#include "txn/date_rules.h"

#include "core/amounts.h"
#include "core/codes_menu_tables.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/program_entries.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/showf.h"
#include "txn/summary_slots.h"

namespace nvx {

namespace {
constexpr int32_t kMsgRefused = 1;
constexpr int32_t kMsgInvalidDate = 170;
constexpr int32_t kSlotDelCode = 259;
constexpr int32_t kSlotYesLetter = 261;
constexpr int32_t kSlotRestartOnAccount = 407;
}  // namespace

// In format 1, "31-12-2024" gives "12-" + "31" + "-2024"; in format 2, "2024-12-31" gives "12-31"
// + "-" + "2024". Any other format passes unchanged, and the length is not checked here.
std::string MonthFirstDate(const std::string& text) {
    const std::string format = LeftText(ProcFetch(DateFormat), 1);
    if (format == "1") return MidText(text, 4, 3) + LeftText(text, 2) + MidTextFrom(text, 6);
    if (format == "2") return MidTextFrom(text, 6) + "-" + LeftText(text, 4);
    return text;
}

int32_t DateItemRule(int32_t item, const std::string& text, std::string& dateOut) {
    const std::string d = MonthFirstDate(text);
    // The parts must be digits where the rules read numbers; "1a" would
    // otherwise read as 1.
    if (TextLength(d) != 10 || !AllDigits(d, 1, 2) || !AllDigits(d, 4, 2) || !AllDigits(d, 7, 4))
        return kMsgInvalidDate;
    const int32_t day = TextToNum(MidText(d, 4, 2));
    const int32_t year = TextToNum(RightText(d, 4));
    const std::string monthText = LeftText(d, 2);
    const int32_t month = TextToNum(monthText);
    if (year % 4 != 0 && month == 2 && day > 28) return kMsgInvalidDate;
    // The 30-day months stand at odd positions in the list: "09" is found at 5, so day 31 is
    // refused, while "12" is not found and gives 0.
    if (month < 1 || month > 12 || year < 1811 || year > 2099 || day > 31 || day < 1 ||
        (FindText("04060911", monthText) % 2 == 1 && day > 30) || (month == 2 && day > 29))
        return kMsgInvalidDate;
    const std::string tag = FormText(item, FormTag);
    if (tag == "CMQ") {
        dateOut = d;
        return 0;
    }
    const int32_t run = ProcFetchNum(RunMode);
    const bool entryRun = run == 'B' || run == 'D' || run == 'd' || run == 'E';
    if ((tag == "cMD" || tag == "CmD") && item > 1 && entryRun) {
        if (tag == "CmD" || run == 'd') {
            if (TextLess(DateWithDash(d), DateWithDash(ProcFetch(CurrentDate)))) return kMsgInvalidDate;
        }
        // Only run 'D' gets past both tests: the next field is then filled with this date moved by
        // PercentSetting days.
        if (tag == "cMD" && run != 'd') {
            if (run != 'B' && run != 'E')
                PutField(ExpandYear(AdjustDateByDay(d, ProcFetchNum(PercentSetting))), item + 1);
        } else if (tag == "CmD") {
            // The date may equal the preceding field but not come before it, and may lie at most
            // 15 days past the base: with a base of 03-01-2024 the last accepted day is
            // 03-16-2024.
            const std::string base = run == 'B' ? ProcFetch(TxnDate) : MonthFirstDate(GetField(item - 1));
            const std::string previous = MonthFirstDate(GetField(item - 1));
            if (TextLess(DateWithDash(d), DateWithDash(previous)) ||
                TextGreater(DateWithDash(d), DateWithDash(ExpandYear(AdjustDateByDay(base, 15)))))
                return kMsgInvalidDate;
        }
    }
    const int32_t amountField = ProcFetchNum(AmountField);
    std::string cmr = "Cmr";
    const int32_t cmrField = FindTagValue(cmr);
    const int32_t industry = ProcFetchNum(IndustryClass);
    if ((run == 'D' || run == 'd') && ProcFetchNum(TxnType) < TxnKind::AmountChange &&
        (industry == Industry::Hotel || industry == Industry::Cruise) && amountField >= 0 &&
        item > amountField && cmrField >= 0) {
        // The day count is read after LoadRecordSlots, and a count of 0 must skip the division. An
        // amount of 300 over 3 days puts 100 into the Cmr field.
        LoadRecordSlots();
        const int32_t days = ProcFetchNum(SummaryDayCount);
        if (days > 0) PutField(FormatAmountText2(DivNumText(GetFieldAmount(amountField), days)), cmrField);
    }
    return 0;
}

int32_t SpecialItemRule(int32_t& item, const std::string& text, int32_t& restartItem) {
    const std::string tag = FormText(item, FormTag);
    const std::string code = ProcFetch(RequestText);
    if (tag == "DEL" && text == ProcFetch(kSlotDelCode)) {
        item = ProcFetchNum(ShownFieldLimit);
        return 0;
    }
    if (tag == "exp") {
        // The UK acquirers' module reads this tag as the card's start date
        // (MMYY), which lies in the past and may be absent; that module
        // judges it itself before anything is sent.
        if (ProcFetchNum(ProcessorCode) == 'a') return 0;
        // An expiry text must be a valid, unexpired month: the check's 0 is
        // the pass, its 170 and 171 refuse the item.
        std::string yymm = RightText(text, 2) + LeftText(text, 2);
        // The text is MMYY and the check gets the year first, so "1227" goes in as "2712".
        return CheckExpiryDate(yymm, -2) == 0 ? 0 : kMsgInvalidDate;
    }
    if (code == "U5") {
        if (GetFieldNum(1) > 16 || (item == 2 && GetFieldNum(2) > 255)) return kMsgRefused;
        const int32_t row = GetFieldNum(0);
        int32_t m = 0;
        std::string prompt = MenuText(m, row, 0);
        if (item >= 1) {
            const int32_t col = GetFieldNum(1);
            m = 0;
            prompt += " : " + MenuText(m, row, col);
            int32_t pw = 1;
            MenuText(pw, row, col);
            // Only item 1 copies the current number into field 2; doing so on later items would
            // overwrite what was entered there.
            if (item == 1) PutField(NumToText(pw), 2);
            if (GetFieldNum(2) != 0)
                ShowStatus(" password: " + TrimRightText(MessageText(GetFieldNum(2))), 0, 0, 0);
            if (item == 3 && GetField(3) == ProcFetch(kSlotYesLetter)) {
                // The sign selects the store, and 0 is the text read used above, so a zero field
                // needs -kMenuMessageNone: 12 is passed as -12, but -0 would only read.
                int32_t store = GetFieldNum(2) == 0 ? -kMenuMessageNone : -GetFieldNum(2);
                MenuText(store, row, col);
            }
        }
        ShowPromptLine(prompt);
        return 0;
    }
    if (item == 0 && code == "U4") {
        const int32_t n = GetFieldNum(0);
        if (n < 1 || n > 255) return kMsgRefused;
        // Field 1 receives the text even when the number is then refused: 150 shows its message
        // yet fails, 210 passes.
        PutField(MessageText(n), 1);
        return (n < 200 || n > 299) ? kMsgRefused : 0;
    }
    const int32_t type = ProcFetchNum(TxnType);
    if (LeftText(code, 1) != "P" &&
        (((item == 0 || item == 1) && tag == "CMM") ||
         (type > TxnKind::None && type != TxnKind::Command && item == 0))) {
        // Without a registered reader the text stays "X", one character long, so neither test
        // below applies. A longer text returns -1 to restart at the next item, unless it opens
        // with a quote, which refuses.
        std::string reread = "X";
        if (SetupReader read = RegisteredSetupReader()) read(reread);
        if (LeftText(reread, 1) == "\"") return kMsgRefused;
        if (TextLength(reread) > 1) {
            restartItem = item + 1;
            return -1;
        }
        if (ProcFetchNum(AccountField) >= 0 && ProcFetchNum(kSlotRestartOnAccount) != 0 && item == 0 &&
            !GetField(0).empty())
            restartItem = 1;
    }
    return 0;
}

}  // namespace nvx
