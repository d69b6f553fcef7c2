// watch: the named outputs and lines read every interval, one timestamped line
// per level change, until a stop signal or --count changes.
#include "blink.h"
#include "blink_options.h"
#include "board.h"
#include "commands.h"
#include "json.h"
#include "names.h"
#include "numbers.h"
#include "standard_output.h"
#include "stop_signals.h"
#include "tool_main.h"

namespace qm5810ctl {

static constexpr long long kDefaultIntervalMs = 100;

static void print_change(const ctl::CommandLine &line, std::string_view name, int level)
{
    const std::string stamp = ctl::local_stamp();
    if (ctl::json_output(line)) {
        ctl::Json json;
        json.begin_object().key("time").value(stamp).key("name").value(name);
        json.key("level").value(ctl::level_word(level)).end_object();
        ctl::print_line(json);
    } else {
        ctl::write_stdout(stamp + " " + std::string(name) + " " + std::string(ctl::level_word(level)) + "\n");
    }
}

ctl::ExitCode watch(const ctl::CommandLine &line)
{
    const auto outputs = named_or_all(line);
    const long long interval_ms = line.has("interval")
                                      ? ctl::parse_whole(*line.value("interval"), "--interval", 1, ctl::kMaxPeriodMs)
                                      : kDefaultIntervalMs;
    ctl::check_period(kLine, "--interval", interval_ms, 0, banks_touched(outputs));
    const long long count =
        line.has("count") ? ctl::parse_whole(*line.value("count"), "--count", 1, ctl::kMaxCycles) : 0;
    const std::string device = choose_device(line);
    open_board(device);

    const ctl::Nanos interval = interval_ms * ctl::kMillisecond;
    const ctl::Nanos start = ctl::monotonic_now();
    std::vector<std::optional<int>> known(outputs.size());
    long long changes = 0;
    ctl::Nanos silent_since = -1;
    int silent_reads = 0;
    // Watching with nowhere to tell what changed is of no use to anyone.
    for (long long n = 0; (count == 0 || changes < count) && !ctl::stdout_failed(); ++n) {
        if (!ctl::wait_until(start + n * interval))
            break;
        n += (ctl::monotonic_now() - (start + n * interval)) / interval; // held up: go on from now
        const auto levels = read_levels(outputs);
        bool answered = false;
        for (std::size_t k = 0; k < outputs.size() && (count == 0 || changes < count); ++k) {
            if (!levels[k])
                continue;
            answered = true;
            if (known[k] && *known[k] != *levels[k]) {
                print_change(line, kOutputs[outputs[k]].name, *levels[k]);
                ++changes;
            }
            known[k] = levels[k];
        }
        if (answered) {
            silent_since = -1;
            silent_reads = 0;
        } else {
            if (silent_since < 0)
                silent_since = ctl::monotonic_now();
            if (++silent_reads >= 3 && ctl::monotonic_now() - silent_since >= ctl::kBoardLostAfter) {
                close_board();
                ctl::no_board("the board on " + device + " stopped answering");
            }
        }
    }
    close_board();
    return ctl::kDone;
}

} // namespace qm5810ctl
