// The QM5610 board through libQM5610's C operations, each one recorded.
#include "board.h"

#include <cstdlib>

#include "failure.h"
#include "op_log.h"
#include "plain_text.h"

namespace qm5610ctl {

std::string choose_device(const ctl::CommandLine &line)
{
    if (const auto device = line.value("device")) {
        if (device->empty())
            ctl::usage_error("--device: an empty path");
        // A library that opens QM5610_DEVICE in place of the path it is given
        // must open the one asked for here.
        unsetenv("QM5610_DEVICE");
        return *device;
    }
    if (const char *env = std::getenv("QM5610_DEVICE"); env && *env)
        return env;
    ctl::no_board("no QM5610 device: give --device PATH or set QM5610_DEVICE");
}

// A version text: the library fills a zeroed 50-byte buffer; its result is not
// looked at, and what it leaves is shown. The buffer is larger, so a text that
// fills all 50 still ends.
static std::string read_version(const char *op, int (*read)(char *))
{
    char buf[64] = {};
    const std::string time = ctl::op_log().active() ? ctl::utc_stamp() : std::string();
    const ctl::Nanos start = ctl::monotonic_now();
    const int result = read(buf);
    const std::string text = ctl::buffer_text(buf, 50);
    if (ctl::op_log().active())
        ctl::op_log().record(time, op, "[]", result, ctl::monotonic_now() - start, text);
    return text;
}

Versions open_board(const std::string &device)
{
    const int opened =
        ctl::logged("MC_API_INITPORT", ctl::log_arguments(device), [&] { return MC_API_INITPORT(device.c_str()); });
    if (opened < 1) {
        ctl::op_log().set_board(device, std::nullopt, std::nullopt);
        ctl::no_board("no QM5610 board found on " + device + " (the library gave " + std::to_string(opened) + ")");
    }
    Versions v{read_version("UART_FW_Version", UART_FW_Version), read_version("UART_API_Version", UART_API_Version)};
    ctl::op_log().set_board(device, v.firmware, v.api);
    return v;
}

bool switch_output(const Output &output, int level)
{
    const int result =
        level ? ctl::logged(output.on_op, "[]", output.on) : ctl::logged(output.off_op, "[]", output.off);
    return result >= 0;
}

int read_sensor()
{
    return ctl::logged("Check_Near_Sensor", "[]", [] { return Check_Near_Sensor(); });
}

} // namespace qm5610ctl
