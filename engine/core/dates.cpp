/*
 * Converts dates between the configured form, chosen by DateFormat, and fixed digit forms, and
 * builds day arithmetic and the card expiry check on top. The converters move characters by
 * position and do not check that the text is a real date. Where "~" is accepted it is replaced by
 * the CurrentDate slot before the length is looked at, whereas TodayDate asks the clock.
 * CheckExpiryDate gets the current month through DateWithSlash, so it follows that slot too.
 */
#include "core/dates.h"

#include <cstdio>

#include "core/amounts.h"
#include "core/slot_store.h"
#include "platform/clock.h"

namespace nvx {

namespace {

// An installation, not request state: the transaction program installs its
// parser once, and a test reset must not take it away.
SwipeParserFn& SwipeParser() {
    static SwipeParserFn parser = nullptr;
    return parser;
}

Text FormatCode() { return ProcFetch(DateFormat); }

Text TodayOrDate(const Text& d) { return d == "~" ? ProcFetch(CurrentDate) : d; }

// MM-DD-YYYY rearranged into the configured form.
Text ArrangeMonthFirst(const Text& mdy) {
    Text code = FormatCode();
    if (code == "1") return MidText(mdy, 4, 3) + LeftText(mdy, 2) + MidTextFrom(mdy, 6);
    if (code == "2") return RightText(mdy, 4) + "-" + LeftText(mdy, 5);
    return mdy;
}

// The century of a two-digit year: 00 to 79 are 2000 to 2079.
Text CenturyOf(const Text& yy) { return TextLess(yy, "80") ? "20" : "19"; }

int DaysInMonth(int month, int year) {
    if (month == 2) return year % 4 == 0 ? 29 : 28;
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    return 31;
}

// Days of a year of the two-digit cycle, and days before it in the cycle.
int DaysInYear(int y) { return y % 4 == 0 ? 366 : 365; }
// (y + 3) / 4 counts the leap years before y, year 0 being one of them: y = 1 gives 365 + 1 = 366.
int64_t DaysBeforeYear(int y) { return 365 * int64_t{y} + (y + 3) / 4; }

constexpr int64_t kDaysPerCentury = 36525;  // 25 leap years in every 100

}  // namespace

void InstallSwipeParser(SwipeParserFn fn) { SwipeParser() = fn; }

Text TodayDate() {
    std::tm now = platform::LocalTime();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", now.tm_mon + 1, now.tm_mday,
                  now.tm_year + 1900);
    return ArrangeMonthFirst(buf);
}

Text DateDigits(const Text& date) {
    Text d = TodayOrDate(date);
    if (TextLength(d) < 8) return SpaceText(6);
    Text code = FormatCode();
    if (code == "2") {
        // A 10-character year-first date has two century digits in front, so each position moves
        // on by 2: 2024-03-15 has its month at 6 and its year at 3, giving 031524.
        int32_t o = TextLength(d) == 8 ? 0 : 2;
        return MidText(d, o + 4, 2) + RightText(d, 2) + MidText(d, o + 1, 2);
    }
    if (code == "1") return MidText(d, 4, 2) + MidText(d, 1, 2) + RightText(d, 2);
    return MidText(d, 1, 2) + MidText(d, 4, 2) + RightText(d, 2);
}

Text DateWithSlash(const Text& date) {
    Text d = TodayOrDate(date);
    if (TextLength(d) <= 6) {
        Text padded = SpaceText(6);
        LeftJustifyInto(padded, d);
        return RightText(padded, 2) + LeftText(padded, 2) + MidText(padded, 3, 2);
    }
    Text code = FormatCode();
    if (code == "1") {
        d = MidText(d, 4, 3) + LeftText(d, 2) + MidTextFrom(d, 6);
    } else if (code == "2") {
        if (TextLength(d) == 10) d = MidTextFrom(d, 3);
        // With the century cut off, 24-03-15 becomes 03-15/24, which puts month, day and year
        // where the shared return line reads them, giving 240315.
        d = MidTextFrom(d, 4) + "/" + LeftText(d, 2);
    }
    return RightText(d, 2) + LeftText(d, 2) + MidText(d, 4, 2);
}

Text DateWithDash(const Text& date) {
    Text d = TodayOrDate(date);
    Text code = FormatCode();
    if (TextLength(d) <= 6) {
        Text padded = SpaceText(6);
        LeftJustifyInto(padded, d);
        Text yy = RightText(padded, 2);
        return CenturyOf(yy) + yy + LeftText(padded, 2) + MidText(padded, 3, 2);
    }
    if (code == "2" && TextLength(d) == 8) {
        Text yy = LeftText(d, 2);
        return CenturyOf(yy) + yy + MidText(d, 4, 2) + RightText(d, 2);
    }
    if (code == "1") {
        d = MidText(d, 4, 3) + LeftText(d, 2) + MidTextFrom(d, 6);
    } else if (code == "2") {
        d = MidText(d, 6, 5) + "-" + LeftText(d, 4);
    }
    return RightText(d, 4) + LeftText(d, 2) + MidText(d, 4, 2);
}

Text YearFirstDate(const Text& d) {
    if (d == "0000000000") return "00000000";
    return DateWithDash(d);
}

