// Strict number arguments: plain decimal digits within bounds, or a usage error
// that names the option and says what was wrong.
#pragma once

#include <string>
#include <string_view>

namespace ctl {

// A whole number of plain digits, no sign, no spaces, no base prefix.
long long parse_whole(std::string_view text, const std::string &what, long long min, long long max);

// A number of seconds: digits with at most one decimal point ("2", "0.5").
double parse_seconds(std::string_view text, const std::string &what, double min, double max);

} // namespace ctl
