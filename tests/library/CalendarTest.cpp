/*
 * Checks the conversion between calendar dates and seconds counted from the start of 2000, and the
 * 32-bit packed form of a date. Fixed cases cover the limits and leap days, and a long sweep
 * compares the results with the system's UTC calendar. Encoding and packing differ in strictness:
 * encoding throws on a date that does not exist, while packing just cuts fields to their bits.
 */
#include "library/Calendar.h"

#include "library/Kobase.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>

namespace ko::platform {
// readable failures
std::ostream& operator<<(std::ostream& out, const DateTime& t)
{
    return out << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second;
}
} // namespace ko::platform

namespace {

using ko::platform::DateTime;

// Subtracted from Unix times to get the seconds that the calendar functions use.
constexpr std::int64_t kEpoch2000 = 946684800; // 2000-01-01 in Unix time

TEST(Calendar, EncodesValidDates)
{
    struct Case {
        DateTime t;
        std::int64_t seconds;
    };
    // Times before 2000 are negative, so the last second of 1999 is -1. 29 February 2000 comes
    // after 31 + 28 = 59 days, and 2000 has 366 days. Years 1 and 9999 are the ends of the
    // accepted range.
    const Case cases[] = {
        {{2000, 1, 1, 0, 0, 0}, 0},
        {{2000, 1, 1, 0, 0, 1}, 1},
        {{1999, 12, 31, 23, 59, 59}, -1},
        {{2000, 2, 29, 0, 0, 0}, 59 * 86400},
        {{2000, 3, 1, 0, 0, 0}, 60 * 86400},
        {{2001, 1, 1, 0, 0, 0}, 366 * 86400},
        {{2020, 11, 3, 9, 5, 7}, 1604394307 - kEpoch2000},
        {{2063, 12, 31, 23, 59, 59}, 2966371199 - kEpoch2000},
        {{1, 1, 1, 0, 0, 0}, -62135596800 - kEpoch2000},
        {{9999, 12, 31, 23, 59, 59}, 253402300799 - kEpoch2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t);
        EXPECT_EQ(ko::platform::encodeDateTime(c.t), c.seconds);
        EXPECT_EQ(ko::platform::decodeDateTime(c.seconds), c.t);
    }
}

TEST(Calendar, RejectsDatesThatDoNotExist)
{
    // 2100 is no leap year, because a century must be divisible by 400. Hour 24 and second 60 are
    // refused too, so leap seconds cannot be encoded.
    const DateTime cases[] = {
        {2021, 4, 31, 0, 0, 0}, {2023, 2, 29, 0, 0, 0}, {2100, 2, 29, 0, 0, 0}, {2000, 0, 1, 0, 0, 0},
        {2000, 13, 1, 0, 0, 0}, {2000, 1, 0, 0, 0, 0},  {2000, 1, 32, 0, 0, 0}, {2000, 1, 1, 24, 0, 0},
        {2000, 1, 1, 0, 60, 0}, {2000, 1, 1, 0, 0, 60}, {2000, 1, 1, -1, 0, 0}, {0, 1, 1, 0, 0, 0},
        {10000, 1, 1, 0, 0, 0},
    };
    for (const DateTime& t : cases) {
        SCOPED_TRACE(testing::Message() << t);
        EXPECT_FALSE(ko::platform::isValidDateTime(t));
        EXPECT_THROW(ko::platform::encodeDateTime(t), ko::ConvertError);
    }
    EXPECT_TRUE(ko::platform::isValidDateTime({2024, 2, 29, 23, 59, 59}));
    // One second past the end of year 9999.
    EXPECT_THROW(ko::platform::decodeDateTime(253402300800 - kEpoch2000), ko::ConvertError);
}

TEST(Calendar, AgreesWithTheSystemCalendar)
{
    // about every 2 hours from 1901 to 2100
    for (std::int64_t unix = -2145916800; unix < 4102444800; unix += 7193) {
        std::time_t time = static_cast<std::time_t>(unix);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&time, &tm), nullptr);
        // tm counts years from 1900 and months from 0.
        DateTime expected{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
        std::int64_t seconds = unix - kEpoch2000;
        // ASSERT stops at the first mismatch; otherwise one mistake could print a message for each
        // of many thousand steps.
        ASSERT_EQ(ko::platform::decodeDateTime(seconds), expected) << unix;
        ASSERT_EQ(ko::platform::encodeDateTime(expected), seconds) << unix;
        ASSERT_EQ(ko::platform::dayOfWeek(seconds), tm.tm_wday) << unix;
    }
}

TEST(Calendar, PackedDeviceTime)
{
    // From the lowest bit up: second and minute with 6 bits each, month 4, hour 5, day 5, and the
    // year less 2000 in the top 6.
    const std::uint32_t word = 7u | 5u << 6 | 11u << 12 | 9u << 16 | 3u << 21 | 20u << 26;
    const DateTime t{2020, 11, 3, 9, 5, 7};
    EXPECT_EQ(ko::platform::packTime(t), word);
    EXPECT_EQ(ko::platform::unpackTime(word), t);
    EXPECT_EQ(ko::platform::packedTimeSeconds(word), ko::platform::encodeDateTime(t));

    // fields are kept to their bits, the year to its low six
    EXPECT_EQ(ko::platform::packTime({2064, 1, 1, 0, 0, 0}), ko::platform::packTime({2000, 1, 1, 0, 0, 0}));
    EXPECT_EQ(ko::platform::packTime({2000, 1, 1, 0, 0, 64}), ko::platform::packTime({2000, 1, 1, 0, 0, 0}));
    EXPECT_EQ(ko::platform::packTime({2063, 15, 31, 31, 63, 63}), 0xFFFFFFFFu);

    // the bit order is not chronological: a later month with an earlier hour packs smaller
    std::uint32_t march = ko::platform::packTime({2021, 3, 1, 1, 0, 0});
    std::uint32_t febLate = ko::platform::packTime({2021, 2, 1, 2, 0, 0});
    EXPECT_LT(march, febLate);
    EXPECT_GT(ko::platform::packedTimeSeconds(march), ko::platform::packedTimeSeconds(febLate));

    // words that name no date: 0 (month and day 0), all ones, 31 April, hour 24
    for (std::uint32_t bad : {0u, 0xFFFFFFFFu, ko::platform::packTime({2021, 4, 31, 0, 0, 0}),
                              ko::platform::packTime({2021, 4, 30, 24, 0, 0})})
        EXPECT_THROW(ko::platform::packedTimeSeconds(bad), ko::ConvertError) << std::hex << bad;
    // Unpacking does not check the date, so month 0 and day 0 come back as they are.
    EXPECT_EQ(ko::platform::unpackTime(0), (DateTime{2000, 0, 0, 0, 0, 0}));
}

} // namespace
