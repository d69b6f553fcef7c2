// wait's shared part.
#include "wait.h"

#include <cstdio>

#include "blink_options.h"
#include "numbers.h"
#include "step.h"

namespace ctl {

WaitPlan wait_plan(const CommandLine &line, long long default_interval_ms, const LineBudget &budget, int reads)
{
    const auto timeout = line.value("timeout");
    if (!timeout)
        usage_error("wait needs --timeout S");
    WaitPlan plan;
    plan.timeout_s = parse_seconds(*timeout, "--timeout", 0, kMaxDurationS);
    plan.interval_ms = interval_option(line, default_interval_ms, budget, reads);
    return plan;
}

WaitResult run_wait(const WaitPlan &plan, const std::string &device, const std::function<std::optional<bool>()> &read)
{
    const Nanos start = monotonic_now();
    // Multiplied as a double before the cast, so fractions count: 2.5 s becomes 2,500,000,000 ns.
    // The deadline and the elapsed time share one start.
    const auto deadline = start + static_cast<Nanos>(plan.timeout_s * static_cast<double>(kSecond));
    const PollEnd end = poll_every(plan.interval_ms * kMillisecond, deadline, read);
    // Measured rather than taken from the timeout, so it shows when the wait really ended, early
    // or a little late.
    const double elapsed_s = to_ms(monotonic_now() - start) / 1000.0;
    // Left open on purpose: the caller adds its own keys after these.
    Json json = result_object();
    json.key("device").value(device).key("met").value(end == PollEnd::satisfied);
    json.key("elapsed_s").value(elapsed_s, 3).key("timeout_s").value(plan.timeout_s, 3);
    return {end, elapsed_s, std::move(json)};
}

void wait_failed(const WaitResult &result, const std::string &device, const std::string &missed)
{
    char after[32];
    std::snprintf(after, sizeof after, "%.3f s", result.elapsed_s);
    // A satisfied wait reports nothing, so this may be called whatever the end was.
    switch (result.end) {
    case PollEnd::satisfied: break;
    case PollEnd::deadline:
        step_failed(ErrorKind::timeout, std::string("timed out after ") + after + ": " + missed);
        break;
    // Filed as no_answer, not timeout: with the board away for part of the time, the missing level
    // says nothing certain about the unit.
    case PollEnd::deadline_unanswered:
        step_failed(ErrorKind::no_answer, std::string("timed out after ") + after + " with the board on " + device +
                                              " away or not answering for part of it (a fixture fault, not the "
                                              "unit's): " +
                                              missed);
        break;
    // Leaves out missed and the time, as the lost board is itself the whole reason.
    case PollEnd::board_lost: step_failed(ErrorKind::no_answer, "the board on " + device + " stopped answering"); break;
    case PollEnd::stopped:
        step_failed(ErrorKind::interrupted, std::string("stopped by a signal after ") + after);
        break;
    }
}

} // namespace ctl
