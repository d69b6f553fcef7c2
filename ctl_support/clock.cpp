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

std::string utc_stamp()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    gmtime_r(&ts.tv_sec, &parts);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &parts);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%06ldZ", date, ts.tv_nsec / 1000);
    return buf;
}

std::string local_stamp()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    localtime_r(&ts.tv_sec, &parts);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &parts);
    char zone[8];
    std::strftime(zone, sizeof zone, "%z", &parts);
    char buf[80];
    // ISO 8601 wants the offset as +hh:mm.
    std::snprintf(buf, sizeof buf, "%s.%03ld%.3s:%.2s", date, ts.tv_nsec / 1000000, zone, zone + 3);
    return buf;
}

} // namespace ctl
