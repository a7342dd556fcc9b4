// Arithmetic shared by the item kinds: wrapped reading differences and checked conversions to float.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace verdolux::numbers {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// a - b of two device readings in 32-bit two's complement
inline int wrapDiff(int a, int b)
{
    return static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The quotient in single precision; NaN when the divisor is 0 or the result lies beyond the float range.
inline float quotient(double a, double b)
{
    if (b == 0)
        return kNaN;
    const double q = a / b;
    return std::isfinite(q) && std::fabs(q) <= FLT_MAX ? static_cast<float>(q) : kNaN;
}

} // namespace verdolux::numbers
