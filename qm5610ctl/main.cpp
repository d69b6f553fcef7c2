// qm5610ctl: the QM5610 board's operations from the command line, for test
// scripts, production lines and burn-in racks.
#include <array>
#include <string>

#include "board.h"
#include "commands.h"
#include "names.h"
#include "outputs.h"
#include "tool_main.h"

namespace {

constexpr const char *kUsageHead = R"(Usage: qm5610ctl [OPTION...] COMMAND [ARG...]
Switch and blink the QM5610 board's USB channels and read its near sensor
through libQM5610.

Commands:
  info                      device, firmware and API versions, the near-sensor reading
  set NAME=LEVEL...         switch channels
  blink NAME... --period MS (--cycles N | --duration S) [--leave hi|lo]
                            switch on one schedule; every switch is counted as commanded
                            (the board cannot read its channels back)
  sensor [--min A] [--max B]
                            the near-sensor reading; with --min/--max, exit 1 when it
                            is out of that range
  sensor --watch [--interval MS] [--count N]
                            one timestamped line per reading
  wait sensor --min A --max B --timeout S [--interval MS]
                            read until the reading is in range (at once if it is);
                            exit 1 after the timeout, with the reading last seen
  devices                   serial devices a board may be on
  batch [FILE|-] [--keep-going]
                            run a step file (one command a line, or sleep MS; # comments)
                            on one open of the board; the file is checked whole first

Names: usb1..usb8; groups usb and all.
)";

constexpr const char *kUsage = R"(
Options:
  -d, --device=PATH   the board's device (else QM5610_DEVICE)
      --json          results as JSON, schema qm-board-tools/1 (one object; one per
                      line for sensor --watch and for each step of a batch); an
                      error too
      --log=FILE      append the test record to FILE: a header, a JSON line per board
                      operation and per batch step, and the exit code last (a
                      regular file)
      --period=MS     blink: time between two switches of a channel
      --cycles=N      blink: N cycles, each one switch there and one back
      --duration=S    blink: run for S seconds
      --leave=LEVEL   blink: leave the channels hi or lo (default)
      --watch         sensor: read every interval until a stop signal or --count
      --interval=MS   sensor --watch, wait: time between two readings (default
                      1000, wait 50)
      --count=N       sensor --watch: stop after N readings
      --min=A         sensor, wait: the lowest reading in range (0..255, default 0)
      --max=B         sensor, wait: the highest reading in range (default 255)
      --timeout=S     wait: give up after S seconds
      --keep-going    batch: run every step, even after one failed
  -h, --help          this text
  -V, --version       the version
)";

constexpr const char *kUsageEnd = R"(
Exit status: 0 done, 1 a check failed (the library reported a switch failed,
the reading is out of range, a wait timed out), 2 bad usage (nothing was
switched), 3 no device, busy, no permission, no QM5610 answers, or a board of
the other kind does, 4 the output or the --log record could not be written.
SIGINT, SIGTERM, SIGHUP and SIGQUIT stop blink, sensor --watch, wait and batch
in order (channels left, summary printed); the tool then ends by that signal
(128+N).
)";

constexpr std::array kOptions{
    ctl::OptionSpec{"device", true, 'd', "info set blink sensor wait batch"},
    ctl::OptionSpec{"json", false, 0, ""},
    ctl::OptionSpec{"log", true, 0, ""},
    ctl::OptionSpec{"period", true, 0, "blink"},
    ctl::OptionSpec{"cycles", true, 0, "blink"},
    ctl::OptionSpec{"duration", true, 0, "blink"},
    ctl::OptionSpec{"leave", true, 0, "blink"},
    ctl::OptionSpec{"watch", false, 0, "sensor"},
    ctl::OptionSpec{"interval", true, 0, "sensor wait"},
    ctl::OptionSpec{"count", true, 0, "sensor"},
    ctl::OptionSpec{"min", true, 0, "sensor wait"},
    ctl::OptionSpec{"max", true, 0, "sensor wait"},
    ctl::OptionSpec{"timeout", true, 0, "wait"},
    ctl::OptionSpec{"keep-going", false, 0, "batch"},
};

constexpr std::array kCommands{
    ctl::Command{"info", qm5610ctl::info},   ctl::Command{"set", qm5610ctl::set},
    ctl::Command{"blink", qm5610ctl::blink}, ctl::Command{"sensor", qm5610ctl::sensor},
    ctl::Command{"wait", qm5610ctl::wait},   ctl::Command{"devices", qm5610ctl::devices, false},
};

void connect_board(const ctl::CommandLine &line) { qm5610ctl::connect(line); }

} // namespace

int main(int argc, char **argv)
{
    const std::string text = std::string(kUsageHead) + ctl::levels_usage() + kUsage + "\n" +
                             ctl::period_text(qm5610ctl::kLine, false) + kUsageEnd;
    return ctl::run_tool({"qm5610ctl", text.c_str(), kOptions, kCommands, connect_board, qm5610ctl::disconnect}, argc,
                         argv);
}
