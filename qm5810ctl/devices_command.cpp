// devices: the serial devices a board may be on; with --probe, which of them
// answers as a QM5810 and with which firmware, so two boards can be told apart,
// and what else answers where no QM5810 does.
#include "board.h"
#include "board_answer.h"
#include "commands.h"
#include "op_log.h"
#include "plain_text.h"
#include "serial_devices.h"
#include "tool_main.h"

namespace qm5810ctl {

static ctl::ProbeResult probe(const std::string &path)
{
    ctl::ProbeResult p;
    const int opened = ctl::logged(qm::qm5810::op::init_port, ctl::log_arguments(path),
                                   [&] { return MC_API_INITPORT_5810(path.c_str()); });
    if (opened != qm::qm5810::kPortOpened) {
        p.text = "cannot open";
        return p;
    }
    char buf[64] = {};
    const int result = ctl::logged(qm::qm5810::op::firmware_version, "[]", [&] { return MC_FIRMWARE_VERSION(buf); });
    close_port();
    if (result < 0) {
        switch (ctl::answerer(result, link_state())) {
        case ctl::Answerer::OtherBoard: p.text = "a QM5610, not a QM5810"; break;
        case ctl::Answerer::NotABoard: p.text = "not a board"; break;
        case ctl::Answerer::Unknown: p.text = "no answer"; break;
        }
        return p;
    }
    p.answers = true;
    p.firmware = ctl::buffer_text(buf, qm::qm5810::kVersionBuffer);
    p.text = "QM5810, firmware " + ctl::printable(*p.firmware);
    return p;
}

ctl::Run devices(const ctl::CommandLine &line)
{
    if (!line.operands.empty())
        ctl::usage_error("devices takes no names");
    return [line] {
        return ctl::print_devices(ctl::json_output(line), ctl::serial_devices("QM5810_DEVICE"),
                                  line.has("probe") ? probe : std::function<ctl::ProbeResult(const std::string &)>());
    };
}

} // namespace qm5810ctl
