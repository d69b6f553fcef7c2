// What a serial line can carry in one period: the wire time of the frames that
// a period's switches and status reads put on it (ten bits a byte), plus an
// allowance for the board's turnaround and our own scheduling. Periods below
// that are refused before anything is switched.
#pragma once

#include <string>

namespace ctl {

struct LineBudget {
    int baud;
    int switch_bytes;    // one switch: its request and answer frames
    int read_bytes;      // one status read: its request and answer frames
    double allowance_ms; // per period
};

constexpr double wire_ms(int bytes, int baud) { return bytes * 10.0 * 1000.0 / baud; }

// The shortest period, whole ms, in which the line carries this many switches and reads.
long long period_floor_ms(const LineBudget &line, int switches, int reads);

// Refuses a period (a usage error, with the floor and why) that the line cannot carry.
void check_period(const LineBudget &line, const std::string &option, long long period_ms, int switches, int reads);

} // namespace ctl
