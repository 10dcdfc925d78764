// Wall-clock seconds of a local date and time, for tests that set the
// platform clock to a day the engine should see, whatever the time zone.
#pragma once
#include <cstdint>
#include <ctime>

namespace test {

inline int64_t LocalSeconds(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace test
