// qm5610ctl's commands. The QM5610 board cannot read its channels back, so a
// switch is only ever "commanded".
#include "commands.h"

#include "blink_options.h"
#include "board.h"
#include "board_answer.h"
#include "board_library.h"
#include "json.h"
#include "names.h"
#include "numbers.h"
#include "plain_text.h"
#include "polling.h"
#include "report.h"
#include "serial_devices.h"
#include "standard_output.h"
#include "step.h"
#include "stop_signals.h"
#include "table.h"
#include "tool_main.h"
#include "wait.h"

namespace qm5610ctl {

// Checks each command's options and runs it against the board. The commands that use the board
// validate their line when called and return a closure that does the work later, so a usage error
// shows up before the port is opened. The closure calls connect() for the shared session, then
// switches or reads; a non-empty away text separates a board that did not answer from a real
// result. Some failures are noted with step_failed while the output is still completed; others end
// the run through ctl::fail.
static std::string no_reading(const std::string &device, const std::string &away)
{
    return "no sensor reading: the board on " + device + " " + away;
}

ctl::Run info(const ctl::CommandLine &line)
{
    if (!line.operands.empty())
        ctl::usage_error("info takes no names");
    // The line is captured by copy because the closure can run after the caller's reference has
    // gone.
    return [line] {
        const ctl::Session &board = connect(line);
        const Called reading = read_sensor();
        ctl::Json json = ctl::result_object();
        json.key("device").value(board.device).key("firmware").value(board.firmware);
        json.key("api").value(board.api).key("library").value(ctl::loaded_library().path);
        std::vector<ctl::Row> rows{{"device", ctl::printable(board.device)},
                                   {"firmware", ctl::printable(board.firmware)},
                                   {"api", ctl::printable(board.api)},
                                   {"library", ctl::printable(ctl::loaded_library().path)}};
        ctl::show_link_figures(json, rows);
        // With the board away the result is 0, which is no reading, so the sensor entry is left
        // out instead of showing 0.
        if (reading.away.empty()) {
            json.key("sensor").value(reading.result);
            rows.push_back({"sensor", std::to_string(reading.result)});
        }
        if (!ctl::json_output(line))
            ctl::print_table(rows);
        // Noted after the table, so the device and its versions are shown even when the sensor
        // gives nothing.
        if (!reading.away.empty())
            ctl::step_failed(ctl::ErrorKind::no_answer, no_reading(board.device, reading.away));
        return ctl::finish(json);
    };
}

ctl::Run set(const ctl::CommandLine &line)
{
    if (line.operands.empty())
        ctl::usage_error("set needs NAME=LEVEL");
    // All assignments are resolved before the run, so names and levels are settled before the
    // first channel is switched.
    auto asked = ctl::resolve_assignments(std::span<const Output>(kOutputs), line.operands, true, known_names());
    return [line, asked] {
        const ctl::Session &board = connect(line);
        ctl::Json json = ctl::result_object();
        json.key("device").value(board.device).key("outputs").begin_array();
        // A failed switch does not end the loop: the outputs after it are still switched, and each
        // gets its own entry with its own failed flag.
        for (const ctl::Assignment &a : asked) {
            const Output &output = kOutputs[a.output];
            const Called switched = switch_output(output, a.level);
            const bool ok = switched.result >= 0;
            json.begin_object().key("name").value(output.name).key("level").value(ctl::level_word(a.level));
            json.key("failed").value(!ok).end_object();
            // An absent board and a switch that the library refused are different kinds of
            // failure, so away is tested first.
            if (!ok && !switched.away.empty())
                ctl::step_failed(ctl::ErrorKind::no_answer, std::string(output.name) + ": not switched: the board on " +
                                                                board.device + " " + switched.away);
            else if (!ok)
                ctl::step_failed(ctl::ErrorKind::check_failed,
                                 std::string(output.name) + ": the library reported the switch failed");
        }
        json.end_array();
        return ctl::finish(json);
    };
}

namespace {

// Lets run_blink drive this board. The index i counts the chosen outputs, not kOutputs: with
// chosen {2, 5}, i = 1 switches kOutputs[5].
class Qm5610Blink : public ctl::BlinkBoard {
public:
    explicit Qm5610Blink(std::vector<std::size_t> chosen) : outputs(std::move(chosen)) {}

