// Interval errors as a histogram: 1 us steps below 1 ms, 1 % steps above.
#include "interval_stats.h"

#include <algorithm>
#include <cmath>

namespace ctl {

namespace {

constexpr std::size_t kFineBins = 1000;   // 0..1 ms in 1 us steps
constexpr double kStep = 1.01;            // above 1 ms: each bin 1 % wider than the one before
constexpr std::size_t kCoarseBins = 1400; // up to about 1 000 s; larger errors share the last bin

std::size_t bin_of(double error_us)
{
    if (error_us < static_cast<double>(kFineBins))
        return static_cast<std::size_t>(error_us);
    const auto coarse = static_cast<std::size_t>(std::log(error_us / kFineBins) / std::log(kStep));
    return kFineBins + std::min(coarse, kCoarseBins - 1);
}

// The middle of a bin, in ms.
double value_of(std::size_t bin)
{
    if (bin < kFineBins)
        return (static_cast<double>(bin) + 0.5) / 1000.0;
    const double low = kFineBins * std::pow(kStep, static_cast<double>(bin - kFineBins));
    return low * (1 + kStep) / 2 / 1000.0;
}

} // namespace

IntervalStats::IntervalStats() : bins(kFineBins + kCoarseBins) {}

void IntervalStats::add(double error_ms)
{
    error_ms = std::fabs(error_ms);
    bins[bin_of(error_ms * 1000.0)] += 1;
    total += 1;
    largest = std::max(largest, error_ms);
}

double IntervalStats::quantile(double q) const
{
    if (total == 0)
        return 0;
    // The smallest error that at least q of all errors do not exceed.
    const auto rank = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(q * static_cast<double>(total))));
    std::size_t seen = 0;
    for (std::size_t bin = 0; bin < bins.size(); ++bin) {
        seen += bins[bin];
        if (seen >= rank)
            return std::min(value_of(bin), largest);
    }
    return largest;
}

} // namespace ctl
