// Interval errors: quantiles to the histogram's step (1 us below 1 ms, 1 %
// above), the maximum exact, whatever the mix of small and large errors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "interval_stats.h"

namespace {

struct Expected {
    double value;
    double tolerance;
};

// Within one step of the histogram: 1 us below 1 ms, 1 % above.
Expected near(double ms) { return {ms, ms < 1.0 ? 0.001 : ms * 0.01}; }

TEST(IntervalStats, QuantilesAreWithinAStepAndTheMaximumIsExact)
{
    std::vector<double> one_to_hundred;
    for (int i = 1; i <= 100; ++i)
        one_to_hundred.push_back(i);
    std::vector<double> sub_ms;
    for (int i = 1; i <= 1000; ++i)
        sub_ms.push_back(i / 1000.0);
    std::vector<double> one_late(99, 0.1);
    one_late.push_back(500);
    std::vector<double> two_late(98, 0.1);
    two_late.insert(two_late.end(), {500, 500});

    const struct {
        const char *what;
        std::vector<double> errors;
        Expected median, p99;
        double max;
    } cases[] = {
        {"none", {}, {0, 0}, {0, 0}, 0},
        {"one", {0.25}, near(0.25), near(0.25), 0.25},
        {"zeros", {0, 0, 0}, {0, 0}, {0, 0}, 0},
        {"late and early alike", {-3.0, 3.0}, near(3.0), near(3.0), 3.0},
        {"1..100 ms", one_to_hundred, near(50), near(99), 100},
        {"1 us..1 ms", sub_ms, near(0.5), near(0.99), 1.0},
        // The 99th of 100 is the last small one; with two large ones it is large.
        {"one large in 100", one_late, near(0.1), near(0.1), 500},
        {"two large in 100", two_late, near(0.1), near(500), 500},
    };
    for (const auto &c : cases) {
        ctl::IntervalStats stats;
        for (double e : c.errors)
            stats.add(e);
        EXPECT_EQ(stats.count(), c.errors.size()) << c.what;
        EXPECT_NEAR(stats.median(), c.median.value, c.median.tolerance) << c.what;
        EXPECT_NEAR(stats.p99(), c.p99.value, c.p99.tolerance) << c.what;
        EXPECT_EQ(stats.max(), c.max) << c.what;
        // A quantile is never more than the largest error.
        EXPECT_LE(stats.p99(), stats.max()) << c.what;
    }
}

TEST(IntervalStats, ErrorsAcrossTheWholeRangeKeepTheirStep)
{
    // One error per case, from a microsecond to a quarter of an hour.
    for (double ms : {0.001, 0.0995, 0.9994, 1.0, 1.004, 17.3, 999.0, 12345.6, 900000.0}) {
        ctl::IntervalStats stats;
        stats.add(ms);
        const Expected e = near(ms);
        EXPECT_NEAR(stats.median(), e.value, e.tolerance) << ms;
        EXPECT_EQ(stats.max(), ms);
    }
}

} // namespace
