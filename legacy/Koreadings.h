// What both document generations share about the reading kinds: the wrapping differences, the index
// formulas, the risk classes and the JSON members, which are byte for byte the same in both.
#pragma once

#include "legacy/Kojsontext.h"

#include <string>

namespace verdolux::readings {

// a - b as the device's 32-bit arithmetic gives it (wraps, never overflows)
int difference(int a, int b);
// (a - b) / (a + b) in single precision; NaN when the sum is 0
float normalizedIndex(int a, int b);
// -log10((flash - backg) / level); NaN when the quotient is not positive or level is 0
double opticalDensity(int flash, int backg, int level);
// 1 "LOW", 2 "HIGH", 3 "FAIL", any other "UNKNOWN"
std::string riskText(int risk);

// JSON members, each preceded by the separator.
std::string levelMembers(const JSON& json, int backgr, int flash);
std::string yieldMembers(const JSON& json, int foBackgr, int foFlash, int fmBackgr, int fmFlash);
// "Led A", "Led B" ... for as many readings as given (2 or 4)
std::string ledMembers(const JSON& json, const int* leds, int count);
std::string densityMembers(const JSON& json, int backg, int flash, int level);
std::string bwiMembers(const JSON& json, int bwi, int fo, int fm, int risk);
// "id" and the reading as a float
std::string nitrogenMembers(const JSON& json, int id, float value);
std::string floatValueMember(const JSON& json, float value);
std::string intValueMember(const JSON& json, int value);
// "Ang" (when withAngle), "ID", "TID", "Ref" for a measured reading only, "value"
std::string referencedMembers(const JSON& json, bool withAngle, int angle, int id, int tid, bool isReference,
                              float reference, int value);
// a protocol result: the name as key, the value with its decimals
std::string resultMember(const JSON& json, const std::string& name, double value, int decimals);

} // namespace verdolux::readings
