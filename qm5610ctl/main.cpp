// qm5610ctl: the QM5610 board's operations from the command line, for test
// scripts, production lines and burn-in racks.
#include <array>
#include <string>

#include "commands.h"
#include "outputs.h"
#include "tool_main.h"

namespace {

constexpr const char *kUsage = R"(Usage: qm5610ctl [OPTION...] COMMAND [ARG...]
Switch and blink the QM5610 board's USB channels and read its near sensor
through libQM5610.

Commands:
  info                      device, firmware and API versions, the near-sensor reading
  set NAME=LEVEL...         switch channels
  blink NAME... --period MS (--cycles N | --duration S) [--leave hi|lo]
                            switch on one schedule; every switch is counted as commanded
                            (the board cannot read its channels back)
  sensor [--watch] [--interval MS] [--count N]
                            the near-sensor reading; --watch: one timestamped line per reading
  devices                   serial devices a board may be on

Names: usb1..usb8; groups usb and all.
Levels: hi, lo (also 1, 0, on, off).

Options:
  -d, --device=PATH   the board's device (else QM5610_DEVICE)
      --json          results as JSON (one object; one per line for sensor --watch)
      --log=FILE      append a JSON line per board operation to FILE (a regular file)
      --period=MS     blink: time between two switches of a channel
      --cycles=N      blink: N cycles, each one switch there and one back
      --duration=S    blink: run for S seconds
      --leave=LEVEL   blink: leave the channels hi or lo (default)
      --watch         sensor: read every interval until a stop signal or --count
      --interval=MS   sensor --watch: time between two readings (default 1000)
      --count=N       sensor --watch: stop after N readings
  -h, --help          this text
  -V, --version       the version
)";

constexpr const char *kUsageEnd = R"(
Exit status: 0 done, 1 a check failed (the library reported a switch failed),
2 bad usage (nothing was switched), 3 no device, the board does not answer or
a board of the other kind does, 4 standard output or the --log record could not be written. SIGINT, SIGTERM,
SIGHUP and SIGQUIT stop blink and sensor --watch in order (channels left,
summary printed); the tool then ends by that signal (128+N).
)";

constexpr std::array kOptions{
    ctl::OptionSpec{"device", true, 'd', "info set blink sensor"},
    ctl::OptionSpec{"json", false, 0, ""},
    ctl::OptionSpec{"log", true, 0, ""},
    ctl::OptionSpec{"period", true, 0, "blink"},
    ctl::OptionSpec{"cycles", true, 0, "blink"},
    ctl::OptionSpec{"duration", true, 0, "blink"},
    ctl::OptionSpec{"leave", true, 0, "blink"},
    ctl::OptionSpec{"watch", false, 0, "sensor"},
    ctl::OptionSpec{"interval", true, 0, "sensor"},
    ctl::OptionSpec{"count", true, 0, "sensor"},
};

constexpr std::array kCommands{
    ctl::Command{"info", qm5610ctl::info},       ctl::Command{"set", qm5610ctl::set},
    ctl::Command{"blink", qm5610ctl::blink},     ctl::Command{"sensor", qm5610ctl::sensor},
    ctl::Command{"devices", qm5610ctl::devices},
};

} // namespace

int main(int argc, char **argv)
{
    const std::string text = std::string(kUsage) + "\n" + ctl::period_text(qm5610ctl::kLine, false) + kUsageEnd;
    return ctl::run_tool({"qm5610ctl", text.c_str(), kOptions, kCommands}, argc, argv);
}
