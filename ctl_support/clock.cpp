// The monotonic clock and wall-clock stamps.
#include "clock.h"

#include <cstdio>
#include <ctime>

namespace ctl {

Nanos monotonic_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Nanos>(ts.tv_sec) * kSecond + ts.tv_nsec;
}

// UTC with Z, to the given number of decimals of the second (3 or 6).
static std::string utc_stamp(int decimals)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    gmtime_r(&ts.tv_sec, &parts);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &parts);
    char buf[64];
    const long fraction = decimals == 3 ? ts.tv_nsec / 1000000 : ts.tv_nsec / 1000;
    std::snprintf(buf, sizeof buf, "%s.%0*ldZ", date, decimals, fraction);
    return buf;
}

std::string utc_stamp() { return utc_stamp(6); }

std::string utc_stamp_ms() { return utc_stamp(3); }

} // namespace ctl
