// qm5610ctl: the QM5610 board's operations from the command line, for test
// scripts, production lines and burn-in racks.
#include <array>
#include <span>
#include <string>

#include "board.h"
#include "commands.h"
#include "names.h"
#include "outputs.h"
#include "tool_main.h"
#include "wait.h"

namespace {

// Holds the tool's help texts, options and commands as tables and hands them to ctl::run_tool,
// whose result is the exit status. main adds only what is worked out at start-up: the paragraph of
// output names, taken from kOutputs, and the text on periods, taken from kLine. The commands
// themselves are reached through the function pointers in kCommands. The tables hold bare
// character pointers, so the strings behind them must live until run_tool returns.
constexpr const char *kAbout = R"(Switch and blink the QM5610 board's USB channels and read its near sensor
through libQM5610.
)";

// Starts with a line break because main appends it straight after the period text. As an example
// of the last rule, SIGINT is signal 2, so a shell reports 130.
constexpr const char *kUsageEnd = R"(
Exit status: 0 done, 1 a check failed (the library reported a switch failed,
the reading is out of range, a wait timed out), 2 bad usage (nothing was
switched), 3 no device, busy, no permission, no QM5610 answers, or a board of
the other kind does, 4 the output or the --log record could not be written.
SIGINT, SIGTERM, SIGHUP and SIGQUIT stop blink, sensor --watch, wait and batch
in order (channels left, summary printed); the tool then ends by that signal
(128+N).
)";

// Must stay above kOptions: objects in one source file are initialised in the order they stand,
// and the table takes this string's c_str(). The defaults come from the constants, so the help
// follows when they change.
const std::string kIntervalHelp = "sensor --watch, wait: time between two readings (default\n" +
                                  std::to_string(ctl::kSensorWatchIntervalMs) + ", wait " +
                                  std::to_string(ctl::kWaitIntervalMs) + ")";

// The options of this tool's own; ctl::shared_options() are the rest.
const std::array kOptions{
    ctl::OptionSpec{"device", true, 'd', "info set blink sensor wait batch", "PATH",
                    "the board's device (else QM5610_DEVICE)"},
    ctl::OptionSpec{"leave", true, 0, "blink", "LEVEL", "blink: leave the channels hi or lo (default)"},
    ctl::OptionSpec{"watch", false, 0, "sensor", "", "sensor: read every interval until a stop signal or --count"},
    ctl::OptionSpec{"interval", true, 0, "sensor wait", "MS", kIntervalHelp.c_str()},
    ctl::OptionSpec{"count", true, 0, "sensor", "N", "sensor --watch: stop after N readings"},
    ctl::OptionSpec{"min", true, 0, "sensor wait", "A",
                    "sensor, wait: the lowest reading in range (0..255, default 0)"},
    ctl::OptionSpec{"max", true, 0, "sensor wait", "B", "sensor, wait: the highest reading in range (default 255)"},
};

// The array's length is deduced from the entries, so a new command needs no count. The names recur
// in the command lists of kOptions ("sensor wait" for --interval), so a renamed command has to be
// changed there too.
constexpr std::array kCommands{
    ctl::Command{"info", qm5610ctl::info, true, "",
                 "device, firmware and API versions, the board library, the\nnear-sensor reading"},
    ctl::Command{"set", qm5610ctl::set, true, "NAME=LEVEL...", "switch channels"},
    ctl::Command{"blink", qm5610ctl::blink, true, "NAME... --period MS (--cycles N | --duration S) [--leave hi|lo]",
                 "switch on one schedule; every switch is counted as commanded\n"
                 "(the board cannot read its channels back)"},
    ctl::Command{"sensor", qm5610ctl::sensor, true, "[--min A] [--max B] | --watch [--interval MS] [--count N]",
                 "the near-sensor reading; with --min/--max, exit 1 when it\n"
                 "is out of that range; with --watch, one timestamped line (UTC)\n"
                 "per reading"},
    ctl::Command{"wait", qm5610ctl::wait, true, "sensor --min A --max B --timeout S [--interval MS]",
                 "read until the reading is in range (at once if it is);\n"
                 "exit 1 after the timeout, with the reading last seen"},
    ctl::Command{"devices", qm5610ctl::devices, false, "[--udev-rule]",
                 "serial devices a board may be on, with their adapters;\n"
                 "--udev-rule prints a udev rule for the adapters found"},
};

void connect_board(const ctl::CommandLine &line) { qm5610ctl::connect(line); }

} // namespace

int main(int argc, char **argv)
{
    const std::string names =
        ctl::names_paragraph(ctl::name_groups(std::span<const qm5610ctl::Output>(qm5610ctl::kOutputs)), {});
    const std::string ending = "\n" + ctl::period_text(qm5610ctl::kLine, false) + kUsageEnd;
    // names and ending are locals of main, so their c_str() pointers hold for the whole call. The
    // cast only makes the library's open function fit a general function pointer; it must be cast
    // back to its real type before it is called.
    return ctl::run_tool({"qm5610ctl", kAbout, names.c_str(), ending.c_str(), kOptions, kCommands, connect_board,
                          qm5610ctl::disconnect, reinterpret_cast<void (*)()>(MC_API_INITPORT)},
                         argc, argv);
}
