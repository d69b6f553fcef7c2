// devices: the serial devices a board may be on; with --probe, which of them
// answers as a QM5810 and with which firmware, so two boards can be told apart,
// and what else answers where no QM5810 does.
#include "board.h"
#include "board_answer.h"
#include "commands.h"
#include "op_log.h"
#include "open_failure.h"
#include "plain_text.h"
#include "serial_devices.h"
#include "serial_line.h"
#include "tool_main.h"

#include <sys/stat.h>

namespace qm5810ctl {

// Only a device that may be a serial line is opened: the library is given
// nothing that stat shows to be something else (opening /dev/ptmx would make
// a pseudo-terminal, and the HELLO would go to it).
static ctl::ProbeResult probe(const std::string &path)
{
    ctl::ProbeResult p;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        p.outcome = ctl::ProbeOutcome::cannot_open;
        p.reason = "no such device";
        p.text = "cannot open: " + p.reason;
        return p;
    }
    if (const std::string why = qm::serial::refusal(path, st); !why.empty()) {
        p.outcome = ctl::ProbeOutcome::not_a_board;
        p.reason = why;
        p.text = "not a board: " + ctl::printable(why);
        return p;
    }
    const int opened = ctl::logged(qm::qm5810::op::init_port, ctl::log_arguments(path),
                                   [&] { return MC_API_INITPORT_5810(path.c_str()); });
    if (opened != qm::qm5810::kPortOpened) {
        p.outcome = ctl::ProbeOutcome::cannot_open;
        switch (ctl::open_failure_kind(path)) {
        case ctl::ErrorKind::permission: p.reason = "permission denied"; break;
        case ctl::ErrorKind::busy: p.reason = "busy, another program has it open"; break;
        default: p.reason = "the library gave " + std::to_string(opened); break;
        }
        p.text = "cannot open: " + p.reason;
        return p;
    }
    char buf[64] = {};
    const int result = ctl::logged(qm::qm5810::op::firmware_version, "[]", [&] { return MC_FIRMWARE_VERSION(buf); });
    close_port();
    if (result < 0) {
        switch (ctl::answerer(result, link_state())) {
        case ctl::Answerer::OtherBoard:
            p.outcome = ctl::ProbeOutcome::other_board;
            p.kind = "QM5610";
            p.text = "a QM5610, not a QM5810";
            break;
        case ctl::Answerer::NotABoard:
            p.outcome = ctl::ProbeOutcome::not_a_board;
            p.text = "not a board";
            break;
        case ctl::Answerer::Unknown:
            p.outcome = ctl::ProbeOutcome::no_answer;
            p.text = "no answer";
            break;
        }
        return p;
    }
    p.outcome = ctl::ProbeOutcome::board;
    p.kind = "QM5810";
    p.firmware = ctl::buffer_text(buf, qm::qm5810::kVersionBuffer);
    p.text = "QM5810, firmware " + ctl::printable(*p.firmware);
    return p;
}

ctl::Run devices(const ctl::CommandLine &line)
{
    return ctl::devices_command(line, "QM5810_DEVICE", "qm5810ctl", probe);
}

} // namespace qm5810ctl
