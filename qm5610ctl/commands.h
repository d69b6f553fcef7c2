// qm5610ctl's commands; each takes the parsed command line and gives the exit code.
#pragma once

#include "command_line.h"
#include "failure.h"

namespace qm5610ctl {

ctl::ExitCode info(const ctl::CommandLine &line);
ctl::ExitCode set(const ctl::CommandLine &line);
ctl::ExitCode blink(const ctl::CommandLine &line);
ctl::ExitCode sensor(const ctl::CommandLine &line);
ctl::ExitCode devices(const ctl::CommandLine &line);

} // namespace qm5610ctl
