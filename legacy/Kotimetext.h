// The text form of the packed device time, shared by both document generations.
#pragma once

#include "device/Kogps.h"

#include <string>

namespace verdolux {

// "%d:%02d:%02d  %d.%d.%d": hour, minute, second, two blanks, day, month, year; no field is tested.
std::string timeToString(const TVerdoTime* time);

} // namespace verdolux
