// The --log record: a header line (program, version, command line, board
// library, unit, station, operator and test id, device, board versions, start
// time on the wall clock and the monotonic clock), then one JSON line per
// board operation (time, operation, arguments, result, duration), one per step
// of a batch with its outcome, and a last line with the exit code and the
// result. Each line is written out as it happens, so a run leaves a record
// that survives a crash; a line is written whole or not at all, so that a full
// disk ends the record at its last whole line and writes nothing more.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "command_line.h"
#include "failure.h"
#include "step.h"
#include "test_identity.h"

namespace ctl {

// How much of a run's board operations the record keeps: all of them, or
// (summary) those a long run's reader needs: its steps, what failed or was
// missed, and a progress line now and then.
enum class LogLevel { summary, all };

// --log-level, else the command's default: summary for blink, all for the rest.
std::optional<LogLevel> log_level_option(const CommandLine &line);

// What the header says of the run besides the board.
struct RecordStart {
    std::vector<std::string> command_line; // as given, the program first
    TestIdentity identity;
    std::optional<std::string> library; // the board library's path
    std::optional<LogLevel> level;      // given; else each command's default
};

class OpLog {
public:
    // Opens (appends to, or creates) the regular file; any other kind of file,
    // or one that cannot be opened, is a usage error.
    void open(const std::string &path, std::string_view program, std::string_view version, RecordStart start = {});
    bool active() const { return fd >= 0; }

    LogLevel level_for(std::string_view command) const;

    // While held (a blink's switches at the summary level), operations are not
    // recorded; the blink records what it missed and its progress instead.
    void hold_operations(bool hold) { operations_held = hold; }
    void missed(std::string_view output, long long switch_number, std::string_view level, std::string_view reason);
    // outputs: a JSON array of each output's counts so far.
    void progress(Nanos elapsed, const std::string &outputs);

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
    // After a write that failed part-way: the file cut back to before its line.
    void cut_torn_line(std::size_t written);
    // A line after the header, or held until it is written.
    void emit(const std::string &line);
    // A line when the link's state has changed since the last look: the
    // device gone, back, or not answering.
    void note_link();
    void write_header(const std::optional<std::string> &device, const std::optional<std::string> &firmware,
                      const std::optional<std::string> &api);

    int fd = -1;
    int write_error = 0; // errno of the first line that could not be written
    std::string log_path;
    std::string program_name;
    std::string program_version;
    RecordStart run;
    bool operations_held = false;
    std::string start_wall;
    Nanos start = 0;
    bool header_written = false;
    std::vector<std::string> held; // operations before the header
    unsigned link_changes = 0;     // the link's change count last recorded
};

// The run's one record, made before anything runs, so that a look at it
// (before every board operation) is a load rather than a call.
extern constinit OpLog run_record;
inline OpLog &op_log() { return run_record; }

std::string log_arguments(std::initializer_list<long long> numbers);
std::string log_arguments(std::string_view text);

// Runs one board operation, and records it if a log is open; arguments() gives
// its arguments as JSON, made only then (a blink switches many times a second).
template <class Arguments, class Call>
auto logged_with(std::string_view operation, Arguments &&arguments, Call &&call)
{
    // With no record, a call costs nothing more than itself.
    if (!op_log().active())
        return call();
    const std::string time = utc_stamp();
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
