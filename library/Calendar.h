// Calendar dates and times as whole seconds since 2000-01-01 00:00:00, and the device's packed time word.
#pragma once

#include <cstdint>

namespace ko::platform {

struct DateTime {
    int year = 2000;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0; // 0..59
    int second = 0; // 0..59
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Whether the fields name an existing date and time in the years 1 to 9999.
bool isValidDateTime(const DateTime& t);
// Seconds since 2000-01-01 00:00:00 (negative before); raises ko::ConvertError for an invalid date or time.
std::int64_t encodeDateTime(const DateTime& t);
// The date and time of a second count; raises ko::ConvertError outside the years 1 to 9999.
DateTime decodeDateTime(std::int64_t seconds);
// 0 = Sunday .. 6 = Saturday
int dayOfWeek(std::int64_t seconds);

// The packed device time: bits 0-5 second, 6-11 minute, 12-15 month, 16-20 hour, 21-25 day,
// 26-31 year minus 2000. Packing keeps each field to its low bits; unpacking tests no range.
std::uint32_t packTime(const DateTime& t);
DateTime unpackTime(std::uint32_t word);
// The seconds since 2000-01-01 of the date and time a packed word names; raises ko::ConvertError when
// the word names none (month 0 or 13, 31 April, hour 24 ...).
std::int64_t packedTimeSeconds(std::uint32_t word);

} // namespace ko::platform
