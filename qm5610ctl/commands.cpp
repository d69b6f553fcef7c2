// qm5610ctl's commands. The QM5610 board cannot read its channels back, so a
// switch is only ever "commanded".
#include "commands.h"

#include "blink_options.h"
#include "board.h"
#include "json.h"
#include "names.h"
#include "numbers.h"
#include "plain_text.h"
#include "report.h"
#include "serial_devices.h"
#include "standard_output.h"
#include "stop_signals.h"
#include "table.h"
#include "tool_main.h"

namespace qm5610ctl {

using ctl::ExitCode;

static constexpr long long kDefaultSensorIntervalMs = 1000; // the window's poll

ExitCode info(const ctl::CommandLine &line)
{
    if (!line.operands.empty())
        ctl::usage_error("info takes no names");
    const std::string device = choose_device(line);
    const Versions v = open_board(device);
    const int reading = read_sensor();
    if (ctl::json_output(line)) {
        ctl::Json json;
        json.begin_object().key("device").value(device).key("firmware").value(v.firmware);
        json.key("api").value(v.api).key("sensor").value(reading).end_object();
        ctl::print_line(json);
    } else {
        ctl::print_table({{"device", ctl::printable(device)},
                          {"firmware", ctl::printable(v.firmware)},
                          {"api", ctl::printable(v.api)},
                          {"sensor", std::to_string(reading)}});
    }
    return ctl::kDone;
}

ExitCode set(const ctl::CommandLine &line)
{
    if (line.operands.empty())
        ctl::usage_error("set needs NAME=LEVEL");
    const auto asked = ctl::resolve_assignments(std::span<const Output>(kOutputs), line.operands, true, kKnownNames);
    const std::string device = choose_device(line);
    open_board(device);
    ExitCode code = ctl::kDone;
    ctl::Json json;
    json.begin_object().key("device").value(device).key("outputs").begin_array();
    for (const ctl::Assignment &a : asked) {
        const Output &output = kOutputs[a.output];
        const bool ok = switch_output(output, a.level);
        json.begin_object().key("name").value(output.name).key("commanded").value(ctl::level_word(a.level));
        json.key("failed").value(!ok).end_object();
        if (!ok) {
            ctl::say(std::string(output.name) + ": the library reported the switch failed");
            code = ctl::kCheckFailed;
        }
    }
    json.end_array().end_object();
    if (ctl::json_output(line))
        ctl::print_line(json);
    return code;
}

namespace {

class Qm5610Blink : public ctl::BlinkBoard {
public:
    explicit Qm5610Blink(std::vector<std::size_t> chosen) : outputs(std::move(chosen)) {}

    bool switch_output(std::size_t i, int level) override
    {
        return qm5610ctl::switch_output(kOutputs[outputs[i]], level);
    }
    bool can_read_back() const override { return false; }
    std::vector<std::optional<int>> read_back() override { return {}; }
    double read_back_ms() const override { return 0; }

private:
    std::vector<std::size_t> outputs;
};

} // namespace

ExitCode blink(const ctl::CommandLine &line)
{
    if (line.operands.empty())
        ctl::usage_error("blink needs the outputs to switch");
    const auto outputs = ctl::resolve_names(std::span<const Output>(kOutputs), line.operands, true, kKnownNames);
    ctl::BlinkPlan plan = ctl::blink_plan(line, kLine, static_cast<int>(outputs.size()), 0, false);
    const std::string device = choose_device(line);
    open_board(device);
    for (std::size_t i : outputs) {
        plan.names.emplace_back(kOutputs[i].name);
        plan.first_level.push_back(1); // a channel's level is not known: it starts on
        plan.leave_level.push_back(plan.leave_word == "hi");
    }
    Qm5610Blink board(outputs);
    const ctl::BlinkResult result = ctl::run_blink(board, plan);
    return ctl::report_blink(result, plan, false, ctl::json_output(line));
}

static void print_reading(const ctl::CommandLine &line, int reading, bool stamped)
{
    const std::string stamp = stamped ? ctl::local_stamp() : "";
    if (ctl::json_output(line)) {
        ctl::Json json;
        json.begin_object();
        if (stamped)
            json.key("time").value(stamp);
        json.key("sensor").value(reading).end_object();
        ctl::print_line(json);
    } else {
        ctl::write_stdout((stamped ? stamp + " " : "") + std::to_string(reading) + "\n");
    }
}

ExitCode sensor(const ctl::CommandLine &line)
{
    if (!line.operands.empty())
        ctl::usage_error("sensor takes no names");
    const bool watching = line.has("watch");
    if (!watching && (line.has("interval") || line.has("count")))
        ctl::usage_error("--interval and --count go with sensor --watch");
    const long long interval_ms = line.has("interval")
                                      ? ctl::parse_whole(*line.value("interval"), "--interval", 1, ctl::kMaxPeriodMs)
                                      : kDefaultSensorIntervalMs;
    ctl::check_period(kLine, "--interval", interval_ms, 0, 1);
    const long long count =
        line.has("count") ? ctl::parse_whole(*line.value("count"), "--count", 1, ctl::kMaxCycles) : 0;
    const std::string device = choose_device(line);
    open_board(device);
    if (!watching) {
        print_reading(line, read_sensor(), false);
        return ctl::kDone;
    }
    const ctl::Nanos interval = interval_ms * ctl::kMillisecond;
    const ctl::Nanos start = ctl::monotonic_now();
    for (long long n = 0; (count == 0 || n < count) && !ctl::stdout_failed(); ++n) {
        if (!ctl::wait_until(start + n * interval))
            break;
        print_reading(line, read_sensor(), true);
    }
    return ctl::kDone;
}

ExitCode devices(const ctl::CommandLine &line)
{
    if (!line.operands.empty())
        ctl::usage_error("devices takes no names");
    ctl::print_devices(ctl::json_output(line), ctl::serial_devices("QM5610_DEVICE"), nullptr);
    return ctl::kDone;
}

} // namespace qm5610ctl
