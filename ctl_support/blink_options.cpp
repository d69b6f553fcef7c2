// The options of blink, checked before anything is switched.
#include "blink_options.h"

#include <cmath>

#include "names.h"
#include "numbers.h"

namespace ctl {

BlinkPlan blink_plan(const CommandLine &line, const LineBudget &budget, int switches, int reads, bool as_was)
{
    BlinkPlan plan;
    const auto period = line.value("period");
    if (!period)
        usage_error("blink needs --period MS");
    const long long period_ms = parse_whole(*period, "--period", 1, kMaxPeriodMs);
    check_period(budget, "--period", period_ms, switches, reads);
    plan.period = period_ms * kMillisecond;

    const auto cycles = line.value("cycles");
    const auto duration = line.value("duration");
    if (cycles && duration)
        usage_error("blink takes --cycles or --duration, not both");
    if (!cycles && !duration)
        usage_error("blink needs --cycles N or --duration S");
    if (cycles)
        plan.switches = 2 * parse_whole(*cycles, "--cycles", 1, kMaxCycles); // a cycle: there and back
    else
        plan.duration = static_cast<Nanos>(
            std::llround(parse_seconds(*duration, "--duration", 0.001, kMaxDurationS) * static_cast<double>(kSecond)));

    // Divided, not multiplied: the product of the largest counts would not fit.
    const auto longest = static_cast<Nanos>(kMaxDurationS * static_cast<double>(kSecond));
    if (plan.switches > 0 && plan.switches > longest / plan.period)
        usage_error("--cycles: a run of at most 366 days (twice the cycles times the period)");

    const std::string leave = line.value("leave").value_or("lo");
    if (leave == "as-was")
        plan.leave_word = leave;
    else if (const auto level = level_from_word(leave))
        plan.leave_word = level_word(*level);
    else
        usage_error("--leave: " + in_quotes(leave) + " is not hi, lo or as-was");
    if (plan.leave_word == "as-was" && !as_was)
        usage_error("--leave as-was: this board cannot read its levels back, so they are not known; use lo or hi");
    return plan;
}

} // namespace ctl
