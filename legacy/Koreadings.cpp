/*
 * Computes derived values from raw integer readings and builds JSON fragments for the reading
 * kinds. The formulas share difference, so they wrap alike, and signal an undefined result with
 * NaN instead of raising. The member functions return text that starts with a separator, so a
 * caller must already have written a member before appending it; several build on intValueMember
 * or floatValueMember for their closing value.
 */
#include "legacy/Koreadings.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace verdolux::readings {

int difference(int a, int b)
{
    // Unsigned subtraction wraps where signed overflow would be undefined: INT32_MIN minus 1 gives
    // INT32_MAX.
    return static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

float normalizedIndex(int a, int b)
{
    // The sum wraps too, and the zero test sees the wrapped result. For 300 and 100 the index is
    // 200 / 400 = 0.5.
    const int sum = static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    if (sum == 0)
        return std::numeric_limits<float>::quiet_NaN();
    // Divides in double and rounds to float only once, at the end.
    return static_cast<float>(static_cast<double>(difference(a, b)) / static_cast<double>(sum));
}

double opticalDensity(int flash, int backg, int level)
{
    if (level == 0)
        return std::numeric_limits<double>::quiet_NaN();
    // Flash 1100, backg 100 and level 10000 give 0.1, hence a density of 1. A negative level can
    // still give a result if the difference is negative as well.
    const double x = static_cast<double>(difference(flash, backg)) / static_cast<double>(level);
    if (!(x > 0))
        return std::numeric_limits<double>::quiet_NaN();
    return -std::log10(x);
}

std::string riskText(int risk)
{
    switch (risk) {
    case 1:
        return "LOW";
    case 2:
        return "HIGH";
    case 3:
        return "FAIL";
    default:
        return "UNKNOWN";
    }
}

std::string levelMembers(const JSON& json, int backgr, int flash)
{
    return JSON::separator() + json.intPair("Backgr", backgr) + JSON::separator() + json.intPair("Flash", flash);
}

std::string yieldMembers(const JSON& json, int foBackgr, int foFlash, int fmBackgr, int fmFlash)
{
    return JSON::separator() + json.intPair("Fo Backgr", foBackgr) + JSON::separator() +
           json.intPair("Fo Flash", foFlash) + JSON::separator() + json.intPair("Fm Backgr", fmBackgr) +
           JSON::separator() + json.intPair("Fm Flash", fmFlash);
}

std::string ledMembers(const JSON& json, const int* leds, int count)
{
    std::string out;
    // leds must hold at least count values; a count of 0 or less gives an empty string.
    for (int i = 0; i < count; ++i)
        out += JSON::separator() + json.intPair(std::string("Led ") + static_cast<char>('A' + i), leds[i]);
    return out;
}

std::string densityMembers(const JSON& json, int backg, int flash, int level)
{
    return JSON::separator() + json.intPair("Backg", backg) + JSON::separator() + json.intPair("Flash", flash) +
           JSON::separator() + json.intPair("Level", level);
}

std::string bwiMembers(const JSON& json, int bwi, int fo, int fm, int risk)
{
    // The risk goes out as text, not as its number: 2 is written as HIGH.
    return JSON::separator() + json.intPair("bwi", bwi) + JSON::separator() + json.intPair("Fo", fo) +
           JSON::separator() + json.intPair("Fm", fm) + JSON::separator() + json.ansiStringPair("risk", riskText(risk));
}

std::string nitrogenMembers(const JSON& json, int id, float value)
{
    return JSON::separator() + json.intPair("id", id) + floatValueMember(json, value);
}

std::string floatValueMember(const JSON& json, float value)
{
    return JSON::separator() + json.floatPair("value", value);
}

std::string intValueMember(const JSON& json, int value)
{
    return JSON::separator() + json.intPair("value", value);
}

std::string referencedMembers(const JSON& json, bool withAngle, int angle, int id, int tid, bool isReference,
                              float reference, int value)
{
    std::string out;
    if (withAngle)
        out += JSON::separator() + json.intPair("Ang", angle);
    out += JSON::separator() + json.intPair("ID", id) + JSON::separator() + json.intPair("TID", tid);
    // For a reference reading the reference argument is ignored and the key is left out
    // altogether, not written as null or 0.
    if (!isReference)
        out += JSON::separator() + json.numberPair("Ref", JSON::floatText(reference));
    return out + intValueMember(json, value);
}

std::string resultMember(const JSON& json, const std::string& name, double value, int decimals)
{
    // The value is formatted to text first and passed as a number, so the decimals chosen for the
    // result survive in the output.
    return JSON::separator() + json.numberPair(name, JSON::fixedText(value, decimals));
}

} // namespace verdolux::readings
