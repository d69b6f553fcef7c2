// The frame of a tool's main: its name for messages, the stop signals, the
// command line, --help and --version, the --log record, the chosen command,
// and the exit code; a Failure becomes "prog: message" and its code.
#pragma once

#include <span>
#include <string_view>

#include "command_line.h"
#include "failure.h"

namespace ctl {

struct Command {
    std::string_view name;
    ExitCode (*run)(const CommandLine &line);
};

struct Tool {
    const char *name;
    const char *usage; // the --help text
    std::span<const OptionSpec> options;
    std::span<const Command> commands;
};

int run_tool(const Tool &tool, int argc, char **argv);

// Whether --json was given.
inline bool json_output(const CommandLine &line) { return line.has("json"); }

} // namespace ctl
