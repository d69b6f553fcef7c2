// qm5810ctl: the QM5810 board's operations from the command line, for test
// scripts, production lines and burn-in racks.
#include <array>
#include <string>

#include "board.h"
#include "commands.h"
#include "names.h"
#include "outputs.h"
#include "tool_main.h"

namespace {

constexpr const char *kUsageHead = R"(Usage: qm5810ctl [OPTION...] COMMAND [ARG...]
Switch, blink, read and watch the QM5810 board's outputs through libQM5810.

Commands:
  info                      device, firmware and API versions, every level
  get [NAME...]             levels (all when no name is given)
  set NAME=LEVEL...         switch, then read back; outputs that did not follow are named
  blink NAME... --period MS (--cycles N | --duration S) [--leave hi|lo|as-was]
                            switch on one schedule, each switch confirmed by a read-back
  watch [NAME...] [--interval MS] [--count N]
                            one timestamped line per level change
  wait NAME=LEVEL... --timeout S [--interval MS]
                            read until every level holds (at once if it already does);
                            exit 1 after the timeout, with the levels last seen
  default vcc12-N=LEVEL | vcc24-N=LEVEL...
                            store an output's power-on default level
  devices [--probe]         serial devices a board may be on; --probe asks each
  batch [FILE|-] [--keep-going]
                            run a step file (one command a line, or sleep MS; # comments)
                            on one open of the board; the file is checked whole first

Names: usb1..usb7, vcc12-1..vcc12-3, vcc24-1, vcc24-2, gpio0..gpio7; groups usb,
vcc12, vcc24, gpio, and all (the twelve outputs, not the GPIO lines).
)";

constexpr const char *kUsage = R"(
Options:
  -d, --device=PATH   the board's device (else QM5810_DEVICE, else the library's search)
      --json          results as JSON, schema qm-board-tools/1 (one object; one per
                      line for watch and for each step of a batch); an error too
      --log=FILE      append the test record to FILE: a header, a JSON line per board
                      operation and per batch step, and the exit code last (a
                      regular file)
      --period=MS     blink: time between two switches of an output
      --cycles=N      blink: N cycles, each one switch there and one back
      --duration=S    blink: run for S seconds
      --leave=LEVEL   blink: leave the outputs hi, lo (default) or as-was
      --interval=MS   watch, wait: time between two reads (default 100, wait 50)
      --count=N       watch: stop after N changes
      --timeout=S     wait: give up after S seconds
      --keep-going    batch: run every step, even after one failed
      --probe         devices: open each device and ask for a QM5810
  -h, --help          this text
  -V, --version       the version
)";

constexpr const char *kUsageEnd = R"(
Exit status: 0 done, 1 a check failed (a read-back, a confirmation, a stored
default, a wait that timed out), 2 bad usage (nothing was switched), 3 no
device, busy, no permission, no answer, or a board of the other kind, 4 the
output or the --log record could not be written, 128+N stopped by signal N.
SIGINT, SIGTERM, SIGHUP and SIGQUIT stop blink, watch, wait and batch in order
(outputs left, summary printed); the tool then ends by that signal.
)";

constexpr std::array kOptions{
    ctl::OptionSpec{"device", true, 'd', "info get set blink watch wait default batch"},
    ctl::OptionSpec{"json", false, 0, ""},
    ctl::OptionSpec{"log", true, 0, ""},
    ctl::OptionSpec{"period", true, 0, "blink"},
    ctl::OptionSpec{"cycles", true, 0, "blink"},
    ctl::OptionSpec{"duration", true, 0, "blink"},
    ctl::OptionSpec{"leave", true, 0, "blink"},
    ctl::OptionSpec{"interval", true, 0, "watch wait"},
    ctl::OptionSpec{"count", true, 0, "watch"},
    ctl::OptionSpec{"timeout", true, 0, "wait"},
    ctl::OptionSpec{"keep-going", false, 0, "batch"},
    ctl::OptionSpec{"probe", false, 0, "devices"},
};

constexpr std::array kCommands{
    ctl::Command{"info", qm5810ctl::info},     ctl::Command{"get", qm5810ctl::get},
    ctl::Command{"set", qm5810ctl::set},       ctl::Command{"blink", qm5810ctl::blink},
    ctl::Command{"watch", qm5810ctl::watch},   ctl::Command{"wait", qm5810ctl::wait},
    ctl::Command{"default", qm5810ctl::store}, ctl::Command{"devices", qm5810ctl::devices, false},
};

void connect_board(const ctl::CommandLine &line) { qm5810ctl::connect(line); }

} // namespace

int main(int argc, char **argv)
{
    const std::string text = std::string(kUsageHead) + ctl::levels_usage() + kUsage + "\n" +
                             ctl::period_text(qm5810ctl::kLine, true) + kUsageEnd;
    return ctl::run_tool({"qm5810ctl", text.c_str(), kOptions, kCommands, connect_board, qm5810ctl::disconnect}, argc,
                         argv);
}