    bool switch_output(std::size_t i, int level) override
    {
        // The qualified name is needed; a bare switch_output would find this member instead of the
        // free function.
        const Called switched = qm5610ctl::switch_output(kOutputs[outputs[i]], level);
        // Overwritten by every switch, so away() speaks only of the latest one.
        last_away = !switched.away.empty();
        return switched.result >= 0;
    }
    bool away() const override { return last_away; }
    bool can_read_back() const override { return false; }
    std::vector<std::optional<int>> read_back() override { return {}; }
    double read_back_ms() const override { return 0; }

private:
    std::vector<std::size_t> outputs;
    bool last_away = false;
};

// The sensor's range from --min and --max (0..255, what the board reads).
struct Range {
    long long min = 0;
    long long max = 255;
    // Tells an explicit range from the defaults: --min 0 alone gives 0..255 like no option at all,
    // yet counts as given.
    bool given = false;

    // Both ends belong to the range: 10..20 holds 10 and 20 but not 21.
    bool holds(int reading) const { return reading >= min && reading <= max; }
    std::string text() const { return std::to_string(min) + ".." + std::to_string(max); }
};

// An end that is not given keeps its default, so --min 40 means 40..255. Equal ends are accepted
// and ask for a single value.
Range range_options(const ctl::CommandLine &line)
{
    Range r;
    if (const auto min = line.value("min"))
        r.min = ctl::parse_whole(*min, "--min", 0, 255);
    if (const auto max = line.value("max"))
        r.max = ctl::parse_whole(*max, "--max", 0, 255);
    r.given = line.has("min") || line.has("max");
    if (r.min > r.max)
        ctl::usage_error("--min " + std::to_string(r.min) + " is above --max " + std::to_string(r.max));
    return r;
}

void add_range(ctl::Json &json, const Range &range) { json.key("min").value(range.min).key("max").value(range.max); }

// Meant for a reading outside the range, since whatever is not below is called above. A reading of
// 12 against 20..40 gives "the sensor reads 12, below the range 20..40".
std::string range_miss(int reading, const Range &range)
{
    return "the sensor reads " + std::to_string(reading) + ", " + (reading < range.min ? "below" : "above") +
           " the range " + range.text();
}

} // namespace

ctl::Run blink(const ctl::CommandLine &line)
{
    if (line.operands.empty())
        ctl::usage_error("blink needs the outputs to switch");
    auto outputs = ctl::resolve_names(std::span<const Output>(kOutputs), line.operands, true, known_names());
    ctl::BlinkPlan plan = ctl::blink_plan(line, kLine, static_cast<int>(outputs.size()), 0, false);
    // The three lists grow in step with outputs, so entry k of each belongs to the output that
    // Qm5610Blink knows as k.
    for (std::size_t i : outputs) {
        plan.names.emplace_back(kOutputs[i].name);
        plan.first_level.push_back(1); // a channel's level is not known: it starts on
        // "hi" gives 1 and any other word gives 0.
        plan.leave_level.push_back(plan.leave_word == "hi");
    }
    return [line, outputs, plan] {
        // Called for its effect of opening the port; the session is not needed, because
        // Qm5610Blink switches through the library directly.
        connect(line);
        Qm5610Blink board(outputs);
        const ctl::BlinkResult result = ctl::run_blink(board, plan);
        return ctl::report_blink(result, plan, false, ctl::json_output(line));
    };
}

// Serves both a single reading and the watch stream; stamped picks the stream form, and a null
// range means that nothing is checked.
static void print_reading(const ctl::CommandLine &line, int reading, bool stamped, const Range *range)
{
    // Taken once, so the JSON and the text line carry the same time.
    const std::string stamp = stamped ? ctl::utc_stamp_ms() : "";
    ctl::Json json = ctl::result_object();
    if (stamped)
        json.key("time").value(stamp);
    json.key("sensor").value(reading);
    if (range) {
        add_range(json, *range);
        json.key("in_range").value(range->holds(reading));
    }
    if (!ctl::json_output(line)) {
        ctl::write_stdout((stamped ? stamp + " " : "") + std::to_string(reading) + "\n");
    }
    // A stamped reading is one event among several, so it leaves before the range check and
    // finish, which belong to a single result.
    if (stamped) {
        ctl::print_event(json);
        return;
    }
    // The reading has already been written by now, so one out of range is shown as well as
    // reported.
    if (range && !range->holds(reading))
        ctl::step_failed(ctl::ErrorKind::check_failed, range_miss(reading, *range));
    ctl::finish(json);
}

ctl::Run sensor(const ctl::CommandLine &line)
{
    if (!line.operands.empty())
        ctl::usage_error("sensor takes no names");
    const bool watching = line.has("watch");
    if (!watching && (line.has("interval") || line.has("count")))
        ctl::usage_error("--interval and --count go with sensor --watch");
    const Range range = range_options(line);
    if (watching && range.given)
        ctl::usage_error("--min and --max check one reading; to wait for a reading in range: wait sensor");
    const long long interval_ms = ctl::interval_option(line, ctl::kSensorWatchIntervalMs, kLine, 1);
    // 0 stands for no limit. It cannot be typed in, because --count accepts nothing below 1.
    const long long count =
        line.has("count") ? ctl::parse_whole(*line.value("count"), "--count", 1, ctl::kMaxCycles) : 0;
    return [line, watching, range, interval_ms, count] {
        const ctl::Session &board = connect(line);
        if (!watching) {
            const Called reading = read_sensor();
            if (!reading.away.empty())
                ctl::fail(ctl::ErrorKind::no_answer, no_reading(board.device, reading.away));
            print_reading(line, reading.result, false, range.given ? &range : nullptr);
            // print_reading may have noted a range miss, so the code comes from the step and is
            // not simply kDone.
            return ctl::step_code();
        }
        long long n = 0;
        // An empty result means the board is lost, true ends the polling and false asks for
        // another reading. With --count 3 the first two readings give false and the third gives
        // true.
        const auto read = [&]() -> std::optional<bool> {
            const Called reading = read_sensor();
            if (!reading.away.empty())
                return std::nullopt;
            print_reading(line, reading.result, true, nullptr);
            // Counted only after printing, so the totals in the messages below leave out a poll
            // that got no answer.
            ++n;
            // Output that cannot be written ends the stream at once.
            return (count > 0 && n >= count) || ctl::stdout_failed();
        };
        const ctl::PollEnd end = ctl::poll_every(interval_ms * ctl::kMillisecond, -1, read);
        const std::string made = std::to_string(n) + (n == 1 ? " reading" : " readings");
        if (end == ctl::PollEnd::board_lost)
            ctl::fail(ctl::ErrorKind::no_answer, "the board on " + board.device + " stopped answering after " + made);
        if (end == ctl::PollEnd::stopped)
            ctl::fail(ctl::ErrorKind::interrupted, "stopped by a signal after " + made);
        // Reached when the count is complete, and also when standard output has failed.
        return ctl::kDone;
    };
}

ctl::Run wait(const ctl::CommandLine &line)
{
    if (line.operands.size() != 1 || line.operands.front() != "sensor")
        ctl::usage_error("wait takes one thing to wait for: sensor");
    const Range range = range_options(line);
    if (!range.given)
        ctl::usage_error("wait sensor needs --min A, --max B or both");
    const ctl::WaitPlan plan = ctl::wait_plan(line, ctl::kWaitIntervalMs, kLine, 1);
    return [line, range, plan] {
        const ctl::Session &board = connect(line);
        std::optional<int> reading; // the last one seen
        const auto read = [&]() -> std::optional<bool> {
            const Called now = read_sensor();
            if (!now.away.empty())
                return std::nullopt;
            // Kept even when it is out of range, so the output and the failure text can quote the
            // last value. A later poll without an answer leaves it untouched.
            reading = now.result;
            return range.holds(*reading);
        };
        ctl::WaitResult result = ctl::run_wait(plan, board.device, read);
        // Stays empty if the board never answered; the sensor key is then omitted, while the range
        // is still reported.
        if (reading)
            result.json.key("sensor").value(*reading);
        add_range(result.json, range);
        if (!ctl::json_output(line) && reading)
            ctl::write_stdout(std::to_string(*reading) + "\n");
        // Called whatever the outcome, so range_miss may also run on a reading that is in range;
        // its text has a meaning only for a miss.
        ctl::wait_failed(result, board.device, reading ? range_miss(*reading, range) : "no sensor reading");
        return ctl::finish(result.json);
    };
}

ctl::Run devices(const ctl::CommandLine &line)
{
    // Does not go through connect(), so no session is opened here.
    return ctl::devices_command(line, "QM5610_DEVICE", "qm5610ctl", nullptr);
}

} // namespace qm5610ctl
