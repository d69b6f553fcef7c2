// qm5810ctl's commands; each takes the parsed command line and gives the exit code.
#pragma once

#include <cstddef>
#include <vector>

#include "command_line.h"
#include "failure.h"

namespace qm5810ctl {

ctl::ExitCode info(const ctl::CommandLine &line);
ctl::ExitCode get(const ctl::CommandLine &line);
ctl::ExitCode set(const ctl::CommandLine &line);
ctl::ExitCode store(const ctl::CommandLine &line); // "default"
ctl::ExitCode blink(const ctl::CommandLine &line);
ctl::ExitCode watch(const ctl::CommandLine &line);
ctl::ExitCode devices(const ctl::CommandLine &line);

// The outputs that the operands name (groups too); every output when there are none.
std::vector<std::size_t> named_or_all(const ctl::CommandLine &line);

} // namespace qm5810ctl
