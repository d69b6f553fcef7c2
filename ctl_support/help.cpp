// The tools' help texts.
#include "help.h"

#include <algorithm>

#include "batch.h"
#include "names.h"

namespace ctl {

namespace {

// Builds the help texts from the tool's command and option tables. Each command or option becomes
// a head and a description, which entry() sets in two columns; usage_text joins all of them, while
// command_help keeps one command and the options it takes. These two widths are where the
// descriptions start.
constexpr std::size_t kCommandColumn = 28;
constexpr std::size_t kOptionColumn = 22;

// head, then the lines of text from column on (on the next line when head leaves no room).
std::string entry(std::string head, std::string_view text, std::size_t column)
{
    std::string out = std::move(head);
    const std::string indent(column, ' ');
    // At least two spaces must separate head and text. With column 22, a head of 20 characters is
    // padded to 22, while one of 21 sends the text to the next line.
    if (out.size() + 2 > column)
        out += "\n" + indent;
    else
        out.append(column - out.size(), ' ');
    for (char c : text)
        out += c == '\n' ? "\n" + indent : std::string(1, c);
    return out + "\n";
}

std::string option_entry(const OptionSpec &o)
{
    // Six spaces are as wide as "  -x, ", so long names line up with or without a short one.
    std::string head = o.short_name ? std::string("  -") + o.short_name + ", " : std::string(6, ' ');
    head += std::string("--") + o.name;
    if (o.takes_value)
        head += std::string("=") + o.value_name;
    return entry(head, o.help, kOptionColumn);
}

std::string command_entry(const Command &c)
{
    std::string head = "  " + std::string(c.name);
    // Looks at the first character, so a command without arguments needs an empty synopsis, not a
    // null one.
    if (*c.synopsis)
        head += std::string(" ") + c.synopsis;
    return entry(head, c.about, kCommandColumn);
}

// The options that only some commands take first (the command's own), then those of every command.
std::string options_text(const std::vector<OptionSpec> &options, std::string_view command)
{
    // Goes over the options twice, first for those with a command list and then for those with an
    // empty one, keeping table order within each pass. An empty command means the whole tool and
    // lets every option through.
    std::string out;
    for (bool general : {false, true})
        for (const OptionSpec &o : options)
            if ((*o.commands == '\0') == general && (command.empty() || takes(o, command)))
                out += option_entry(o);
    return out;
}

const Command kBatchHelp{kBatchCommand, nullptr, false, "[FILE|-] [--keep-going]", kBatchAbout};
const Command kHelpHelp{kHelpCommand, nullptr, false, "[COMMAND]", "this text, or a command's own"};

} // namespace

// Returns copies, with batch and help added last, because neither is taken from the tool's own
// table.
std::vector<Command> help_commands(const Tool &tool)
{
    std::vector<Command> all(tool.commands.begin(), tool.commands.end());
    all.push_back(kBatchHelp);
    all.push_back(kHelpHelp);
    return all;
}

std::string usage_text(const Tool &tool)
{
    std::string out = std::string("Usage: ") + tool.name + " [OPTION...] COMMAND [ARG...]\n" + tool.about;
    out += "\nCommands:\n";
    for (const Command &c : help_commands(tool))
        out += command_entry(c);
    out += std::string("\n") + tool.names + levels_usage() + "\nOptions:\n" + options_text(options_of(tool), {});
    out += "  -h, --help          this text; COMMAND --help: that command's\n"
           "  -V, --version       the version, and the board library's path\n";
    return out + tool.ending;
}

std::string command_help(const Tool &tool, const Command &command)
{
    std::string out = std::string("Usage: ") + tool.name + " [OPTION...] " + std::string(command.name);
    if (*command.synopsis)
        out += std::string(" ") + command.synopsis;
    out += std::string("\n") + command.about + "\n";
    // The page for help itself lists no options, not even those that every command takes.
    if (command.name != kHelpCommand) {
        const std::string options = options_text(options_of(tool), command.name);
        if (!options.empty())
            out += "\nOptions:\n" + options;
    }
    return out;
}

} // namespace ctl
