// Number arguments: plain decimal digits within bounds, or a usage error that
// says what was wrong.
#include <gtest/gtest.h>

#include <string>

#include "numbers.h"
#include "usage_error.h"

namespace {

// Both bounds are themselves allowed, as "1" and "86400000" show. Leading zeros do not mean octal:
// "007" is 7.
TEST(WholeNumbers, PlainDigitsWithinTheBoundsAreTaken)
{
    const struct {
        std::string text;
        long long value;
    } cases[] = {{"1", 1}, {"250", 250}, {"007", 7}, {"86400000", 86400000}};
    for (const auto &c : cases)
        EXPECT_EQ(ctl::parse_whole(c.text, "--period", 1, 86400000), c.value) << c.text;
}

// The form is judged before the size. "123456789012x" is past the upper bound, yet the message
// blames the stray character, and "-5" is not a whole number rather than too small, since a sign
// is not a digit. An empty text has a message of its own.
TEST(WholeNumbers, AnythingElseIsAUsageErrorSayingWhy)
{
    const std::string not_whole = " is not a whole number";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "--period: a number is needed"},
        {"0", "--period: '0' is too small (at least 1)"},
        {"86400001", "--period: '86400001' is too large (at most 86400000)"},
        // Far beyond what a long long holds: refused as too large, without overflowing.
        {"99999999999999999999999999", "--period: '99999999999999999999999999' is too large (at most 86400000)"},
        // However long the digits before it, a stray character is what is wrong.
        {"123456789012x", "--period: '123456789012x'" + not_whole},
        {"-5", "--period: '-5'" + not_whole},
        {"+5", "--period: '+5'" + not_whole},
        {" 5", "--period: ' 5'" + not_whole},
        {"5 ", "--period: '5 '" + not_whole},
        {"0x10", "--period: '0x10'" + not_whole},
        {"1e3", "--period: '1e3'" + not_whole},
        {"2.5", "--period: '2.5'" + not_whole},
    };
    for (const auto &c : cases)
        EXPECT_EQ(usage_message([&] { ctl::parse_whole(c.text, "--period", 1, 86400000); }), c.message)
            << "'" << c.text << "'";
}

// 366 days in seconds, 31622400. The messages print it to six significant digits, as 3.16224e+07.
constexpr double kYear = 366.0 * 24 * 3600;

// The point may come first or last as long as there is a digit on one side. The tolerance is far
// below the spacing of doubles near kYear, so that case has to be exact.
TEST(Seconds, DigitsWithOnePointWithinTheBoundsAreTaken)
{
    const struct {
        std::string text;
        double value;
    } cases[] = {{"2", 2},           {"0.5", 0.5},     {".5", 0.5},
                 {"5.", 5},          {"0.001", 0.001}, {"0.123456789", 0.123456789},
                 {"31622400", kYear}};
    for (const auto &c : cases)
        EXPECT_NEAR(ctl::parse_seconds(c.text, "--duration", 0.001, kYear), c.value, 1e-12) << c.text;
}

// Exponents, signs, spaces and "inf", which strtod would take, are refused here as malformed. The
// 400 nines are well formed but beyond the largest double, about 1.8e308, and still have to be
// reported as too large. A lone "." has no digit and so is no number.
TEST(Seconds, AnythingElseIsAUsageErrorSayingWhy)
{
    const std::string not_seconds = " is not a number of seconds";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "--duration: a number of seconds is needed"},
        {"0.0009", "--duration: '0.0009' is too small (at least 0.001)"},
        {"0", "--duration: '0' is too small (at least 0.001)"},
        {"31622400.5", "--duration: '31622400.5' is too large (at most 3.16224e+07)"},
        // Quoted back cut to its first 64 bytes.
        {std::string(400, '9'), "--duration: '" + std::string(64, '9') + "...' is too large (at most 3.16224e+07)"},
        {".", "--duration: '.'" + not_seconds},
        {"1.2.3", "--duration: '1.2.3'" + not_seconds},
        {"-1", "--duration: '-1'" + not_seconds},
        {"1e3", "--duration: '1e3'" + not_seconds},
        {"1,5", "--duration: '1,5'" + not_seconds},
        {" 1", "--duration: ' 1'" + not_seconds},
        {"inf", "--duration: 'inf'" + not_seconds},
    };
    for (const auto &c : cases)
        EXPECT_EQ(usage_message([&] { ctl::parse_seconds(c.text, "--duration", 0.001, kYear); }), c.message)
            << "'" << c.text << "'";
}

} // namespace
