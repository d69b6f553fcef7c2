// What a serial line can carry in one period.
#include "line_budget.h"

#include <cmath>
#include <cstdio>

#include "failure.h"

namespace ctl {

// Adds up the wire time of a period's switches and status reads, derives the shortest period from
// it, and explains that floor in the help and in the refusal of a shorter one. The floor and the
// refusal both use this sum, so the figures in the message agree with the test.
static double busy_ms(const LineBudget &line, int switches, int reads)
{
    return switches * wire_ms(line.switch_bytes, line.baud) + reads * wire_ms(line.read_bytes, line.baud);
}

long long period_floor_ms(const LineBudget &line, int switches, int reads)
{
    return static_cast<long long>(std::ceil(busy_ms(line, switches, reads) + line.allowance_ms));
}

std::string period_text(const LineBudget &line, bool with_reads)
{
    char buf[400];
    if (with_reads)
        std::snprintf(buf, sizeof buf,
                      "The shortest period is what the line carries at %d baud: %.1f ms per switch\n"
                      "and %.1f ms per status read (one per group) in each period, and %.0f ms for the\n"
                      "board's turnaround.\n",
                      line.baud, wire_ms(line.switch_bytes, line.baud), wire_ms(line.read_bytes, line.baud),
                      line.allowance_ms);
    else
        std::snprintf(buf, sizeof buf,
                      "The shortest period is what the line carries at %d baud: %.1f ms per switch\n"
                      "in each period, and %.0f ms for the board's turnaround.\n",
                      line.baud, wire_ms(line.switch_bytes, line.baud), line.allowance_ms);
    return buf;
}

void check_period(const LineBudget &line, const std::string &option, long long period_ms, int switches, int reads)
{
    const long long floor = period_floor_ms(line, switches, reads);
    // A period equal to the floor is accepted.
    if (period_ms >= floor)
        return;
    // Names only what the period holds: a count of zero is left out, and " and " appears only when
    // switches came before the reads.
    std::string what;
    char buf[160];
    if (switches > 0) {
        std::snprintf(buf, sizeof buf, "%d switch%s (%.1f ms each)", switches, switches == 1 ? "" : "es",
                      wire_ms(line.switch_bytes, line.baud));
        what = buf;
    }
    if (reads > 0) {
        std::snprintf(buf, sizeof buf, "%s%d status read%s (%.1f ms each)", what.empty() ? "" : " and ", reads,
                      reads == 1 ? "" : "s", wire_ms(line.read_bytes, line.baud));
        what += buf;
    }
    // The buffer can be reused because what already holds its own copy of the earlier parts.
    std::snprintf(buf, sizeof buf, " take %.1f ms on the line at %d baud, and the board's turnaround %.0f ms more",
                  busy_ms(line, switches, reads), line.baud, line.allowance_ms);
    // Throws, so a caller that gets past check_period has a period that fits.
    usage_error(option + " " + std::to_string(period_ms) + " is shorter than the line can carry: " + what + buf +
                ", so at least " + std::to_string(floor) + " ms");
}

} // namespace ctl
