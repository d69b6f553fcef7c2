// Blinking outputs on one monotonic schedule.
#include "blink.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "json.h"
#include "names.h"
#include "op_log.h"
#include "stop_signals.h"

namespace ctl {

namespace {

// The live line on a terminal, at most four times a second.
class Progress {
public:
    explicit Progress(long long periods) : total(periods), shown(isatty(STDERR_FILENO)) {}

    void update(long long done, const std::vector<OutputSummary> &outputs, bool confirms, Nanos start)
    {
        if (!shown || monotonic_now() - last < kSecond / 4)
            return;
        last = monotonic_now();
        const Nanos elapsed = last - start;
        long long confirmed = 0;
        long long commanded = 0;
        for (const OutputSummary &o : outputs) {
            confirmed += o.confirmed;
            commanded += o.commanded;
        }
        char confirmed_text[48] = "";
        if (confirms)
            std::snprintf(confirmed_text, sizeof confirmed_text, ", %lld of %lld confirmed", confirmed, commanded);
        std::fprintf(stderr, "\r\033[Kblink: period %lld of %lld%s, %.1f s", done, total, confirmed_text,
                     to_ms(elapsed) / 1000.0);
        std::fflush(stderr);
    }

    ~Progress()
    {
        if (shown && last) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
    }

private:
    long long total;
    bool shown;
    Nanos last = 0;
};

// At the summary level the record keeps, of the switches, those missed and a
// progress line a minute; the board operations themselves are held back.
class SummaryRecord {
public:
    static constexpr Nanos kProgressEvery = 60 * kSecond;

    explicit SummaryRecord(Nanos start)
        : on(op_log().active() && op_log().level_for("blink") == LogLevel::summary), last(start)
    {
        op_log().hold_operations(on);
    }
    ~SummaryRecord() { op_log().hold_operations(false); }
    // The leave switches and their read-back are recorded again.
    void release() const { op_log().hold_operations(false); }
    SummaryRecord(const SummaryRecord &) = delete;
    SummaryRecord &operator=(const SummaryRecord &) = delete;

    void missed(const std::string &output, long long n, int level, std::string_view reason) const
    {
        if (on)
            op_log().missed(output, n + 1, level_word(level), reason);
    }

    void progress(const std::vector<OutputSummary> &outputs, bool confirms, Nanos start)
    {
        if (!on)
            return;
        const Nanos now = monotonic_now();
        if (now - last < kProgressEvery)
            return;
        last = now;
        Json json;
        json.begin_array();
        for (const OutputSummary &o : outputs) {
            json.begin_object().key("name").value(o.name).key("commanded").value(o.commanded);
            if (confirms)
                json.key("confirmed").value(o.confirmed);
            json.key("failed").value(o.failed).end_object();
        }
        json.end_array();
        op_log().progress(now - start, json.text());
    }

private:
    bool on;
    Nanos last;
};

} // namespace

BlinkResult run_blink(BlinkBoard &board, const BlinkPlan &plan)
{
    const std::size_t count = plan.names.size();
    BlinkResult result;
    result.outputs.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        result.outputs[i].name = plan.names[i];

    const long long total = plan.switches > 0 ? plan.switches : (plan.duration + plan.period - 1) / plan.period;
    const Nanos start = monotonic_now();
    const Nanos end = plan.switches > 0 ? start + total * plan.period : start + plan.duration;
    std::vector<Nanos> last_time(count, -1);
    std::vector<long long> last_slot(count, 0);
    Silence silence;
    Progress progress(total);
    SummaryRecord record(start);
    // Each switch of period m that the read-back shows at its level is
    // confirmed; false when no read of it answered.
    const auto confirm = [&](long long m, const std::vector<std::optional<int>> &levels) {
        bool answered = false;
        for (std::size_t i = 0; i < count; ++i) {
            const int level = plan.first_level[i] ^ static_cast<int>(m & 1);
            if (!levels[i]) {
                record.missed(result.outputs[i].name, m, level, "not_read");
                continue;
            }
            answered = true;
            if (*levels[i] == level)
                result.outputs[i].confirmed += 1;
            else
                record.missed(result.outputs[i].name, m, level, "not_confirmed");
        }
        return answered;
    };
    const bool later = board.can_read_back() && board.reads_later();
    long long posted = -1; // the period whose read-back is on its way, if any
    const auto take_posted = [&]() -> std::optional<bool> {
        if (posted < 0)
            return std::nullopt;
        const long long m = posted;
        posted = -1;
        return confirm(m, board.take_read_back());
    };

    for (long long n = 0; n < total; ++n) {
        if (!wait_until(start + n * plan.period)) {
            result.interrupted = true;
            break;
        }
        // Held up by whole periods (a library call that took long): go on from
        // the period that is due now, or the last, rather than rushing through
        // the missed ones.
        const long long behind = std::min((monotonic_now() - (start + n * plan.period)) / plan.period, total - 1 - n);
        if (behind > 0) {
            n += behind;
            result.skipped_periods += behind;
        }

        // The period before's read-back, before this period's switches.
        const std::optional<bool> read_answered = take_posted();
        bool answered = false;
        for (std::size_t i = 0; i < count; ++i) {
            const int level = plan.first_level[i] ^ static_cast<int>(n & 1);
            const Nanos t = monotonic_now();
            const bool ok = board.switch_output(i, level);
            OutputSummary &o = result.outputs[i];
            (ok ? o.commanded : o.failed) += 1;
            const bool away = !ok && board.away();
            o.away += away ? 1 : 0;
            if (!ok)
                record.missed(o.name, n, level, away ? "away" : "not_sent");
            answered = answered || ok;
            if (last_time[i] >= 0)
                o.errors.add(to_ms((t - last_time[i]) - (n - last_slot[i]) * plan.period));
            last_time[i] = t;
            last_slot[i] = n;
        }

        if (board.can_read_back()) {
            // Between switches where the line has room, and always after the last.
            const Nanos next = start + (n + 1) * plan.period;
            const bool room = n + 1 == total || to_ms(next - monotonic_now()) >= board.read_back_ms();
            if (room && later) {
                board.post_read_back();
                posted = n;
            } else if (room) {
                answered = confirm(n, board.read_back());
            }
        }
        if (read_answered)
            answered = *read_answered;

        if (silence.lost(answered)) {
            result.board_lost = true;
            break;
        }
        progress.update(n + 1, result.outputs, board.can_read_back(), start);
        record.progress(result.outputs, board.can_read_back(), start);
    }

    // The last level is held for its whole period, and a duration is kept to its end.
    if (!result.interrupted && !result.board_lost && !wait_until(end))
        result.interrupted = true;
    result.elapsed = monotonic_now() - start;
    take_posted();
    record.release();

    for (std::size_t i = 0; i < count; ++i)
        if (!board.switch_output(i, plan.leave_level[i]))
            result.outputs[i].left = Leaving::NotSent;
    if (board.can_read_back()) {
        const auto levels = board.read_back();
        for (std::size_t i = 0; i < count; ++i) {
            Leaving &left = result.outputs[i].left;
            if (left != Leaving::Left)
                continue;
            if (!levels[i])
                left = Leaving::NotRead;
            else if (*levels[i] != plan.leave_level[i])
                left = Leaving::ReadsOther;
        }
    }
    // A board that went away near the end, with its absence not yet long enough to end the run.
    result.answering_at_end = std::any_of(result.outputs.begin(), result.outputs.end(), [](const OutputSummary &o) {
        return o.left != Leaving::NotSent && o.left != Leaving::NotRead;
    });
    return result;
}

} // namespace ctl
