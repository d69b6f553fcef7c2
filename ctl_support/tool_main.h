// The frame of a tool's main: its name for messages, the stop signals, the
// command line (kept as given, for the record), --help, help COMMAND and
// --version, the --log record, the chosen command as one step (or a batch of
// them), the board closed at the end, and the exit code; a Failure becomes
// "prog: message", its code and, under --json, the error object.
#pragma once

#include "tool.h"

namespace ctl {

int run_tool(const Tool &tool, int argc, char **argv);

} // namespace ctl
