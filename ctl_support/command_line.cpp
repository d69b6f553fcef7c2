// The command line of a tool, parsed with getopt_long.
#include "command_line.h"

#include <getopt.h>

#include "failure.h"
#include "report.h"

namespace ctl {

// Turns argv into a CommandLine in two stages: getopt_long collects the options under their long
// names, then the command, its operands and the fit of each option to the command are checked. A
// wrong command line leaves through usage_error, which throws, so a returned result has passed the
// checks that apply to it. The lookups here scan the collected pairs, and the parser itself uses
// has() to find repeats.
bool CommandLine::has(std::string_view option) const
{
    for (const auto &[name, v] : given)
        if (name == option)
            return true;
    return false;
}

std::optional<std::string> CommandLine::value(std::string_view option) const
{
    for (const auto &[name, v] : given)
        if (name == option)
            return v;
    return std::nullopt;
}

// Compares whole words, so a command that is only part of a listed name does not match. For "on
// off", the first turn tests "on" (0 to 2) and the second "off" (3 to 6); then at becomes 7, past
// the size, and the loop ends.
bool takes(const OptionSpec &spec, std::string_view command)
{
    const std::string_view list = spec.commands;
    if (list.empty())
        return true;
    std::size_t at = 0;
    while (at <= list.size()) {
        const std::size_t end = std::min(list.find(' ', at), list.size());
        if (list.substr(at, end - at) == command)
            return true;
        at = end + 1;
    }
    return false;
}

static std::string joined(std::span<const std::string_view> words)
{
    std::string out;
    for (std::string_view w : words)
        out += (out.empty() ? "" : ", ") + std::string(w);
    return out;
}

CommandLine parse_command_line(int argc, char **argv, std::span<const OptionSpec> options,
                               std::span<const std::string_view> commands)
{
    // getopt_long's "val" of an option is its index here, offset past the chars.
    constexpr int kFirst = 256;
    // These two sit just below kFirst, so they cannot collide with an option's index, and the loop
    // must handle them before it treats values under kFirst as short letters.
    constexpr int kHelp = kFirst - 1;
    constexpr int kVersion = kFirst - 2;
    std::vector<option> table;
    std::string shorts = ":hV"; // ':' first: a missing value is told apart from an unknown option
    for (std::size_t i = 0; i < options.size(); ++i) {
        const OptionSpec &o = options[i];
        table.push_back(
            {o.name, o.takes_value ? required_argument : no_argument, nullptr, kFirst + static_cast<int>(i)});
        if (o.short_name) {
            shorts += o.short_name;
            if (o.takes_value)
                shorts += ':';
        }
    }
    table.push_back({"help", no_argument, nullptr, kHelp});
    table.push_back({"version", no_argument, nullptr, kVersion});
    table.push_back({nullptr, 0, nullptr, 0});

    const auto index_of_short = [&](int c) -> int {
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i].short_name == c)
                return static_cast<int>(i);
        return -1;
    };
    const auto display = [&](int c) -> std::string {
        if (c >= kFirst)
            return std::string("--") + options[static_cast<std::size_t>(c - kFirst)].name;
        return std::string("-") + static_cast<char>(c);
    };

    CommandLine line;
    // Silences getopt's own messages; errors are told through usage_error instead.
    opterr = 0;
    optind = 0; // a full start: a batch parses one command line per step
    int c;
    while ((c = getopt_long(argc, argv, shorts.c_str(), table.data(), nullptr)) != -1) {
        if (c == kHelp || c == 'h') {
            line.help = true;
            continue;
        }
        if (c == kVersion || c == 'V') {
            line.version = true;
            continue;
        }
        if (c == '?') {
            const std::string what = optopt ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
            usage_error("unknown option " + in_quotes(what));
        }
        if (c == ':') {
            // For a missing value optopt holds the letter of a short option but the table value of
            // a long one. Both are brought to index plus 256, so the message shows the long name
            // either way.
            const int which = optopt >= kFirst ? optopt : index_of_short(optopt) + kFirst;
            usage_error("option '" + display(which) + "' needs a value");
        }
        if (c < kFirst)
            c = index_of_short(c) + kFirst;
        const OptionSpec &spec = options[static_cast<std::size_t>(c - kFirst)];
        // Names are stored in their long form, so a short and a long spelling of the same option
        // count as twice. Help and version are never stored and may be repeated.
        if (line.has(spec.name))
            usage_error("option '--" + std::string(spec.name) + "' is given twice");
        line.given.emplace_back(spec.name, spec.takes_value ? optarg : "");
    }
    // getopt_long has moved the operands behind the options by now, so optind points at the first
    // operand even when options followed it.
    if (line.help && optind < argc)
        line.command = argv[optind]; // COMMAND --help: that command's help
    // Returns before the command is checked, so with help the command may be an unknown word and
    // the options may not belong to it.
    if (line.help || line.version)
        return line;

    if (optind >= argc)
        usage_error("no command given (commands: " + joined(commands) + ")");
    line.command = argv[optind++];
    bool known = false;
    for (std::string_view command : commands)
        known = known || command == line.command;
    if (!known)
        usage_error("unknown command " + in_quotes(line.command) + " (commands: " + joined(commands) + ")");
    for (; optind < argc; ++optind)
        line.operands.emplace_back(argv[optind]);

    // Waits until the command is known, since options may stand before it.
    for (const auto &[name, v] : line.given)
        for (const OptionSpec &spec : options)
            if (spec.name == name && !takes(spec, line.command))
                usage_error("option '--" + name + "' is not one of " + line.command + "'s");
    return line;
}

} // namespace ctl
