// Messages on standard error in the form "prog: message".
#pragma once

#include <string>

namespace ctl {

void set_program_name(const char *name);
const char *program_name();

// One line on standard error, prefixed with the program's name.
void say(const std::string &message);

} // namespace ctl
