// The command line of a tool: "prog [OPTION...] COMMAND [ARG...]", parsed with
// getopt_long (so --opt=value and --opt value both work, and options may come
// after the command). Each option names the commands that take it; an option
// given to another command, given twice, unknown, or lacking its value is a
// usage error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ctl {

struct OptionSpec {
    const char *name; // long name, without the dashes
    bool takes_value;
    char short_name;             // 0: none
    const char *commands;        // the commands that take it, space separated; "" for every command
    const char *value_name = ""; // in the help: "--period=MS"
    const char *help = "";       // its lines in the help, after the name
};

// Whether the command takes the option.
bool takes(const OptionSpec &spec, std::string_view command);

struct CommandLine {
    bool help = false;
    bool version = false;
    std::string command;
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> given; // option name, value ("" for a flag)

    bool has(std::string_view option) const;
    std::optional<std::string> value(std::string_view option) const;
};

// --help (-h) and --version (-V) are known to every tool and need no command.
CommandLine parse_command_line(int argc, char **argv, std::span<const OptionSpec> options,
                               std::span<const std::string_view> commands);

} // namespace ctl
