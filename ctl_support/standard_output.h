// Standard output is part of a tool's result: every write is checked, and one
// that failed (a full disk, a closed descriptor, a terminal gone) makes the
// run a failure (exit 4), said once, at the end, on standard error.
#pragma once

#include <string_view>

#include "failure.h"

namespace ctl {

// Standard input, output and error that are closed at start are given
// /dev/null, read-only, so that writes to them fail as to a closed one and no
// device or file the tool opens later takes their numbers.
void hold_standard_streams();

// Writes the text on standard output at once.
void write_stdout(std::string_view text);

// Whether a write to standard output has failed.
bool stdout_failed();

// Flushes standard output; kOutput, said on standard error, if any write failed.
ExitCode finish_stdout();

} // namespace ctl
