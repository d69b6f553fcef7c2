// Strict number arguments: plain decimal digits within bounds.
#include "numbers.h"

#include <cstdio>

#include "failure.h"
#include "report.h"

namespace ctl {

static std::string number_text(double value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

long long parse_whole(std::string_view text, const std::string &what, long long min, long long max)
{
    if (text.empty())
        usage_error(what + ": a number is needed");
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            usage_error(what + ": " + in_quotes(text) + " is not a whole number");
        // Stop adding before the value can overflow (anything this long is out of
        // range anyway), but look at every character.
        if (value <= max)
            value = value * 10 + (c - '0');
    }
    if (value < min)
        usage_error(what + ": " + in_quotes(text) + " is too small (at least " + std::to_string(min) + ")");
    if (value > max)
        usage_error(what + ": " + in_quotes(text) + " is too large (at most " + std::to_string(max) + ")");
    return value;
}

double parse_seconds(std::string_view text, const std::string &what, double min, double max)
{
    if (text.empty())
        usage_error(what + ": a number of seconds is needed");
    double whole = 0;
    double fraction = 0;
    double scale = 1;
    bool point = false;
    bool digits = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (point) {
                scale /= 10;
                fraction += (c - '0') * scale;
            } else if (whole <= max) {
                whole = whole * 10 + (c - '0');
            }
        } else {
            usage_error(what + ": " + in_quotes(text) + " is not a number of seconds");
        }
    }
    if (!digits)
        usage_error(what + ": " + in_quotes(text) + " is not a number of seconds");
    const double value = whole + fraction;
    if (value < min)
        usage_error(what + ": " + in_quotes(text) + " is too small (at least " + number_text(min) + ")");
    if (value > max)
        usage_error(what + ": " + in_quotes(text) + " is too large (at most " + number_text(max) + ")");
    return value;
}

} // namespace ctl
