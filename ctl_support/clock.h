// Time for the tools: the monotonic clock that schedules and measures, and
// wall-clock stamps for what a person or a script reads later.
#pragma once

#include <cstdint>
#include <string>

namespace ctl {

using Nanos = std::int64_t;

inline constexpr Nanos kMillisecond = 1'000'000;
inline constexpr Nanos kSecond = 1'000'000'000;

Nanos monotonic_now();

inline double to_ms(Nanos t) { return static_cast<double>(t) / static_cast<double>(kMillisecond); }

// "2026-12-31T09:38:23.123456Z": the --log record.
std::string utc_stamp();
// "2026-12-31T09:38:23.123Z": the lines of watch and sensor --watch, UTC as
// the record's, to the millisecond (a level read every 100 ms needs no more).
std::string utc_stamp_ms();

} // namespace ctl
