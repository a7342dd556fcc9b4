/*
 * Converts between calendar fields, seconds since 2000-01-01 and the device's packed time word.
 * The conversions meet in a day count from 1970-01-01, shifted by kEpochDays to the 2000 start.
 * Encoding checks the fields before computing and decoding checks the range, so both raise an
 * error instead of giving a wrong date. Packing and unpacking only move bits; the check comes when
 * the unpacked fields are encoded.
 */
#include "library/Calendar.h"

#include "library/Kobase.h"

#include <cstdio>

namespace ko::platform {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

constexpr bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table; isValidDateTime tests it first and its &&
// chain stops before this call.
int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil-date algorithm).
constexpr std::int64_t daysFromCivil(int y, int m, int d)
{
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the year's end. For 2000-01-01: y 1999, era 4, yoe 399, doy 306, doe 146037, and the
    // result is 10957.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

constexpr std::int64_t kEpochDays = daysFromCivil(2000, 1, 1);
constexpr std::int64_t kFirstSecond = (daysFromCivil(1, 1, 1) - kEpochDays) * kSecondsPerDay;
// One second before 10000-01-01, so 9999-12-31 23:59:59 is the last time accepted.
constexpr std::int64_t kLastSecond = (daysFromCivil(10000, 1, 1) - kEpochDays) * kSecondsPerDay - 1;

} // namespace

bool isValidDateTime(const DateTime& t)
{
    return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= daysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
           t.second >= 0 && t.second <= 59;
}

std::int64_t encodeDateTime(const DateTime& t)
{
    if (!isValidDateTime(t)) {
        char text[128];
        std::snprintf(text, sizeof text, "encodeDateTime -> Invalid date and time %d-%d-%d %d:%02d:%02d", t.year,
                      t.month, t.day, t.hour, t.minute, t.second);
        throw ConvertError(text);
    }
    return (daysFromCivil(t.year, t.month, t.day) - kEpochDays) * kSecondsPerDay + std::int64_t{t.hour} * 3600 +
           std::int64_t{t.minute} * 60 + t.second;
}

DateTime decodeDateTime(std::int64_t seconds)
{
    if (seconds < kFirstSecond || seconds > kLastSecond)
        throw ConvertError("decodeDateTime -> Invalid date and time");
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t rest = seconds % kSecondsPerDay;
    // Division truncates toward zero, so times before 2000 need a borrowed day: -1 gives rest
    // 86399 and day -1, which is 1999-12-31 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    DateTime t;
    civilFromDays(days + kEpochDays, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

int dayOfWeek(std::int64_t seconds)
{
    // Rounds down for times before 2000. Second 0 gives 6, Saturday; second -1 gives day -1 and 5,
    // Friday. The second % 7 below keeps the result from going negative.
    std::int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
    // 2000-01-01 was a Saturday
    return static_cast<int>(((days + 6) % 7 + 7) % 7);
}

std::uint32_t packTime(const DateTime& t)
{
    auto field = [](int value, std::uint32_t bits, int shift) {
        return (static_cast<std::uint32_t>(value) & ((1u << bits) - 1)) << shift;
    };
    // Six bits hold the years 2000 to 2063; others wrap, so 2064 packs as 2000 and 1999 as 2063.
    return field(t.second, 6, 0) | field(t.minute, 6, 6) | field(t.month, 4, 12) | field(t.hour, 5, 16) |
           field(t.day, 5, 21) | field(t.year - 2000, 6, 26);
}

DateTime unpackTime(std::uint32_t word)
{
    DateTime t;
    t.second = static_cast<int>(word & 0x3F);
    t.minute = static_cast<int>((word >> 6) & 0x3F);
    t.month = static_cast<int>((word >> 12) & 0x0F);
    t.hour = static_cast<int>((word >> 16) & 0x1F);
    t.day = static_cast<int>((word >> 21) & 0x1F);
    t.year = static_cast<int>(word >> 26) + 2000;
    return t;
}

std::int64_t packedTimeSeconds(std::uint32_t word) { return encodeDateTime(unpackTime(word)); }

} // namespace ko::platform
