// What a tool is made of: its commands (each checked whole before it runs),
// its own options beside the ones every tool shares, and the board it opens
// once a run. tool_main runs a tool's command line; batch runs its step files.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "failure.h"

namespace ctl {

// A command checked and ready: running it may open the board and switch.
using Run = std::function<ExitCode()>;

struct Command {
    std::string_view name;
    // Checks the command line (a usage error if it is wrong) and gives the run.
    Run (*prepare)(const CommandLine &line);
    bool in_batch = true;      // whether a step file may hold it
    const char *synopsis = ""; // its arguments, for its help: "NAME=LEVEL... --timeout S"
    const char *about = "";    // what it does, for its help: lines of text
};

struct Tool {
    const char *name;
    // The help's parts: what the tool does (after the usage line), its names
    // and levels (after the commands), and its last words (after the options).
    const char *about;
    const char *names;
    const char *ending;
    std::span<const OptionSpec> options; // its own; shared_options() come with them
    std::span<const Command> commands;
    // Opens the board on the device the command line names, once for the run.
    void (*connect)(const CommandLine &line);
    // Closes it, if it was opened.
    void (*disconnect)();
    // One of the board library's operations: where the library was loaded from.
    void (*library_operation)();
};

// The tool's own options, then those every tool takes.
std::vector<OptionSpec> options_of(const Tool &tool);

// The names of its commands; with_batch: batch too.
std::vector<std::string_view> command_names(const Tool &tool, bool with_batch);

// Runs a prepared command as the current step: a Failure it throws is said and
// kept, and under --json its error object printed. Gives the step's exit code.
ExitCode run_step(const Run &run);

// Whether --json was given.
inline bool json_output(const CommandLine &line) { return line.has("json"); }

} // namespace ctl
