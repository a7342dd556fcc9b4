/*
 * Checks that number formatting and parsing follow one fixed spelling, whatever the process locale
 * says. The first tests pin rounding, clamping and the non-finite texts. The parser tests run good
 * and bad texts through tables, and the last test repeats a few of these checks under a
 * comma-decimal locale.
 */
#include "platform/Numbers.h"

#include "support/Locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using ko::platform::formatFixed;
using ko::platform::parseDouble;
using ko::platform::parseInt;

TEST(Numbers, FormatFixed)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Exact ties go to the even digit: 2.5 gives "2" and 0.125 gives "0.12". The number of
    // decimals is held to 0 to 20, so -3 acts as 0 and 25 prints twenty digits.
    const Case cases[] = {
        {0.8, 2, "0.80"},
        {30, 2, "30.00"},
        {-5, 0, "-5"},
        {2.5, 0, "2"},
        {0.125, 2, "0.12"},
        {-0.0, 1, "-0.0"},
        {1e21, 0, "1000000000000000000000"},
        {1.5, -3, "2"},
        {1.0 / 3, 25, "0.33333333333333331483"},
        {std::nan(""), 2, "NaN"},
        {inf, 2, "Inf"},
        {-inf, 4, "-Inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
    // The largest double has 309 digits before the point; the point and 20 decimals add 21 more,
    // and none may be cut off.
    EXPECT_EQ(formatFixed(std::numeric_limits<double>::max(), 20).size(), 309u + 21u);
}

TEST(Numbers, NonFiniteTextIsTheOneSpelling)
{
    EXPECT_EQ(ko::platform::nonFiniteText(std::nan("")), "NaN");
    EXPECT_EQ(ko::platform::nonFiniteText(-std::nan("")), "NaN");
    EXPECT_EQ(ko::platform::nonFiniteText(HUGE_VAL), "Inf");
    EXPECT_EQ(ko::platform::nonFiniteText(-HUGE_VAL), "-Inf");
    EXPECT_EQ(ko::platform::nonFiniteText(1.0), "");
}

TEST(Numbers, ParseDouble)
{
    struct Good {
        const char* text;
        double value;
    };
    for (const Good& c : {Good{"1.5", 1.5}, Good{"-2", -2}, Good{"+3", 3}, Good{"1e3", 1000}, Good{".5", 0.5},
                          Good{"5.", 5}, Good{"-0.25E-2", -0.0025}, Good{"0", 0}}) {
        // 99 is no expected result, so it shows whether the parser wrote to the value: a good text
        // replaces it, a bad one must leave it alone.
        double value = 99;
        EXPECT_TRUE(parseDouble(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    for (const char* bad :
         {"", "-", "+", ".", "1,5", " 1", "1 ", "inf", "-nan", "0x10", "1e999", "+-1", "--1", "1e", "e5"}) {
        double value = 99;
        EXPECT_FALSE(parseDouble(bad, value)) << bad;
        EXPECT_EQ(value, 99) << bad;
    }
}

TEST(Numbers, ParseInt)
{
    struct Good {
        const char* text;
        int value;
    };
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int before
    // the minus is applied.
    for (const Good& c : {Good{"42", 42}, Good{"-7", -7}, Good{"+7", 7}, Good{"2147483647", 2147483647},
                          Good{"-2147483648", -2147483647 - 1}, Good{"007", 7}}) {
        int value = 99;
        EXPECT_TRUE(parseInt(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    for (const char* bad : {"", "-", "2147483648", "-2147483649", "1.0", "12a", " 1", "1 ", "0x1F", "++1"}) {
        int value = 99;
        EXPECT_FALSE(parseInt(bad, value)) << bad;
        EXPECT_EQ(value, 99) << bad;
    }
}

TEST(Numbers, CommaDecimalLocaleChangesNothing)
{
    vltest::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale installed (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    // Proves that the C library really prints a comma now; without this the checks below could
    // pass under an ordinary locale.
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    EXPECT_STREQ(printed, "1,5") << "the locale is active";

    EXPECT_EQ(formatFixed(1234.5678, 2), "1234.57");
    double value = 0;
    EXPECT_TRUE(parseDouble("1234.5", value));
    EXPECT_EQ(value, 1234.5);
    EXPECT_FALSE(parseDouble("1,5", value));
    int number = 0;
    EXPECT_TRUE(parseInt("-1234", number));
    EXPECT_EQ(number, -1234);
}

} // namespace
