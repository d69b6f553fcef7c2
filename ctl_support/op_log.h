// The --log record: a header line (program, version, command line, device,
// board versions, start time on the wall clock and the monotonic clock), then
// one JSON line per board operation (time, operation, arguments, result,
// duration), one per step of a batch with its outcome, and a last line with
// the exit code and the result. Each line is written out as it happens, so a
// run leaves a record that survives a crash.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "failure.h"
#include "step.h"

namespace ctl {

class OpLog {
public:
    // Opens (appends to, or creates) the regular file; any other kind of file,
    // or one that cannot be opened, is a usage error. argv: the command line, for the header.
    void open(const std::string &path, std::string_view program, std::string_view version, int argc = 0,
              char **argv = nullptr);
    bool active() const { return fd >= 0; }

    // The header, once the board's versions are known; the operations that led
    // to them (opening, the version reads) follow it.
    void set_board(const std::string &device, const std::optional<std::string> &firmware,
                   const std::optional<std::string> &api);

    // time: when the operation began (utc_stamp()).
    void record(const std::string &time, std::string_view operation, const std::string &arguments, long long result,
                Nanos duration, const std::optional<std::string> &text = std::nullopt);

    // A step of a batch has ended.
    void step(int file_line, const std::string &text, int exit_code, const StepState &state);
    // The run has ended: its exit code and its result (or error).
    void finish(int exit_code, const StepState &state);

    // Writes the header, if no board was reached, and anything held back;
    // kOutput, said on standard error, if a line could not be written.
    ExitCode close();

private:
    void write_line(const std::string &line);
    // A line after the header, or held until it is written.
    void emit(const std::string &line);
    void write_header(const std::optional<std::string> &device, const std::optional<std::string> &firmware,
                      const std::optional<std::string> &api);

    int fd = -1;
    int write_error = 0; // errno of the first line that could not be written
    std::string log_path;
    std::string program_name;
    std::string program_version;
    std::vector<std::string> command_line;
    std::string start_wall;
    Nanos start = 0;
    bool header_written = false;
    std::vector<std::string> held; // operations before the header
};

OpLog &op_log();

std::string log_arguments(std::initializer_list<long long> numbers);
std::string log_arguments(std::string_view text);

// Runs one board operation, and records it if a log is open; arguments() gives
// its arguments as JSON, made only then (a blink switches many times a second).
template <class Arguments, class Call>
auto logged_with(std::string_view operation, Arguments &&arguments, Call &&call)
{
    const std::string time = op_log().active() ? utc_stamp() : std::string();
    const Nanos start = monotonic_now();
    const auto result = call();
    if (op_log().active())
        op_log().record(time, operation, arguments(), static_cast<long long>(result), monotonic_now() - start);
    return result;
}

template <class Call>
auto logged(std::string_view operation, const std::string &arguments, Call &&call)
{
    const auto text = [&] { return arguments; };
    return logged_with(operation, text, call);
}

template <class Call>
auto logged(std::string_view operation, std::initializer_list<long long> numbers, Call &&call)
{
    const auto text = [&] { return log_arguments(numbers); };
    return logged_with(operation, text, call);
}

// A board's version text, read into a zeroed buffer of 50 bytes (the
// libraries' limit) with room to spare, so a text that fills all 50 still
// ends; recorded with its text if a log is open.
struct VersionText {
    int result;
    std::string text;
};
VersionText read_version_text(std::string_view operation, int (*read)(char *));

} // namespace ctl
