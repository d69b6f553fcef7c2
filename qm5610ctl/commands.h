// qm5610ctl's commands; each checks its command line and gives its run.
#pragma once

#include "command_line.h"
#include "tool_main.h"

namespace qm5610ctl {

ctl::Run info(const ctl::CommandLine &line);
ctl::Run set(const ctl::CommandLine &line);
ctl::Run blink(const ctl::CommandLine &line);
ctl::Run sensor(const ctl::CommandLine &line);
ctl::Run wait(const ctl::CommandLine &line); // wait sensor
ctl::Run devices(const ctl::CommandLine &line);

} // namespace qm5610ctl
