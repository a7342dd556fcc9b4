#include "dataset/koRefList.h"

#include "library/Calendar.h"

namespace verdolux::reflist {

std::int64_t seconds(TVerdoTime t) { return ko::platform::packedTimeSeconds(t); }

float interpolate(Arithmetic mode, std::int64_t sP, std::int64_t sN, std::int64_t sT, int vP, int vN)
{
    if (mode == Arithmetic::exact) {
        double p = vP, q = vN;
        return static_cast<float>(p + (q - p) * static_cast<double>(sT - sP) / static_cast<double>(sN - sP));
    }
    // second counts of the years the device can store fit 32 bits unsigned
    double x0 = static_cast<float>(static_cast<std::uint32_t>(sP));
    double x1 = static_cast<float>(static_cast<std::uint32_t>(sN));
    double x = static_cast<float>(static_cast<std::uint32_t>(sT));
    double y0 = static_cast<float>(vP);
    double y1 = static_cast<float>(vN);
    if (x1 == x0) // both neighbours round to one single-precision count: take the exact seconds
        return interpolate(Arithmetic::exact, sP, sN, sT, vP, vN);
    return static_cast<float>(y0 + (y1 - y0) * (x - x0) / (x1 - x0));
}

} // namespace verdolux::reflist
