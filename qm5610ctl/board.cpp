// The QM5610 board through libQM5610's C operations, each one recorded.
#include "board.h"

#include <cstdlib>
#include <optional>

#include "board_answer.h"
#include "failure.h"
#include "op_log.h"
#include "open_failure.h"
#include "plain_text.h"

namespace qm5610ctl {

// libQM5610's link-state operation, or null with a library that lacks it.
static qm::LinkStateOperation link_state()
{
    // Looked up on the first call only. A null result is kept too, so a library without the
    // operation is not searched again.
    static const qm::LinkStateOperation found =
        qm::find_link_state(reinterpret_cast<void (*)()>(MC_API_INITPORT), qm::qm5610::op::link_state);
    return found;
}

std::string choose_device(const ctl::CommandLine &line)
{
    // An option that is given but empty is an error and does not fall back to the environment,
    // whereas an empty QM5610_DEVICE counts as unset.
    if (const auto device = line.value("device")) {
        if (device->empty())
            ctl::usage_error("--device: an empty path");
        return *device;
    }
    if (const char *env = std::getenv("QM5610_DEVICE"); env && *env)
        return env;
    // Nothing is returned after this call, so the function relies on ctl::fail not coming back.
    ctl::fail(ctl::ErrorKind::no_device, "no QM5610 device: give --device PATH or set QM5610_DEVICE");
}

// A version text: its result is not looked at, and what the library leaves is shown.
static std::string read_version(std::string_view operation, int (*read)(char *))
{
    return ctl::read_version_text(operation, read).text;
}

const ctl::Session &connect(const ctl::CommandLine &line)
{
    // Once a session exists the line is not looked at, so a different --device has no effect until
    // disconnect() clears the session.
    if (const auto &open = ctl::session())
        return *open;
    const std::string device = choose_device(line);
    // The link-state operation and the answer allowance are set before the open, so they are
    // already in place while the port is being opened.
    ctl::set_link_state_operation(link_state());
    ctl::apply_answer_allowance(line, "QM5610_ANSWER_MS", reinterpret_cast<void (*)()>(MC_API_INITPORT),
                                qm::qm5610::op::answer_ms);
    const int opened = ctl::logged(qm::qm5610::op::init_port, ctl::log_arguments(device),
                                   [&] { return MC_API_INITPORT(device.c_str()); });
    if (!qm::qm5610::port_opened(opened)) {
        const ctl::Answerer answerer = ctl::answerer(opened, link_state());
        // A negative result with no known answerer is reported as a failed open. A result of 0 or
        // more that port_opened still rejects goes on to the last case of the switch.
        if (answerer == ctl::Answerer::Unknown && opened < 0)
            ctl::open_failed(device, opened);
        // Recorded before failing, so the log names the device tried; no versions have been read
        // yet.
        ctl::op_log().set_board(device, std::nullopt, std::nullopt);
        switch (answerer) {
        case ctl::Answerer::OtherBoard:
            ctl::fail(ctl::ErrorKind::wrong_board, "a QM5810 answers on " + device + ", not a QM5610");
        case ctl::Answerer::NotABoard:
            ctl::fail(ctl::ErrorKind::no_answer, "what answers on " + device + " is not a QM5610 board");
        case ctl::Answerer::Unknown:
            ctl::fail(ctl::ErrorKind::no_answer,
                      "no QM5610 board answered on " + device + " (the library gave " + std::to_string(opened) + ")");
        }
    }
    // Braced initialisers run left to right, so the firmware version is read before the API
    // version.
    ctl::Session s{device, read_version(qm::qm5610::op::firmware_version, UART_FW_Version),
                   read_version(qm::qm5610::op::api_version, UART_API_Version)};
    // Has to come before the move below, which takes the version texts out of s.
    ctl::op_log().set_board(device, s.firmware, s.api);
    ctl::session() = std::move(s);
    return *ctl::session();
}

// The next connect() finds no session and calls MC_API_INITPORT again.
void disconnect() { ctl::session().reset(); }

Called switch_output(const Output &output, int level)
{
    // Created before the call so that it spans it; it is asked for a reason only when the result
    // is negative.
    const ctl::CallWatch watch(link_state());
    const int result =
        level ? ctl::logged(output.on_op, "[]", output.on) : ctl::logged(output.off_op, "[]", output.off);
    return {result, result < 0 ? watch.away() : std::string()};
}

// The library gives 0 when there is no reading; only its link state tells that from a reading of 0.
Called read_sensor()
{
    const ctl::CallWatch watch(link_state());
    const int reading = ctl::logged(qm::qm5610::op::near_sensor, "[]", [] { return Check_Near_Sensor(); });
    return {reading, reading == 0 ? watch.away() : std::string()};
}

} // namespace qm5610ctl
