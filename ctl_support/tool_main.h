// The frame of a tool's main: its name for messages, the stop signals, the
// command line, --help and --version, the --log record, the chosen command as
// one step (or a batch of them), the board closed at the end, and the exit
// code; a Failure becomes "prog: message", its code and, under --json, the
// error object.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "command_line.h"
#include "failure.h"

namespace ctl {

// A command checked and ready: running it may open the board and switch.
using Run = std::function<ExitCode()>;

struct Command {
    std::string_view name;
    // Checks the command line (a usage error if it is wrong) and gives the run.
    Run (*prepare)(const CommandLine &line);
    bool in_batch = true; // whether a step file may hold it
};

struct Tool {
    const char *name;
    const char *usage; // the --help text
    std::span<const OptionSpec> options;
    std::span<const Command> commands;
    // Opens the board on the device the command line names, once for the run.
    void (*connect)(const CommandLine &line);
    // Closes it, if it was opened.
    void (*disconnect)();
};

int run_tool(const Tool &tool, int argc, char **argv);

// Runs a prepared command as the current step: a Failure it throws is said and
// kept, and under --json its error object printed. Gives the step's exit code.
ExitCode run_step(const Run &run);

// Whether --json was given.
inline bool json_output(const CommandLine &line) { return line.has("json"); }

} // namespace ctl
