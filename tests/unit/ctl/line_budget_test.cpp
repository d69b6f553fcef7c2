// The line budget: the shortest period a line carries a period's frames in, to
// the whole ms, and the refusal of any shorter one with the figures behind it.
#include <gtest/gtest.h>

#include <string>

#include "line_budget.h"
#include "usage_error.h"

namespace {

// Frames of 16 bytes a switch and 15 a read, 25 ms of turnaround.
constexpr ctl::LineBudget kSlow{9600, 16, 15, 25.0};
// Differs from kSlow in the baud alone, so only the wire time changes: 16 bytes take 1.4 ms here
// and 16.7 ms there.
constexpr ctl::LineBudget kFast{115200, 16, 15, 25.0};

// 10 bytes are 100 bits, which take 10 ms at 10000 baud; 16 bytes are 160 bits, 50/3 ms at 9600.
TEST(LineBudget, TenBitsAByte)
{
    EXPECT_DOUBLE_EQ(ctl::wire_ms(10, 10000), 10.0);
    EXPECT_DOUBLE_EQ(ctl::wire_ms(16, 9600), 50.0 / 3);
    EXPECT_DOUBLE_EQ(ctl::wire_ms(15, 115200), 15 * 10 * 1000.0 / 115200);
}

// Checks the floor from both sides: the period equal to it is accepted, and one ms less is refused
// with the same floor in the message. The sums that come out whole matter most, as a rounding
// error just above 75 would be rounded up to 76.
TEST(LineBudget, TheFloorIsTheWireTimeAndTurnaroundRoundedUpToAWholeMs)
{
    const struct {
        const ctl::LineBudget &line;
        int switches, reads;
        long long floor_ms;
    } cases[] = {
        {kSlow, 0, 0, 25},   {kSlow, 1, 1, 58}, // 16.7 + 15.6 + 25 = 57.3
        {kSlow, 0, 1, 41},                      // 15.6 + 25
        {kSlow, 3, 0, 75},                      // exactly 50 + 25: not a ms more
        {kSlow, 6, 0, 125},                     // exactly 100 + 25
        {kSlow, 12, 3, 272},                    // 200 + 46.9 + 25
        {kFast, 8, 0, 37},                      // 11.1 + 25
        {kFast, 1, 1, 28},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ctl::period_floor_ms(c.line, c.switches, c.reads), c.floor_ms)
            << c.switches << " switches, " << c.reads << " reads at " << c.line.baud;
        EXPECT_NO_THROW(ctl::check_period(c.line, "--period", c.floor_ms, c.switches, c.reads));
        const std::string message =
            usage_message([&] { ctl::check_period(c.line, "--period", c.floor_ms - 1, c.switches, c.reads); });
        EXPECT_NE(message.find("so at least " + std::to_string(c.floor_ms) + " ms"), std::string::npos) << message;
    }
}

TEST(LineBudget, ARefusalSaysWhatTheLineCarriesAndTheFloor)
{
    const struct {
        std::string option;
        long long period_ms;
        int switches, reads;
        std::string message;
    } cases[] = {
        {"--period", 57, 1, 1,
         "--period 57 is shorter than the line can carry: 1 switch (16.7 ms each) and 1 status read (15.6 ms each) "
         "take 32.3 ms on the line at 9600 baud, and the board's turnaround 25 ms more, so at least 58 ms"},
        {"--period", 100, 12, 0,
         "--period 100 is shorter than the line can carry: 12 switches (16.7 ms each) take 200.0 ms on the line at "
         "9600 baud, and the board's turnaround 25 ms more, so at least 225 ms"},
        {"--interval", 1, 0, 3,
         "--interval 1 is shorter than the line can carry: 3 status reads (15.6 ms each) take 46.9 ms on the line at "
         "9600 baud, and the board's turnaround 25 ms more, so at least 72 ms"},
    };
    // Each period is below its floor on the slow line, so every case has to be refused.
    for (const auto &c : cases)
        EXPECT_EQ(usage_message([&] { ctl::check_period(kSlow, c.option, c.period_ms, c.switches, c.reads); }),
                  c.message);
}

} // namespace
