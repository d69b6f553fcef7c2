// qm5810ctl: the QM5810 board's operations from the command line, for test
// scripts, production lines and burn-in racks.
#include <array>
#include <string>

#include "commands.h"
#include "outputs.h"
#include "tool_main.h"

namespace {

constexpr const char *kUsage = R"(Usage: qm5810ctl [OPTION...] COMMAND [ARG...]
Switch, blink, read and watch the QM5810 board's outputs through libQM5810.

Commands:
  info                      device, firmware and API versions, every level
  get [NAME...]             levels (all when no name is given)
  set NAME=LEVEL...         switch, then read back; outputs that did not follow are named
  blink NAME... --period MS (--cycles N | --duration S) [--leave hi|lo|as-was]
                            switch on one schedule, each switch confirmed by a read-back
  watch [NAME...] [--interval MS] [--count N]
                            one timestamped line per level change
  default vcc12-N=LEVEL | vcc24-N=LEVEL...
                            store an output's power-on default level
  devices [--probe]         serial devices a board may be on; --probe asks each

Names: usb1..usb7, vcc12-1..vcc12-3, vcc24-1, vcc24-2, gpio0..gpio7; groups usb,
vcc12, vcc24, gpio, and all (the twelve outputs, not the GPIO lines).
Levels: hi, lo (also 1, 0, on, off).

Options:
  -d, --device=PATH   the board's device (else QM5810_DEVICE, else the library's search)
      --json          results as JSON (one object; one per line for watch)
      --log=FILE      append a JSON line per board operation to FILE (a regular file)
      --period=MS     blink: time between two switches of an output
      --cycles=N      blink: N cycles, each one switch there and one back
      --duration=S    blink: run for S seconds
      --leave=LEVEL   blink: leave the outputs hi, lo (default) or as-was
      --interval=MS   watch: time between two reads (default 100)
      --count=N       watch: stop after N changes
      --probe         devices: open each device and ask for a QM5810
  -h, --help          this text
  -V, --version       the version
)";

constexpr const char *kUsageEnd = R"(
Exit status: 0 done, 1 a check failed (a read-back, a confirmation, a stored
default), 2 bad usage (nothing was switched), 3 no device, the board does not
answer or a board of the other kind does, 4 standard output or the --log record could not be written.
SIGINT, SIGTERM, SIGHUP and SIGQUIT stop blink and watch in order
(outputs left, summary printed); the tool then ends by that signal (128+N).
)";

constexpr std::array kOptions{
    ctl::OptionSpec{"device", true, 'd', "info get set blink watch default"},
    ctl::OptionSpec{"json", false, 0, ""},
    ctl::OptionSpec{"log", true, 0, ""},
    ctl::OptionSpec{"period", true, 0, "blink"},
    ctl::OptionSpec{"cycles", true, 0, "blink"},
    ctl::OptionSpec{"duration", true, 0, "blink"},
    ctl::OptionSpec{"leave", true, 0, "blink"},
    ctl::OptionSpec{"interval", true, 0, "watch"},
    ctl::OptionSpec{"count", true, 0, "watch"},
    ctl::OptionSpec{"probe", false, 0, "devices"},
};

constexpr std::array kCommands{
    ctl::Command{"info", qm5810ctl::info},       ctl::Command{"get", qm5810ctl::get},
    ctl::Command{"set", qm5810ctl::set},         ctl::Command{"blink", qm5810ctl::blink},
    ctl::Command{"watch", qm5810ctl::watch},     ctl::Command{"default", qm5810ctl::store},
    ctl::Command{"devices", qm5810ctl::devices},
};

} // namespace

int main(int argc, char **argv)
{
    const std::string text = std::string(kUsage) + "\n" + ctl::period_text(qm5810ctl::kLine, true) + kUsageEnd;
    return ctl::run_tool({"qm5810ctl", text.c_str(), kOptions, kCommands}, argc, argv);
}
