// Number texts that do not depend on the locale: '.' is always the decimal point.
#pragma once

#include <string>
#include <string_view>

namespace ko::platform {

// "NaN", "Inf" or "-Inf" for a value that is not finite; empty for a finite value. Every text of a
// non-finite number comes from here.
std::string_view nonFiniteText(double value);

// The printf "%.*f" form with decimals clamped to 0..20; non-finite values as nonFiniteText.
std::string formatFixed(double value, int decimals);

// The whole text as a decimal number ("-1.5", "+2", "3e-4"); no blanks, no hex, no inf or nan.
// False when the text is not such a number or lies outside the double range.
bool parseDouble(std::string_view text, double& value);

// The whole text as a decimal int with an optional sign; false when it is not one or out of range.
bool parseInt(std::string_view text, int& value);

} // namespace ko::platform
