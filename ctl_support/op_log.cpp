// The --log record, one JSON line per board operation.
#include "op_log.h"

#include "plain_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board_answer.h"
#include "failure.h"
#include "json.h"
#include "report.h"

namespace ctl {

constinit OpLog run_record;

static const char *not_regular(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return S_ISREG(mode) ? nullptr : "not a file";
}

// The file at path, appended to, created if missing. It is looked at through
// an O_PATH descriptor and opened through that same descriptor, so nothing is
// opened that is not a regular file (opening a FIFO nobody reads would wait
// for ever; opening a serial device would set its lines) and nothing swapped
// in at the path between the look and the open is taken.
static int open_regular(const std::string &path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int at = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (at < 0 && errno == ENOENT) {
            const int made =
                ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
            if (made >= 0 || errno != EEXIST)
                return made;
            continue; // made by someone else meanwhile: look at it
        }
        if (at < 0)
            return -1;
        struct stat st {};
        if (::fstat(at, &st) != 0) {
            const int e = errno;
            ::close(at);
            errno = e;
            return -1;
        }
        if (const char *what = not_regular(st.st_mode)) {
            ::close(at);
            usage_error("--log: " + path + " is " + what + ", not a regular file");
        }
        const std::string self = "/proc/self/fd/" + std::to_string(at);
        const int fd = ::open(self.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        const int e = errno;
        ::close(at);
        errno = e;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

std::optional<LogLevel> log_level_option(const CommandLine &line)
{
    const auto word = line.value("log-level");
    if (!word)
        return std::nullopt;
    if (*word == "all")
        return LogLevel::all;
    if (*word == "summary")
        return LogLevel::summary;
    usage_error("--log-level: " + in_quotes(*word) + " is not summary or all");
}

LogLevel OpLog::level_for(std::string_view command) const
{
    if (run.level)
        return *run.level;
    return command == "blink" ? LogLevel::summary : LogLevel::all;
}

void OpLog::open(const std::string &path, std::string_view program, std::string_view version, RecordStart start_info)
{
    start_wall = utc_stamp();
    start = monotonic_now();
    run = std::move(start_info);
    if (run.identity.test_id.empty())
        run.identity.test_id = fresh_test_id();
    fd = open_regular(path);
    if (fd < 0)
        usage_error("--log: cannot open " + path + ": " + std::strerror(errno));
    log_path = path;
    program_name = program;
    program_version = version;
}

void OpLog::write_line(const std::string &line)
{
    // After a line that could not be written nothing more is: the record ends
    // at its last whole line.
    if (write_error)
        return;
    // One write per line: with O_APPEND, lines of two runs into one file never mix.
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A full disk must not stop the run (its outputs are left as asked
            // all the same); the record ends here, and the run fails at its end.
            write_error = n < 0 ? errno : ENOSPC;
            cut_torn_line(done);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void OpLog::cut_torn_line(std::size_t written)
{
    if (written == 0)
        return;
    // An O_APPEND write leaves the offset at the end of what it wrote: the line
    // began `written` bytes before. Cut only if nothing was appended after it.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (end < 0 || ::fstat(fd, &st) != 0 || st.st_size != end)
        return;
    if (::ftruncate(fd, end - static_cast<off_t>(written)) != 0)
        say("--log " + log_path + ": the torn last line could not be cut: " + std::strerror(errno));
}

void OpLog::note_link()
{
    const auto link = link_figures();
    if (!link || link->changes == link_changes)
        return;
    // The open counts the link's changes from 0; a close is no event.
    link_changes = link->changes;
    if (link->state == QM_LINK_CLOSED)
        return;
    Json json;
    json.begin_object().key("record").value("link").key("time").value(utc_stamp());
    json.key("state").value(link_state_name(link->state));
    if (link->state == QM_LINK_CONNECTED)
        json.key("away_ms").value(link->away_ms);
    json.end_object();
    emit(json.text());
}

void OpLog::emit(const std::string &line)
{
    if (header_written)
        write_line(line);
    else
        held.push_back(line);
}

static void optional_text(Json &json, std::string_view key, const std::optional<std::string> &text)
{
    json.key(key);
    if (text)
        json.value(*text);
    else
        json.null();
}

void OpLog::set_board(const std::string &device, const std::optional<std::string> &firmware,
                      const std::optional<std::string> &api)
{
    write_header(device, firmware, api);
}

void OpLog::write_header(const std::optional<std::string> &device, const std::optional<std::string> &firmware,
                         const std::optional<std::string> &api)
{
    if (!active() || header_written)
        return;
    Json json;
    json.begin_object().key("schema").value(kSchema).key("record").value("header");
    json.key("program").value(program_name).key("version").value(program_version);
    json.key("command_line").begin_array();
    for (const std::string &word : run.command_line)
        json.value(word);
    json.end_array();
    optional_text(json, "library", run.library);
    const TestIdentity &id = run.identity;
    json.key("test_id").value(id.test_id);
    for (const auto &[key, text] :
         {std::pair{"unit", &id.unit}, std::pair{"station", &id.station}, std::pair{"operator", &id.operator_name}})
        if (*text)
            json.key(key).value(**text);
    optional_text(json, "device", device);
    optional_text(json, "firmware", firmware);
    optional_text(json, "api", api);
    json.key("start")
        .value(start_wall)
        .key("start_monotonic_s")
        .value(static_cast<double>(start) / static_cast<double>(kSecond), 6);
    if (const auto link = link_figures())
        json.key("answer_ms").value(link->answer_ms).key("latency_ms").value(link->latency_ms);
    json.end_object();
    write_line(json.text());
    header_written = true;
    for (const std::string &line : held)
        write_line(line);
    held.clear();
}

void OpLog::record(const std::string &time, std::string_view operation, const std::string &arguments, long long result,
                   Nanos duration, const std::optional<std::string> &text)
{
    if (operations_held) {
        note_link();
        return;
    }
    Json json;
    json.begin_object().key("record").value("operation").key("time").value(time).key("operation").value(operation);
    json.key("arguments").raw(arguments).key("result").value(result);
    if (text)
        json.key("text").value(*text);
    json.key("duration_ms").value(to_ms(duration), 3).end_object();
    emit(json.text());
    note_link();
}

// The outcome of a step or of the run: its exit code, "done" or the error's
// kind and message, and its result object.
static void outcome(Json &json, int exit_code, const StepState &state)
{
    json.key("exit_code").value(exit_code);
    json.key("outcome").value(state.kind ? kind_name(*state.kind) : "done");
    if (state.kind)
        json.key("message").value(state.message);
    json.key("result");
    if (state.result.empty())
        json.null();
    else
        json.raw(state.result);
}

void OpLog::step(int file_line, const std::string &text, int exit_code, const StepState &state)
{
    if (!active())
        return;
    Json json;
    json.begin_object().key("record").value("step").key("time").value(utc_stamp());
    json.key("line").value(file_line).key("step").value(text);
    outcome(json, exit_code, state);
    json.end_object();
    emit(json.text());
}

void OpLog::missed(std::string_view output, long long switch_number, std::string_view level, std::string_view reason)
{
    if (!active())
        return;
    Json json;
    json.begin_object().key("record").value("missed").key("time").value(utc_stamp());
    json.key("output").value(output).key("switch").value(switch_number).key("level").value(level);
    json.key("reason").value(reason).end_object();
    emit(json.text());
}

void OpLog::progress(Nanos elapsed, const std::string &outputs)
{
    if (!active())
        return;
    Json json;
    json.begin_object().key("record").value("progress").key("time").value(utc_stamp());
    json.key("elapsed_s").value(to_ms(elapsed) / 1000.0, 3).key("outputs").raw(outputs).end_object();
    emit(json.text());
}

void OpLog::finish(int exit_code, const StepState &state)
{
    if (!active())
        return;
    write_header(std::nullopt, std::nullopt, std::nullopt);
    note_link();
    Json json;
    json.begin_object().key("record").value("end").key("time").value(utc_stamp());
    json.key("test_id").value(run.identity.test_id);
    json.key("elapsed_s").value(to_ms(monotonic_now() - start) / 1000.0, 3);
    if (const auto link = link_figures())
        json.key("repeated").value(link->repeated);
    outcome(json, exit_code, state);
    json.end_object();
    write_line(json.text());
}

ExitCode OpLog::close()
{
    if (!active())
        return kDone;
    write_header(std::nullopt, std::nullopt, std::nullopt);
    if (::close(fd) != 0 && !write_error && errno != EINTR)
        write_error = errno;
    fd = -1;
    if (!write_error)
        return kDone;
    say("--log " + log_path + ": cannot write: " + std::strerror(write_error) + "; the record is incomplete");
    return kOutput;
}

std::string log_arguments(std::initializer_list<long long> numbers)
{
    Json json;
    json.begin_array();
    for (long long n : numbers)
        json.value(n);
    json.end_array();
    return json.text();
}

std::string log_arguments(std::string_view text) { return "[" + json_string(text) + "]"; }

VersionText read_version_text(std::string_view operation, int (*read)(char *))
{
    char buf[64] = {};
    const std::string time = op_log().active() ? utc_stamp() : std::string();
    const Nanos start = monotonic_now();
    const int result = read(buf);
    std::string text = buffer_text(buf, 50);
    if (op_log().active())
        op_log().record(time, operation, "[]", result, monotonic_now() - start, text);
    return {result, std::move(text)};
}

} // namespace ctl
