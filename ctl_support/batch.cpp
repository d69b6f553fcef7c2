// Step files: checked whole, then run on one open.
#include "batch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "blink_options.h"
#include "numbers.h"
#include "op_log.h"
#include "report.h"
#include "standard_output.h"
#include "step.h"
#include "stop_signals.h"

namespace ctl {

namespace {

// Turns a step file into one Run that plays its steps in order. The input is read whole into
// memory, then each line is vetted, split into words and made into a Run of its own, a sleep or
// one of the tool's commands. A bad line anywhere therefore ends the batch before tool.connect is
// called. The Run that prepare_batch gives back connects once, goes through the prepared steps,
// and ends at the first failure unless keep-going is set. File line numbers travel with the steps
// so that messages, log and summary point into the file.
struct BatchStep {
    int file_line;
    std::string text; // the line as written, comment and blanks trimmed
    std::string command;
    Run run;
};

// The words of a line up to a word that begins with '#'.
std::vector<std::string> words_of(const std::string &text)
{
    // Blanks only separate: there is no quoting, so a word cannot hold a space. "set 5 # volts"
    // gives "set" and "5", while "a#b" stays one word. A line of blanks or comment gives no words,
    // which prepare_batch skips.
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        if (word.front() == '#')
            break;
        words.push_back(word);
    }
    return words;
}

// Runs of blanks come back as one space, so "set   5" is shown and logged as "set 5".
std::string joined(const std::vector<std::string> &words)
{
    std::string out;
    for (const std::string &w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

struct StepFile {
    std::string name; // the path, or "standard input"
    std::string text;
};

// Opens a named step file: a regular file or a FIFO. It is looked at through an
// O_PATH descriptor and opened through that one, so that a device (a serial
// line, /dev/zero) is never opened, and nothing swapped in meanwhile is read.
int open_step_file(const std::string &path)
{
    const int at = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (at < 0)
        usage_error("batch: cannot read " + echo(path) + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(at, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
        ::close(at);
        usage_error("batch: " + echo(path) + " is " + (S_ISDIR(st.st_mode) ? "a directory" : "not a regular file") +
                    ", not a step file (a regular file, a pipe, or - for standard input)");
    }
    // Opening this link reopens the very file that fstat looked at, whatever the path names by
    // now. It needs /proc, and at must stay open until the loop is done.
    const std::string self = "/proc/self/fd/" + std::to_string(at);
    int fd;
    do
        fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); // a FIFO: until its writer comes
    while (fd < 0 && errno == EINTR && !stop_requested());
    // Saved at once, since close may overwrite errno.
    const int e = errno;
    ::close(at);
    // Asked before the plain error: a stop shows up as EINTR and would otherwise be reported as an
    // unreadable file.
    if (fd < 0 && stop_requested())
        fail(ErrorKind::interrupted, "stopped by a signal while opening " + echo(path));
    if (fd < 0)
        usage_error("batch: cannot read " + echo(path) + ": " + std::strerror(e));
    // The caller owns the descriptor; read_steps closes it on each of its ways out.
    return fd;
}

// Standard input: a regular file, a pipe or a terminal; /dev/null (a closed
// standard input is reopened on it) holds no steps.
void check_standard_input()
{
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0)
        usage_error(std::string("batch: standard input: ") + std::strerror(errno));
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || ::isatty(STDIN_FILENO))
        return;
    if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3))
        usage_error("batch: no steps on standard input (it is /dev/null)");
    usage_error(std::string("batch: standard input is ") + (S_ISDIR(st.st_mode) ? "a directory" : "a device") +
                ", not a step file (a regular file, a pipe or a terminal)");
}

