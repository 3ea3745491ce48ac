#pragma once
#include <cstdint>
#include <ctime>

namespace zip {

struct DosDateTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// Local time in the DOS format of ZIP headers (two-second steps). Times before 1980 become
// 1980-01-01 00:00:00 and times after 2107 become 2107-12-31 23:59:58, the format's range.
DosDateTime ToDosDateTime(std::time_t t);
// The local time a DOS date and time stand for; out-of-range fields are brought into range.
std::time_t FromDosDateTime(std::uint16_t date, std::uint16_t time);

}  // namespace zip
