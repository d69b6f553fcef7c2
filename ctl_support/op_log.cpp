// The --log record, one JSON line per board operation.
#include "op_log.h"

#include "plain_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "failure.h"
#include "json.h"

namespace ctl {

OpLog &op_log()
{
    static OpLog log;
    return log;
}

void OpLog::open(const std::string &path, std::string_view program, std::string_view version)
{
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        usage_error("--log: cannot open " + path + ": " + std::strerror(errno));
    program_name = program;
    program_version = version;
}

void OpLog::write_line(const std::string &line)
{
    // One write per line: with O_APPEND, lines of two runs into one file never mix.
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a full disk must not stop the run; the record just ends
        done += static_cast<std::size_t>(n);
    }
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
    json.begin_object().key("time").value(utc_stamp()).key("program").value(program_name);
    json.key("version").value(program_version);
    optional_text(json, "device", device);
    optional_text(json, "firmware", firmware);
    optional_text(json, "api", api);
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
    Json json;
    json.begin_object().key("time").value(time).key("operation").value(operation);
    json.key("arguments").raw(arguments).key("result").value(result);
    if (text)
        json.key("text").value(*text);
    json.key("duration_ms").value(to_ms(duration), 3).end_object();
    if (header_written)
        write_line(json.text());
    else
        held.push_back(json.text());
}

void OpLog::close()
{
    if (!active())
        return;
    write_header(std::nullopt, std::nullopt, std::nullopt);
    ::close(fd);
    fd = -1;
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
