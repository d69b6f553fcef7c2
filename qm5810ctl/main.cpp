// qm5810ctl: the QM5810 board's operations from the command line, for test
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

// Builds the option and command tables of the qm5810ctl tool and hands them to ctl::run_tool,
// whose result becomes the exit status. Each command row pairs a word with the function that
// carries it out, and each option row lists the commands it belongs to. Parts of the help are put
// together at run time from the output table and the timing constants, so the text follows them
// when they change.
constexpr const char *kAbout = "Switch, blink, read and watch the QM5810 board's outputs through libQM5810.\n";

// The raw string opens with a line break, so this part starts on a new line after the period text
// that main puts before it.
constexpr const char *kUsageEnd = R"(
Exit status: 0 done, 1 a check failed (a read-back, a confirmation, a stored
default, a wait that timed out), 2 bad usage (nothing was switched), 3 no
device, busy, no permission, no answer, or a board of the other kind, 4 the
output or the --log record could not be written, 128+N stopped by signal N.
SIGINT, SIGTERM, SIGHUP and SIGQUIT stop blink, watch, wait and batch in order
(outputs left, summary printed); the tool then ends by that signal.
)";

// Must stay defined before kOptions, which stores this string's c_str(): objects in one source
// file are initialised in order, and the pointer is valid only once the string exists.
const std::string kIntervalHelp = "watch, wait: time between two reads (default " +
                                  std::to_string(ctl::kWatchIntervalMs) + ", wait " +
                                  std::to_string(ctl::kWaitIntervalMs) + ")";

// The options of this tool's own; ctl::shared_options() are the rest.
const std::array kOptions{
    ctl::OptionSpec{"device", true, 'd', "info get set blink watch wait default batch", "PATH",
                    "the board's device (else QM5810_DEVICE, else the library's search)"},
    ctl::OptionSpec{"leave", true, 0, "blink", "LEVEL", "blink: leave the outputs hi, lo (default) or as-was"},
    ctl::OptionSpec{"interval", true, 0, "watch wait", "MS", kIntervalHelp.c_str()},
    ctl::OptionSpec{"count", true, 0, "watch", "N", "watch: stop after N changes"},
    ctl::OptionSpec{"probe", false, 0, "devices", "", "devices: open each device and ask for a QM5810"},
};

// The option rows refer to these commands by name in space-separated lists, so a renamed or added
// command has to be matched there too.
constexpr std::array kCommands{
    ctl::Command{"info", qm5810ctl::info, true, "",
                 "device, firmware and API versions, the board library, every level"},
    ctl::Command{"get", qm5810ctl::get, true, "[NAME...]", "levels (all when no name is given)"},
    ctl::Command{"set", qm5810ctl::set, true, "NAME=LEVEL...",
                 "switch, then read back; outputs that did not follow are named"},
    ctl::Command{"blink", qm5810ctl::blink, true,
                 "NAME... --period MS (--cycles N | --duration S) [--leave hi|lo|as-was]",
                 "switch on one schedule, each switch confirmed by a read-back"},
    ctl::Command{"watch", qm5810ctl::watch, true, "[NAME...] [--interval MS] [--count N]",
                 "one timestamped line per level change (UTC)"},
    ctl::Command{"wait", qm5810ctl::wait, true, "NAME=LEVEL... --timeout S [--interval MS]",
                 "read until every level holds (at once if it already does);\n"
                 "exit 1 after the timeout, with the levels last seen"},
    ctl::Command{"default", qm5810ctl::store, true, "vcc12-N=LEVEL | vcc24-N=LEVEL...",
                 "store an output's power-on default level"},
    ctl::Command{"devices", qm5810ctl::devices, false, "[--probe | --udev-rule]",
                 "serial devices a board may be on, with their adapters;\n"
                 "--probe asks each; --udev-rule prints a udev rule for\n"
                 "the adapters found"},
};

// Drops the Session that connect returns, to give a function without a result; watch and wait call
// connect themselves to get at it.
void connect_board(const ctl::CommandLine &line) { qm5810ctl::connect(line); }

} // namespace

int main(int argc, char **argv)
{
    const std::string names =
        ctl::names_paragraph(ctl::name_groups(std::span<const qm5810ctl::Output>(qm5810ctl::kOutputs)),
                             std::string(qm5810ctl::kAllOutputs) + ", not the GPIO lines");
    const std::string ending = "\n" + ctl::period_text(qm5810ctl::kLine, true) + kUsageEnd;
    // names and ending are passed as bare pointers, so both strings must live until run_tool
    // returns. The cast changes only the pointer's type: the function really takes a path and
    // returns an int, so it may not be called through this type without casting back.
    return ctl::run_tool({"qm5810ctl", kAbout, names.c_str(), ending.c_str(), kOptions, kCommands, connect_board,
                          qm5810ctl::disconnect, reinterpret_cast<void (*)()>(MC_API_INITPORT_5810)},
                         argc, argv);
}
