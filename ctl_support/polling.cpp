// Reading a board on one schedule.
#include "polling.h"

#include <algorithm>

#include "blink_options.h"
#include "numbers.h"
#include "silence.h"
#include "stop_signals.h"

namespace ctl {

// Reads on a grid of times counted from the start, so the time a read takes never adds up as
// drift. A Silence counts unanswered reads in a row to find a lost board, while one unanswered
// read is enough to change which deadline result comes back. The interval is checked against the
// line's budget even when it is the default.
PollEnd poll_every(Nanos interval, Nanos deadline, const std::function<std::optional<bool>()> &read)
{
    const Nanos start = monotonic_now();
    Silence silence;
    bool unanswered = false;
    for (long long n = 0;; ++n) {
        Nanos due = start + n * interval;
        const bool last = deadline >= 0 && due >= deadline;
        if (last)
            due = deadline;
        if (!wait_until(due))
            return PollEnd::stopped;
        // With an interval of 100 and a first read that ends at 250, n = 1 was due at 100: 150 /
        // 100 adds 1, and the next read is due at 300.
        n += (monotonic_now() - due) / interval;
        const std::optional<bool> done = read();
        unanswered = unanswered || !done;
        if (silence.lost(done.has_value()))
            return PollEnd::board_lost;
        if (done && *done)
            return PollEnd::satisfied;
        if (last)
            return unanswered ? PollEnd::deadline_unanswered : PollEnd::deadline;
    }
}

long long interval_option(const CommandLine &line, long long default_ms, const LineBudget &budget, int reads)
{
    const auto given = line.value("interval");
    // Not given: the default, or the shortest the line carries if that is longer.
    const long long ms = given ? parse_whole(*given, "--interval", 1, kMaxPeriodMs)
                               : std::max(default_ms, period_floor_ms(budget, 0, reads));
    check_period(budget, "--interval", ms, 0, reads);
    return ms;
}

} // namespace ctl