// At most kMaxStepFileBytes: one byte more and the file is refused, so that
// memory stays bounded whatever the input. A read error is never an end.
StepFile read_steps(const CommandLine &line)
{
    if (line.operands.size() > 1)
        usage_error("batch takes one step file (or - for standard input)");
    // No operand means the same as "-". A file really named "-" can be given as "./-".
    const std::string path = line.operands.empty() ? "-" : line.operands.front();
    StepFile file{path == "-" ? "standard input" : path, {}};
    int fd = STDIN_FILENO;
    if (path == "-")
        check_standard_input();
    else
        fd = open_step_file(path);
    std::string &text = file.text;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal that asks for no stop just repeats the read; a stop falls through to the
        // failure below.
        if (n < 0 && errno == EINTR && !stop_requested())
            continue;
        if (n < 0) {
            const int e = errno;
            if (fd != STDIN_FILENO)
                ::close(fd);
            if (stop_requested())
                fail(ErrorKind::interrupted, "stopped by a signal while reading " + echo(file.name));
            usage_error("batch: cannot read " + echo(file.name) + ": " + std::strerror(e));
        }
        if (n == 0)
            break;
        // Tested before the append, so text never grows past the limit; a file of exactly that
        // size is still accepted.
        if (text.size() + static_cast<std::size_t>(n) > kMaxStepFileBytes) {
            if (fd != STDIN_FILENO)
                ::close(fd);
            usage_error("batch: " + echo(file.name) + " holds more than " + std::to_string(kMaxStepFileBytes) +
                        " bytes, the most a step file may");
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    if (fd != STDIN_FILENO)
        ::close(fd);
    return file;
}

// A line's bytes: within the length, and plain text (tabs and a CR before the
// newline are blanks); else why not.
std::optional<std::string> refused_line(const std::string &raw)
{
    // The newline is already gone here, but a CR before it counts towards the length.
    if (raw.size() > kMaxStepLineBytes)
        return "longer than " + std::to_string(kMaxStepLineBytes) + " bytes";
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        // Bytes from 0x80 up pass, so UTF-8 text does too. A NUL is refused, which matters because
        // command_step hands the words on as C strings and a NUL would cut one short. The column
        // counts bytes from 1: a 0x01 after "ab" is at column 3.
        if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7f) {
            char what[64];
            std::snprintf(what, sizeof what, "a control byte (0x%02x) at column %zu", c, i + 1);
            return std::string(what);
        }
    }
    return std::nullopt;
}

// The number is parsed while the file is checked, but the deadline is taken from the clock when
// the step runs, so time spent on earlier steps does not shorten the sleep.
Run sleep_step(const std::vector<std::string> &words)
{
    if (words.size() != 2)
        usage_error("sleep takes one number of milliseconds");
    const long long ms = parse_whole(words[1], "sleep", 0, kMaxPeriodMs);
    return [ms]() -> ExitCode {
        if (!wait_until(monotonic_now() + ms * kMillisecond))
            fail(ErrorKind::interrupted, "stopped by a signal during sleep " + std::to_string(ms));
        Json json = result_object();
        json.key("ms").value(ms);
        return finish(json);
    };
}

// Rebuilds the command line the step would have been if typed to the tool, so it goes through
// parse_command_line: "set 5" becomes the tool's name, "set", "5" and a closing null, with a count
// of 3.
Run command_step(const Tool &tool, const CommandLine &batch_line, const std::vector<std::string> &words)
{
    const std::vector<std::string_view> names = command_names(tool, false);
    const std::vector<OptionSpec> options = options_of(tool);
    std::vector<std::string> argv_text{tool.name};
    argv_text.insert(argv_text.end(), words.begin(), words.end());
    // These pointers lead into argv_text, which must not grow or change from here on.
    std::vector<char *> argv;
    for (std::string &w : argv_text)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    CommandLine step = parse_command_line(static_cast<int>(argv_text.size()), argv.data(), options, names);
    if (step.help || step.version)
        usage_error("--help and --version do not go in a step file");
    for (std::string_view option : kBatchWideOptions)
        if (step.has(option))
            usage_error("--" + std::string(option) + " goes on batch's own command line, for every step");
    for (const Command &c : tool.commands) {
        if (c.name != step.command)
            continue;
        if (!c.in_batch)
            usage_error(step.command + " does not go in a step file");
        // The batch's choice of JSON is handed down as if the step had given the option itself.
        if (json_output(batch_line))
            step.given.emplace_back("json", "");
        // step is local to this call, so the Run must not keep a reference to it.
        return c.prepare(step);
    }
    usage_error("unknown command " + in_quotes(step.command));
}

} // namespace

