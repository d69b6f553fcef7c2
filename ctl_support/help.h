// The tools' help texts, made from their commands and option specs so that
// each command's and option's words are written once: --help and help (the
// whole tool), COMMAND --help and help COMMAND (one command).
#pragma once

#include <string>

#include "tool.h"

namespace ctl {

inline constexpr std::string_view kHelpCommand = "help";

std::string usage_text(const Tool &tool);
std::string command_help(const Tool &tool, const Command &command);

// The commands of the tool, batch's included, for the help.
std::vector<Command> help_commands(const Tool &tool);

} // namespace ctl
