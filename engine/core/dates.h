// Dates as texts. The date-format code in slot 385 decides the configured
// form ("1" day first DD-MM-YYYY, "2" year first YYYY-MM-DD, anything else
// month first MM-DD-YYYY); hosts and files use the digit forms MMDDYY,
// YYMMDD and YYYYMMDD. "~" given as a date stands for slot 234, today's date
// in the configured form.
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// Today in the configured form (10 characters), from the platform clock.
Text TodayDate();
// MMDDYY of a date in the configured form (8 or 10 characters) or "~";
// 6 blanks for a text shorter than 8 characters.
Text DateDigits(const Text& d);
// YYMMDD of a date in the configured form, "~", or a 6-character MMDDYY.
Text DateWithSlash(const Text& d);
// YYYYMMDD of a 10-character date in the configured form or "~". A date of
// 6 characters or fewer (MMDDYY), and an 8-character year-first date, take
// their century from the two-digit year as ExpandYear does.
Text DateWithDash(const Text& d);
// YYYYMMDD of a date in the configured form (or "~"), as reports compare
// dates; ten zeros (a range without a start) give eight zeros.
Text YearFirstDate(const Text& d);
// MMDDYY or MMDDYYYY to the configured form with dashes and a 4-digit year;
// two-digit years 00 to 79 are 2000 to 2079.
Text ExpandYear(const Text& d);
// The date n days later (earlier for n < 0) as MMDDYY. February has 29 days
// in a year divisible by 4.
Text AdjustDateByDay(const Text& d, int32_t n);
// HHMMSS of t; a t shorter than 8 characters first receives the current time
// as HH:MM:SS.
Text CompactTime(Text& t);
// The check of a card's expiry date: 0 valid, 170 month not 1..12, 171
// expired, or the outcome of the swipe parser. Mode 0 accepts a card up to
// twelve months after its expiry month, -1 only to the end of it; -2 checks
// the given text as YYMM without reading or writing a request field.
int32_t CheckExpiryDate(Text& entry, int32_t mode);

// Result numbers of CheckExpiryDate, also the numbers of their messages.
inline constexpr int32_t MsgBadExpiryMonth = 170;
inline constexpr int32_t MsgCardExpired = 171;

// The swipe parser (ParseSwipe of the transaction program) that the expiry
// check runs first, in mode -2, on the card data of the current request. The
// transaction program installs it when it is linked in; without one the
// outcome stays -2 (no parsed card data) and the check reads the field alone.
using SwipeParserFn = void (*)(Text& text, int32_t& mode);
void InstallSwipeParser(SwipeParserFn fn);

}  // namespace nvx
