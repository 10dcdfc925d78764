/*
 * Steps through the merchant letters one call at a time, with the caller's position as the only
 * memory between calls, and turns dates into day numbers. A walk starts with position 0 and is
 * over when position comes back as 5.
 */
#include "core/merchant_walk.h"

#include <limits>

#include "core/dates.h"
#include "core/slot_store.h"

namespace nvx {

namespace {

constexpr int32_t kLastPosition = 12;
constexpr int32_t kEndPosition = 5;

int32_t ClampToInt(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

void NextMerchant(int32_t& flag, int32_t& index, int32_t& position) {
    flag = -1;
    Text letters = ProcFetch(MerchantLetters);
    // A position outside the list starts from its beginning or ends the walk,
    // so that the walk always ends.
    int32_t pos = position < 0 ? 0 : position;
    if (pos > kLastPosition) pos = kLastPosition;
    for (;;) {
        ++pos;
        if (pos == kEndPosition) pos = 8;
        // This test has to follow the jump from 5 to 8. In the reverse order, 13 would become 5
        // and then 8, and the walk would never end.
        if (pos > kLastPosition) pos = kEndPosition;
        index = pos - 1;
        if (pos == kEndPosition) break;
        // A list shorter than 12 letters has blanks in the positions it lacks.
        Text letter = MidText(letters, pos, 1);
        if (!letter.empty() && letter != " ") break;
    }
    position = pos;
}

void SplitDate(const Text& date, int32_t& dayOfYear, int32_t& dayNumber) {
    int64_t year, month, day;
    if (TextLength(date) < 7) {
        year = 1900 + int64_t{TextToNum(RightText(date, 2))};
        // Year 79 becomes 2079, while 80 stays 1980.
        if (year < 1980) year += 100;
        month = TextToNum(LeftText(date, 2));
        day = TextToNum(MidText(date, 3, 2));
    } else {
        Text d = DateWithDash(date);
        year = TextToNum(LeftText(d, 4));
        month = TextToNum(MidText(d, 5, 2));
        day = TextToNum(RightText(d, 2));
    }
    // For 1 March this gives 1 + 90 + 2 - 31 = 62, and the next line makes it 60, or 61 if the
    // year divides by 4.
    int64_t q = day + 30 * month + (month + 2) * 55 / 100 - 31;
    if (month > 2) q -= year % 4 == 0 ? 1 : 2;
    dayOfYear = ClampToInt(q);
    // The term (year - 1) / 4 adds the leap days of earlier years, so 31 December and the
    // following 1 January differ by 1.
    dayNumber = ClampToInt(365 * year + (year - 1) / 4 + q - 722700);
}

}  // namespace nvx
