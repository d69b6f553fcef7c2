// What a serial line can carry in one period: the wire time of the frames that
// a period's switches and status reads put on it, plus an allowance for the
// board's turnaround and our own scheduling. Periods below that are refused
// before anything is switched.
#pragma once

#include <chrono>
#include <string>

#include "board_link.h"
#include "commands.h"
#include "serial_line.h"

namespace ctl {

struct LineBudget {
    int baud;
    int switch_bytes;    // one switch: its request and answer frames
    int read_bytes;      // one status read: its request and answer frames
    double allowance_ms; // per period
};

constexpr double wire_ms(int bytes, int baud)
{
    return qm::serial::wire_ms(static_cast<std::size_t>(bytes), static_cast<unsigned>(baud));
}

// A board's line at its rate, from our protocol's frames: a switch and a status
// read as these commands' exchanges, and the margin the link allows each
// answer as the allowance.
constexpr LineBudget line_budget(unsigned baud, qm::proto::Command switch_command, qm::proto::Command read_command)
{
    return {static_cast<int>(baud), static_cast<int>(qm::proto::exchange_bytes(switch_command)),
            static_cast<int>(qm::proto::exchange_bytes(read_command)),
            std::chrono::duration<double, std::milli>(qm::proto::kAnswerMargin).count()};
}

// The shortest period, whole ms, in which the line carries this many switches and reads.
long long period_floor_ms(const LineBudget &line, int switches, int reads);

// The usage text's paragraph on the shortest period, with this line's figures;
// with_reads: a period carries status reads too (one per group).
std::string period_text(const LineBudget &line, bool with_reads);

// Refuses a period (a usage error, with the floor and why) that the line cannot carry.
void check_period(const LineBudget &line, const std::string &option, long long period_ms, int switches, int reads);

} // namespace ctl
