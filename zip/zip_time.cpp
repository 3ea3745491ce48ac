/*
 * Converts between time_t and the packed 16-bit DOS date and time of ZIP headers in local time,
 * keeping values inside the format's range.
 */
#include "zip/zip_time.h"

#include <algorithm>

namespace zip {

DosDateTime ToDosDateTime(std::time_t t) {
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
        // The fields are time then date, so this gives time 0 and date 1980-01-01.
        return {0, static_cast<std::uint16_t>((0 << 9) | (1 << 5) | 1)};
    }
    if (tm.tm_year > 207) {
        return {static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29),
                static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31)};
    }
    DosDateTime out;
    // Example: tm_year 100, tm_mon 5 and tm_mday 9 give (20<<9)|(6<<5)|9 = 10441.
    out.date =
        static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    out.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) |
                                          (std::min(tm.tm_sec, 59) / 2));
    return out;
}

std::time_t FromDosDateTime(std::uint16_t date, std::uint16_t time) {
    std::tm tm{};
    tm.tm_year = ((date >> 9) & 0x7F) + 80;
    tm.tm_mon = std::clamp((date >> 5) & 0x0F, 1, 12) - 1;
    tm.tm_mday = std::clamp(date & 0x1F, 1, 31);
    tm.tm_hour = std::min((time >> 11) & 0x1F, 23);
    tm.tm_min = std::min((time >> 5) & 0x3F, 59);
    tm.tm_sec = std::min((time & 0x1F) * 2, 59);
    // A value of -1 lets mktime decide whether daylight saving applies.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

}  // namespace zip
