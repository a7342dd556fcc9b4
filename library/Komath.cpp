/*
 * Splits texts into fields, converts numbers to and from text, formats printf-style text and does
 * rectangle arithmetic. getField relies on isDelimiter counting the terminating zero as a
 * delimiter, so its scan needs no separate end test, while inSet excludes that byte. The strFormat
 * overloads both end in strFormatV, which applies the length limit. Nothing is kept between calls:
 * results go back by value or through the caller's argument.
 */
#include "library/Komath.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ko {

bool isDelimiter(char c, const char* set) { return c == '\0' || std::strchr(set, c) != nullptr; }

// strchr also finds the set's own terminating zero, so without the first test a zero byte would
// belong to every set.
bool inSet(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

bool isIdentChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Fields count from 1 and a run of delimiters separates only once: field 2 of "a,,b" with "," is
// "b". With n = 0 the text up to the first delimiter comes back, which is empty when the text
// starts with one. A negative n or one past the last field gives an empty string.
std::string getField(const char* text, int n, const char* delimiters)
{
    std::string result;
    if (n < 0)
        return result;
    std::size_t length = std::strlen(text);
    std::size_t p = 0;
    int k = 0;
    // p == length is the terminating zero, which counts as a delimiter
    while (k < n && p <= length) {
        if (isDelimiter(text[p], delimiters)) {
            ++p;
            continue;
        }
        // p is at the first character of field k. Only fields before the wanted one are skipped,
        // so p stays at the start of field n for the copy below.
        ++k;
        if (k < n)
            while (p <= length && !isDelimiter(text[p], delimiters))
                ++p;
    }
    if (k == n)
        while (p <= length && !isDelimiter(text[p], delimiters))
            result += text[p++];
    return result;
}

std::string intToString(int value)
{
    // The longest value, -2147483648, takes 11 characters. to_chars writes no terminating zero,
    // hence the string made from a range.
    char text[16];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// General format of at most 15 significant digits: fixed notation from 1E-5 up to 15 integer digits,
// scientific notation with 'E' otherwise; trailing zeros dropped.
std::string floatToString(float value)
{
    // Widening is exact, so the 15 digits show the float's stored value: 0.1f gives
    // 0.100000001490116.
    double v = value;
    if (!std::isfinite(v))
        return std::string(platform::nonFiniteText(v));

    std::string result;
    if (std::signbit(v) && v != 0)
        result = "-";
    if (v == 0) {
        result = "0";
    } else {
        char text[64];
        // 14 digits after the point and one before it make the 15.
        auto end = std::to_chars(text, text + sizeof text, std::fabs(v), std::chars_format::scientific, 14).ptr;
        // text is d.dddddddddddddde[+-]x
        char* e = std::find(text, end, 'e');
        int exponent = 0;
        // from_chars accepts a minus sign but no plus, so a plus is stepped over.
        std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
        std::string digits;
        for (char* c = text; c != e; ++c)
            if (*c != '.')
                digits += *c;
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();

        if (exponent >= -5 && exponent < 15) {
            if (exponent < 0) {
                // 0.03125 has the digits 3125 and exponent -2, so one zero goes between the point
                // and the digits.
                result += "0." + std::string(-exponent - 1, '0') + digits;
            } else {
                // 12.5 has digits 125 and exponent 1, so two of them go before the point. 1500 has
                // digits 15 and exponent 3, so two zeros are put back, and ".0" follows at the
                // end.
                std::size_t integer = exponent + 1;
                if (digits.size() <= integer) {
                    result += digits + std::string(integer - digits.size(), '0');
                } else {
                    result += digits.substr(0, integer) + "." + digits.substr(integer);
                }
            }
        } else {
            result += digits.substr(0, 1);
            if (digits.size() > 1)
                result += "." + digits.substr(1);
            result += "E" + intToString(exponent);
        }
    }
    if (result.find('.') == std::string::npos)
        result += ".0";
    return result;
}

// Changes only a to z, whatever the locale, so the bytes of multi-byte UTF-8 characters stay as
// they are.
void upperCase(char* text)
{
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z')
            *text = static_cast<char>(*text - 'a' + 'A');
}

bool strToBool(std::string text)
{
    upperCase(text.data());
    return text == "TRUE" || text == "YES";
}

// Reads unsigned decimal digits from position and leaves position after the last one: "12ab" from
// 0 gives 12 and position 2. Without a digit there the result is 0 and position does not move,
// which tells it apart from a real zero.
int parseNumber(const std::string& text, int& position)
{
    if (position < 0)
        return 0;
    // Unsigned, so that too many digits wrap instead of overflowing a signed int: 4294967297 gives
    // 1.
    std::uint32_t value = 0;
    std::size_t p = static_cast<std::size_t>(position);
    while (p < text.size() && isDigit(text[p]))
        value = value * 10u + static_cast<std::uint32_t>(text[p++] - '0');
    position = static_cast<int>(p);
    return static_cast<int>(value);
}

void strFormatV(std::string& out, const char* format, va_list args)
{
    char buffer[kFormatLimit + 1];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    // vsnprintf returns the length of the uncut text, which may exceed the buffer, hence the
    // minimum; an error gives an empty string. Since out changes only now, the arguments may point
    // into it.
    out.assign(buffer, n < 0 ? 0 : std::min(n, kFormatLimit));
}

void strFormat(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    strFormatV(out, format, args);
    va_end(args);
}

std::string strFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out;
    strFormatV(out, format, args);
    va_end(args);
    return out;
}

// Gives the top left corner for a box of this size: from 10 to 110 a width of 40 starts at 10 + 60
// / 2 = 40. A box larger than the rectangle sticks out on both sides: width 120 from 0 to 100
// starts at -10.
TPoint centerRect(const TRect& rect, int width, int height)
{
    // in 64 bits so that extreme rectangles do not overflow
    auto centre = [](int low, int high, int size) {
        return static_cast<int>(low + (static_cast<std::int64_t>(high) - low - size) / 2);
    };
    return {centre(rect.Left, rect.Right, width), centre(rect.Top, rect.Bottom, height)};
}

TRect& deflateRect(TRect& rect)
{
    ++rect.Left;
    ++rect.Top;
    --rect.Right;
    --rect.Bottom;
    return rect;
}

std::string escapeBytes(std::string_view bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xE9 would be negative and
        // index hex out of range.
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace ko