Text ExpandYear(const Text& d) {
    Text century = TextLength(d) == 8 ? MidText(d, 5, 2) : CenturyOf(RightText(d, 2));
    Text mdy = LeftText(d, 2) + "-" + MidText(d, 3, 2) + "-" + century + RightText(d, 2);
    return ArrangeMonthFirst(mdy);
}

Text AdjustDateByDay(const Text& date, int32_t n) {
    Text d = date;
    int64_t year;
    if (TextLength(d) > 6) {
        year = TextToNum(FormatCode() == "2" ? LeftText(d, 4) : RightText(d, 4));
        d = DateDigits(d);
    } else {
        year = 1900 + int64_t{TextToNum(RightText(d, 2))};
        if (year < 1950) year += 100;
    }
    int month = TextToNum(MidText(d, 1, 2));
    int day = TextToNum(MidText(d, 3, 2));
    int y = static_cast<int>(((year % 100) + 100) % 100);
    if (n != 0) {
        // Day by day stepping over a calendar whose leap years are those
        // divisible by 4 repeats every hundred years, and only the two-digit
        // year is kept: so the step is done as one move within that cycle.
        // A date that is no date is first brought to the nearest one.
        if (month < 1) month = 1;
        if (month > 12) month = 12;
        if (day < 1) day = 1;
        if (day > DaysInMonth(month, y)) day = DaysInMonth(month, y);
        // The serial counts days from 0 at January 1 of year 00. For 022824 and n = 2, the 8766
        // days before year 24, 31 for January and 27 make 8824; 8826 then walks back to March 1.
        int64_t serial = DaysBeforeYear(y) + day - 1;
        for (int m = 1; m < month; ++m) serial += DaysInMonth(m, y);
        // The second modulo keeps the serial from going negative when n reaches back past year 00:
        // one day before 010100 is -1, which wraps to 36524 and comes out as 123199.
        serial = ((serial + n) % kDaysPerCentury + kDaysPerCentury) % kDaysPerCentury;
        y = 0;
        while (serial >= DaysInYear(y)) serial -= DaysInYear(y++);
        month = 1;
        while (serial >= DaysInMonth(month, y)) serial -= DaysInMonth(month++, y);
        day = static_cast<int>(serial) + 1;
    }
    return FormatSignedNum(month, 2) + FormatSignedNum(day, 2) + FormatSignedNum(y, 2);
}

Text CompactTime(Text& t) {
    if (TextLength(t) < 8) {
        std::tm now = platform::LocalTime();
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
        t = buf;
    }
    return MidText(t, 1, 2) + MidText(t, 4, 2) + RightText(t, 2);
}

int32_t CheckExpiryDate(Text& entry, int32_t mode) {
    int32_t f = ProcFetchNum(ExpiryField);
    bool fieldOk = f >= 0 && f < kRequestFieldCount;
    int32_t r;
    Text e;
    if (mode != -2) {
        r = -2;
        if (SwipeParserFn parser = SwipeParser()) {
            Text cardData;
            parser(cardData, r);
        }
        entry = fieldOk ? ProcFetch(RequestField0 + f) : Text();
        if (TextLength(entry) == 3) entry = FormatSignedAmount(entry, 4);
        e = LeftText(entry, 4);
        auto swap = [](const Text& s) { return MidText(s, 3, 2) + LeftText(s, 2); };
        if (ProcFetchNum(ExpirySwap) != 0) e = swap(e);
        // A last pair above 12 cannot be a month, so the text is taken as MMYY: 1227 becomes 2712.
        // An ambiguous 0511 stays as it is and reads as year 05, month 11.
        if (TextToNum(MidText(e, 3, 2)) > 12) e = swap(e);
    } else {
        e = entry;
        r = 0;
    }
    // A positive parser outcome is returned without this check, and the text 2222 leaves r as it
    // was. Otherwise a zero or negative outcome is replaced by the result found here.
    if (r <= 0 && e != "2222") {
        int32_t month = TextToNum(MidText(e, 3, 2));
        if (month < 1 || month > 12) {
            r = MsgBadExpiryMonth;
        } else {
            int32_t v = TextToNum(e);
            if (v < 5000) v += 10000;
            int32_t t = TextToNum(LeftText(DateWithSlash("~"), 4));
            if (t < 5000) t += 10000;
            // Values below 5000 had 10000 added, so 2712 sorts after 9912, and one year is 100.
            // With today in 2403, t is 12403: mode 0 still accepts 2303 (12303) and refuses 2302,
            // while a nonzero mode refuses anything below 2403.
            r = (v < t - 100 || (mode != 0 && v < t)) ? MsgCardExpired : 0;
        }
    }
    // The slot receives the YYMM order plus whatever followed the fourth character, while entry
    // keeps the order it was read in. An ExpirySwap of -2 still swaps above but suppresses this
    // store.
    if (r == 0 && ProcFetchNum(ExpirySwap) != -2 && mode != -2 && fieldOk)
        ProcStore(UpperText(e + MidTextFrom(entry, 5)), RequestField0 + f);
    return r;
}

}  // namespace nvx