// The Run returned refers to tool and line, so both must outlive it; the steps are moved into it.
Run prepare_batch(const Tool &tool, const CommandLine &line)
{
    const StepFile file = read_steps(line);
    std::vector<BatchStep> steps;
    std::istringstream in(file.text);
    std::string raw;
    // Skipped lines are counted too, so the number is the one an editor shows.
    for (int number = 1; std::getline(in, raw); ++number) {
        if (const auto why = refused_line(raw))
            usage_error("line " + std::to_string(number) + ": " + *why);
        const std::vector<std::string> words = words_of(raw);
        if (words.empty())
            continue;
        // Comes after the skip, so blank and comment lines do not use up the limit.
        if (steps.size() == kMaxSteps)
            usage_error("line " + std::to_string(number) + ": " + echo(file.name) + " holds more than " +
                        std::to_string(kMaxSteps) + " steps, the most a step file may");
        try {
            Run run = words[0] == "sleep" ? sleep_step(words) : command_step(tool, line, words);
            steps.push_back({number, joined(words), words[0], std::move(run)});
        } catch (const Failure &failure) {
            fail(failure.kind, "line " + std::to_string(number) + ": " + failure.what());
        }
    }
    if (steps.empty())
        usage_error("no steps in " + echo(file.name));
    const bool keep_going = line.has("keep-going");
    const bool json = json_output(line);

    return [&tool, &line, steps = std::move(steps), keep_going, json]() -> ExitCode {
        tool.connect(line);
        int run = 0, passed = 0;
        std::vector<int> failed_lines;
        std::optional<ErrorKind> worst_kind;
        std::string worst_message;
        for (const BatchStep &s : steps) {
            // Catches a stop that came between steps, before the next one touches anything.
            if (stop_requested())
                break;
            ExitCode step_result;
            std::string outcome;
            {
                // The step's state is read and copied out inside this block, while scope is alive;
                // the batch's own failure is set after it has ended.
                StepScope scope(s.command, s.file_line, json);
                step_result = run_step(s.run);
                const StepState &state = current_step();
                outcome = state.kind ? std::string(kind_name(*state.kind)) : "done";
                op_log().step(s.file_line, s.text, step_result, state);
                // The batch's failure is its worst step's (with --keep-going), else its one.
                if (state.kind && (!worst_kind || kind_code(*state.kind) > kind_code(*worst_kind))) {
                    // Only a higher code replaces the kept failure, so of equally bad steps the
                    // first is reported.
                    worst_kind = state.kind;
                    worst_message = "line " + std::to_string(s.file_line) + " (" + s.text + "): " + state.message;
                }
            }
            ++run;
            if (!json)
                write_stdout("line " + std::to_string(s.file_line) + ": " + s.text + ": " + outcome +
                             (step_result != kDone ? " (exit " + std::to_string(step_result) + ")" : "") + "\n");
            if (step_result == kDone) {
                ++passed;
                continue;
            }
            failed_lines.push_back(s.file_line);
            if (!keep_going)
                break;
        }
        // An empty worst_kind also differs from interrupted, so a stop with no failed step lands
        // here, even one that comes after the last step.
        if (stop_requested() && worst_kind != ErrorKind::interrupted) {
            // Between two steps: no step has said it.
            step_failed(ErrorKind::interrupted, "stopped by a signal after " + std::to_string(run) + " of " +
                                                    std::to_string(steps.size()) + " steps");
        } else if (worst_kind) {
            // Each step has said its own failure; the batch's is the same, not said again.
            keep_failure(*worst_kind, worst_message);
        }
        // With five steps and the third failing without keep-going: steps 5, run 3, passed 2, and
        // failed_lines holds that step's line in the file, not its position among the steps.
        Json summary = result_object();
        summary.key("steps").value(static_cast<long long>(steps.size())).key("run").value(run);
        summary.key("passed").value(passed).key("failed_lines").begin_array();
        for (int l : failed_lines)
            summary.value(l);
        summary.end_array();
        if (!json)
            write_stdout("batch: " + std::to_string(run) + " of " + std::to_string(steps.size()) + " steps run, " +
                         std::to_string(passed) + " passed\n");
        return finish(summary);
    };
}

} // namespace ctl
