// Messages on standard error in the form "prog: message".
#include "report.h"

#include <cstdio>

namespace ctl {

static const char *program = "ctl";

void set_program_name(const char *name) { program = name; }

const char *program_name() { return program; }

void say(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::fflush(stderr);
}

} // namespace ctl
