// watch: the named outputs and lines read every interval, one timestamped line
// per level change, until a stop signal or --count changes. wait: read every
// interval until every level asked for holds, or the timeout.
#include "blink_options.h"
#include "board.h"
#include "commands.h"
#include "names.h"
#include "numbers.h"
#include "polling.h"
#include "standard_output.h"
#include "step.h"
#include "wait.h"

namespace qm5810ctl {

// Carries out watch and wait, the two commands that read the board again and again. Each checks
// its operands and options first and returns a lambda that connects and polls later, so bad usage
// is reported before that lambda touches the board. The lambdas capture by value because the
// locals are gone by the time they run. Both give the polling code a read callback that returns
// nullopt when no output answered, true when finished and false otherwise.
static void print_change(const ctl::CommandLine &line, std::string_view name, int level)
{
    const std::string stamp = ctl::utc_stamp_ms();
    ctl::Json json = ctl::result_object();
    json.key("time").value(stamp).key("name").value(name).key("level").value(ctl::level_word(level));
    ctl::print_event(json);
    if (!ctl::json_output(line)) {
        ctl::write_stdout(stamp + " " + std::string(name) + " " + std::string(ctl::level_word(level)) + "\n");
    }
}

static void stopped_answering(const std::string &device)
{
    ctl::fail(ctl::ErrorKind::no_answer, "the board on " + device + " stopped answering");
}

ctl::Run watch(const ctl::CommandLine &line)
{
    auto outputs = named_or_all(line);
    const long long interval_ms = ctl::interval_option(line, ctl::kWatchIntervalMs, kLine, banks_touched(outputs));
    // 0 stands for no limit; it cannot be typed, since the option's range starts at 1.
    const long long count =
        line.has("count") ? ctl::parse_whole(*line.value("count"), "--count", 1, ctl::kMaxCycles) : 0;
    return [line, outputs, interval_ms, count] {
        const ctl::Session &board = connect(line);
        // Starts empty, so the first level read from an output is only remembered and not printed
        // as a change.
        std::vector<std::optional<int>> known(outputs.size());
        long long changes = 0;
        const auto read = [&]() -> std::optional<bool> {
            const auto levels = read_levels(outputs);
            bool answered = false;
            // The limit is tested per output, not per read: with --count 1 and two outputs changed
            // in the same read, only the first is printed.
            for (std::size_t k = 0; k < outputs.size() && (count == 0 || changes < count); ++k) {
                // An output that gave no level keeps its last known one, so a change from hi to lo
                // across a missed read is still reported at the next good one.
                if (!levels[k])
                    continue;
                answered = true;
                if (known[k] && *known[k] != *levels[k]) {
                    print_change(line, kOutputs[outputs[k]].name, *levels[k]);
                    ++changes;
                }
                known[k] = levels[k];
            }
            if (!answered)
                return std::nullopt;
            // Watching with nowhere to tell what changed is of no use to anyone.
            return (count > 0 && changes >= count) || ctl::stdout_failed();
        };
        const ctl::PollEnd end = ctl::poll_every(interval_ms * ctl::kMillisecond, -1, read);
        if (end == ctl::PollEnd::board_lost)
            stopped_answering(board.device);
        if (end == ctl::PollEnd::stopped)
            ctl::fail(ctl::ErrorKind::interrupted, "stopped by a signal after " + std::to_string(changes) + " changes");
        return ctl::kDone;
    };
}

ctl::Run wait(const ctl::CommandLine &line)
{
    if (line.operands.empty())
        ctl::usage_error("wait needs NAME=LEVEL");
    auto asked = ctl::resolve_assignments(std::span<const Output>(kOutputs), line.operands, true, known_names());
    std::vector<std::size_t> outputs;
    // Keeps outputs in step with asked: index k means the same output in asked, outputs and seen.
    for (const ctl::Assignment &a : asked)
        outputs.push_back(a.output);
    const ctl::WaitPlan plan = ctl::wait_plan(line, ctl::kWaitIntervalMs, kLine, banks_touched(outputs));
    return [line, asked, outputs, plan] {
        const ctl::Session &board = connect(line);
        // Lives outside the callback so that the levels of the last read are still there for the
        // report after the polling ends.
        std::vector<std::optional<int>> seen(outputs.size());
        const auto read = [&]() -> std::optional<bool> {
            seen = read_levels(outputs);
            bool answered = false, held = true;
            for (std::size_t k = 0; k < asked.size(); ++k) {
                answered = answered || seen[k].has_value();
                // An empty optional never equals a level, so an output that could not be read
                // keeps the wait going even if the others hold.
                held = held && seen[k] == asked[k].level;
            }
            if (!answered)
                return std::nullopt;
            return held;
        };
        ctl::WaitResult result = ctl::run_wait(plan, board.device, read);
        // The levels are added and printed before wait_failed is called, so they are shown for a
        // failed wait too.
        add_levels(result.json, outputs, seen);
        if (!ctl::json_output(line))
            print_levels(outputs, seen);
        // Stays empty when every level held; otherwise it joins parts such as "vcc12-1 reads lo,
        // not hi" with commas.
        std::string missed;
        for (std::size_t k = 0; k < asked.size(); ++k)
            if (seen[k] != asked[k].level)
                missed += (missed.empty() ? "" : ", ") + std::string(kOutputs[outputs[k]].name) + " reads " +
                          (seen[k] ? std::string(ctl::level_word(*seen[k])) : "nothing") + ", not " +
                          std::string(ctl::level_word(asked[k].level));
        ctl::wait_failed(result, board.device, missed);
        return ctl::finish(result.json);
    };
}

} // namespace qm5810ctl
