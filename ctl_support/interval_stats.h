// Interval errors of a blinking output: how far each interval between two of
// its switches was from what the schedule asked. Kept as a histogram (1 us
// steps below 1 ms, 1 % steps above), so a run of days takes no more memory
// than a run of seconds; the maximum is kept exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ctl {

class IntervalStats {
public:
    IntervalStats();

    void add(double error_ms);

    std::size_t count() const { return total; }
    // Quantile q (0..1) of the errors, in ms, to the histogram's step; 0 with no errors.
    double quantile(double q) const;
    double median() const { return quantile(0.5); }
    double p99() const { return quantile(0.99); }
    double max() const { return largest; }

private:
    std::vector<std::uint32_t> bins;
    std::size_t total = 0;
    double largest = 0;
};

} // namespace ctl
