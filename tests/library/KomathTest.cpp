/*
 * Checks the small text, number and rectangle helpers of the ko namespace, largely through tables
 * of inputs and expected results. The rows sit on the edges of each rule: empty text, positions
 * out of range, the limits of int, and the characters next to an accepted range. The functions are
 * called directly and the tests share no data, so a row can be added without touching the others.
 */
#include "library/Komath.h"

#include "support/Locale.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(Komath, GetField)
{
    // Fields count from 1, leading delimiters are skipped and a run of them separates only once:
    // field 2 of ",,a,,b,," is "b". Number 0 gives the text before the first delimiter, so "abc"
    // yields itself and ",abc" nothing. Negative or too large numbers give an empty string.
    struct Case {
        const char* text;
        int n;
        const char* delimiters;
        const char* field;
    } cases[] = {
        {"a,,b", 2, ",", "b"}, {",a", 1, ",", "a"},      {"a b", 3, " ", ""},      {"abc", 0, ",", "abc"},
        {",abc", 0, ",", ""},  {"V1.2:3", 2, ".:", "2"}, {"V1.2:3", 3, ".:", "3"}, {"a,b,", 3, ",", ""},
        {"a,b", -1, ",", ""},  {"", 1, ",", ""},         {"x", 1, "", "x"},        {",,a,,b,,", 2, ",", "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ko::getField(c.text, c.n, c.delimiters), c.field) << c.text << " field " << c.n;
}

TEST(Komath, CharacterTests)
{
    // The zero character counts as a delimiter whatever the set, so a scan stops at the end of the
    // text. inSet below refuses it, although a search of the C string would find its terminator.
    EXPECT_TRUE(ko::isDelimiter('\0', ""));
    EXPECT_TRUE(ko::isDelimiter('\0', "abc"));
    EXPECT_TRUE(ko::isDelimiter(',', ";,"));
    EXPECT_FALSE(ko::isDelimiter('a', ";,"));
    EXPECT_FALSE(ko::inSet("", '\0'));
    EXPECT_FALSE(ko::inSet("abc", '\0'));
    EXPECT_TRUE(ko::inSet("+-*", '-'));
    EXPECT_FALSE(ko::inSet("+-*", '/'));
    for (char c : std::string("AZaz_:"))
        EXPECT_TRUE(ko::isIdentChar(c)) << c;
    // @, [, ` and { are the neighbours of A, Z, a and z in ASCII, so a range that is off by one
    // shows up here.
    for (char c : std::string("09-.@[` {"))
        EXPECT_FALSE(ko::isIdentChar(c)) << c;
    EXPECT_TRUE(ko::isDigit('0') && ko::isDigit('9'));
    EXPECT_FALSE(ko::isDigit('/') || ko::isDigit(':') || ko::isDigit('a'));
}

TEST(Komath, IntToString)
{
    EXPECT_EQ(ko::intToString(0), "0");
    EXPECT_EQ(ko::intToString(-42), "-42");
    // INT_MIN has no positive counterpart in int, so a conversion that negates first would
    // overflow.
    EXPECT_EQ(ko::intToString(INT_MIN), "-2147483648");
    EXPECT_EQ(ko::intToString(INT_MAX), "2147483647");
}

TEST(Komath, FloatToStringGeneralFormat)
{
    // The float is widened to double and shown with up to 15 significant digits, which makes 0.1f
    // read 0.100000001490116. Whole numbers keep a ".0" and negative zero loses its sign. 1e-5f
    // lies just below 0.00001 and therefore switches to an exponent, while 1.5e-5f stays fixed.
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {2.0f, "2.0"},
        {2.5f, "2.5"},
        {-3.0f, "-3.0"},
        {0.0f, "0.0"},
        {-0.0f, "0.0"},
        {0.1f, "0.100000001490116"},
        {1.5e-5f, "0.0000149999996210681"},
        {1e-5f, "9.99999974737875E-6"},
        {1e16f, "1.00000002725642E16"},
        {123456.0f, "123456.0"},
        {1e15f, "999999986991104.0"},                 // 15 integer digits: still fixed
        {1125899906842624.0f, "1.12589990684262E15"}, // 16 integer digits
        {-2.5e-7f, "-2.49999999368811E-7"},
        {65536.125f, "65536.125"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ko::floatToString(c.value), c.text) << c.value;
    EXPECT_EQ(ko::floatToString(std::numeric_limits<float>::infinity()), "Inf");
    EXPECT_EQ(ko::floatToString(-std::numeric_limits<float>::infinity()), "-Inf");
    EXPECT_EQ(ko::floatToString(std::numeric_limits<float>::quiet_NaN()), "NaN");
}

TEST(Komath, FloatToStringIgnoresLocale)
{
    vltest::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale installed";
    // Formatting that follows the locale would give "2,5" here.
    EXPECT_EQ(ko::floatToString(2.5f), "2.5");
}

TEST(Komath, StrToBoolAndUpperCase)
{
    for (const char* text : {"true", "True", "yes", "YES", "tRuE"})
        EXPECT_TRUE(ko::strToBool(text)) << text;
    // The whole text must be one of the accepted words: a leading blank or an extra letter is
    // enough for false.
    for (const char* text : {"1", "on", " true", "", "truee", "no"})
        EXPECT_FALSE(ko::strToBool(text)) << text;

    // The array is writable because the conversion works in place. The byte 0xE4 must come through
    // unchanged, since only a to z are converted.
    char text[] = "abz-\xe4Z09";
    ko::upperCase(text);
    EXPECT_STREQ(text, "ABZ-\xe4Z09");
}

TEST(Komath, ParseNumber)
{
    // Digits are read from start, and position ends behind the last one. Without a digit there the
    // value is 0 and position stays, which covers a sign, a letter and starts outside the text.
    struct Case {
        const char* text;
        int start;
        int value;
        int end;
    } cases[] = {
        {"12ab", 0, 12, 2}, {"x", 0, 0, 0},   {"ab34", 2, 34, 4}, {"-5", 0, 0, 0},          {"7", 1, 0, 1},
        {"7", 5, 0, 5},     {"7", -1, 0, -1}, {"007x", 0, 7, 3},  {"4294967297", 0, 1, 10}, // wraps in 32 bits
    };
    for (const auto& c : cases) {
        int position = c.start;
        EXPECT_EQ(ko::parseNumber(c.text, position), c.value) << c.text;
        EXPECT_EQ(position, c.end) << c.text;
    }
}

TEST(Komath, StrFormatBothFormsAndLimit)
{
    std::string out = "old";
    ko::strFormat(out, "%s=%d", "n", 5);
    EXPECT_EQ(out, "n=5");
    // 2.25 is exact in binary, so the tie rounds to the even digit and gives 2.2, padded with
    // zeros to five characters.
    EXPECT_EQ(ko::strFormat("%05.1f", 2.25), "002.2");

    std::string longText(5000, 'x');
    ko::strFormat(out, "%s", longText.c_str());
    EXPECT_EQ(out, longText.substr(0, 4096));
    // The limit covers the whole result: one a and 4095 x are kept, and the final b is lost.
    EXPECT_EQ(ko::strFormat("a%sb", longText.c_str()).size(), 4096u);
    EXPECT_EQ(ko::strFormat("%s", std::string(4096, 'y').c_str()), std::string(4096, 'y'));
}

TEST(Komath, Rectangles)
{
    // The point is the corner plus half the spare size: 10 + (100 - 50) / 2 = 35 and 20 + (50 -
    // 10) / 2 = 40. A size larger than the rectangle gives a point outside it.
    struct Case {
        ko::TRect rect;
        int width, height;
        ko::TPoint point;
    } cases[] = {
        {{10, 20, 110, 70}, 100, 50, {10, 20}},                                   // the rectangle's own size
        {{10, 20, 110, 70}, 50, 10, {35, 40}},  {{0, 0, 10, 10}, 13, 3, {-1, 3}}, // -3 / 2 rounds toward zero
        {{0, 0, 10, 10}, 15, 15, {-2, -2}},     {{0, 0, 11, 11}, 10, 10, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ko::centerRect(c.rect, c.width, c.height), c.point) << c.width << "x" << c.height;

    ko::TRect r{1, 2, 30, 40};
    ko::TRect& same = ko::deflateRect(r);
    EXPECT_EQ(&same, &r);
    EXPECT_EQ(r, (ko::TRect{2, 3, 29, 39}));
}

TEST(Komath, EscapeBytes)
{
    EXPECT_EQ(ko::escapeBytes("TName_1 ~"), "TName_1 ~");
    // The explicit length is needed because the text contains a zero byte, where a plain C string
    // would end.
    EXPECT_EQ(ko::escapeBytes(std::string_view("a\0\n\x7f\xff", 5)), "a\\x00\\x0A\\x7F\\xFF");
}

} // namespace
