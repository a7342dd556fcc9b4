/*
 * Formats a packed time, from the low bits up: second 6 bits, minute 6, month 4, hour 5, day 5,
 * then years since 2000.
 */
#include "legacy/Kotimetext.h"

#include "library/Komath.h"

namespace verdolux {

std::string timeToString(const TVerdoTime* time)
{
    const TVerdoTime t = *time;
    return ko::strFormat("%d:%02d:%02d  %d.%d.%d", static_cast<int>((t >> 16) & 0x1F), static_cast<int>((t >> 6) & 0x3F),
                         static_cast<int>(t & 0x3F), static_cast<int>((t >> 21) & 0x1F),
                         static_cast<int>((t >> 12) & 0x0F), static_cast<int>(t >> 26) + 2000);
}

} // namespace verdolux
