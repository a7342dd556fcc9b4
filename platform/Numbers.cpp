#include "platform/Numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace ko::platform {

namespace {

// A single leading '+' is accepted as printf and strtod accept it; from_chars does not.
std::string_view withoutPlus(std::string_view text)
{
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}

} // namespace

std::string_view nonFiniteText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Inf" : "Inf";
    return {};
}

std::string formatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return std::string(nonFiniteText(value));
    // the largest double has 309 integer digits; 20 decimals, sign and point fit as well
    char buffer[340];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(decimals, 0, 20));
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

bool parseDouble(std::string_view text, double& value)
{
    text = withoutPlus(text);
    // from_chars also reads "inf" and "nan"; only digits and a point may start the number
    std::size_t first = !text.empty() && text.front() == '-' ? 1 : 0;
    if (first >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[first])) || text[first] == '.'))
        return false;
    double parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

bool parseInt(std::string_view text, int& value)
{
    text = withoutPlus(text);
    int parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

} // namespace ko::platform
