// The frame of a tool's main.
#include "tool_main.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "board_library.h"
#include "help.h"
#include "op_log.h"
#include "qm_version.h"
#include "report.h"
#include "shared_options.h"
#include "standard_output.h"
#include "step.h"
#include "stop_signals.h"

namespace ctl {

namespace {

// The word that a usage error's line names, for the step of a command line
// that did not parse.
std::string command_word(const std::vector<std::string> &words, std::span<const std::string_view> names)
{
    // Starts at 1 to pass over the program's own name.
    for (std::size_t i = 1; i < words.size(); ++i)
        for (std::string_view name : names)
            if (name == words[i])
                return words[i];
    return "";
}

std::optional<Command> find_command(const Tool &tool, std::string_view name)
{
    for (const Command &c : help_commands(tool))
        if (c.name == name)
            return c;
    return std::nullopt;
}

// --help, help [COMMAND], COMMAND --help: the text, or a usage error for a command the tool lacks.
std::string help_text(const Tool &tool, const CommandLine &line)
{
    // With --help the command is the one parsed: "wait --help" asks about wait. With the word help
    // it is the first operand, as in "help wait"; no operand means the general text.
    std::string wanted = line.help ? line.command : (line.operands.empty() ? "" : line.operands.front());
    if (!line.help && line.operands.size() > 1)
        usage_error("help takes one command");
    if (wanted.empty())
        return usage_text(tool);
    const std::optional<Command> command = find_command(tool, wanted);
    if (!command)
        usage_error("help: unknown command " + in_quotes(wanted));
    return command_help(tool, *command);
}

} // namespace

int run_tool(const Tool &tool, int argc, char **argv)
{
    hold_standard_streams();
    set_program_name(tool.name);
    // From here on a first stop signal is only noted, and end_if_stopped() at the bottom acts on
    // it once the board and the record are closed.
    catch_stop_signals();
    // As given: getopt_long reorders argv.
    const std::vector<std::string> given(argv, argv + argc);
    const LibraryPath library = library_path(tool.library_operation);
    warn_if_relative(library);
    remember_library(library);

    std::vector<std::string_view> names = command_names(tool, true);
    names.push_back(kHelpCommand);
    const std::vector<OptionSpec> options = options_of(tool);

    CommandLine line;
    bool json = false;
    for (const std::string &word : given)
        json = json || word == "--json";
    try {
        line = parse_command_line(argc, argv, options, names);
    } catch (const Failure &failure) {
        // Not parsed, so --json is taken from the words as they stand.
        StepScope step(command_word(given, names), 0, json);
        // Does by hand what run_step() does for a Failure, since there is no command to run yet.
        // No board or record is open at this point, so returning directly leaves nothing to close.
        step_failed(failure.kind, failure.what());
        std::fprintf(stderr, "Try '%s --help' for more information.\n", tool.name);
        print_error_object();
        std::fflush(stdout);
        return step_code();
    }
    // Looked at before help, so --version together with --help prints the version.
    if (line.version) {
        write_stdout(qm::version_text(tool.name, library.path));
        return finish_stdout();
    }
    if (line.help || line.command == kHelpCommand) {
        try {
            write_stdout(help_text(tool, line));
        } catch (const Failure &failure) {
            say(failure.what());
            std::fprintf(stderr, "Try '%s --help' for more information.\n", tool.name);
            return kUsage;
        }
        return finish_stdout();
    }

    // Lives until the function returns, because the record's finish() below still reads
    // current_step() after the run is over.
    StepScope step(line.command, 0, json_output(line));
    // Opening the record, checking the command line and running all happen inside the step, so a
    // Failure from any of them is reported and counted in the same way.
    ExitCode code = run_step([&]() -> ExitCode {
        if (const auto path = line.value("log")) {
            // The record is opened even when what it would say is refused, so
            // that it tells the refusal.
            RecordStart start{given, {}, library.path, std::nullopt};
            std::optional<Failure> refused;
            try {
                start.identity = test_identity(line);
                start.level = log_level_option(line);
            } catch (const Failure &failure) {
                refused = failure;
                // The identity may not have been filled in when the check threw, and even the
                // record of a refusal needs a test id.
                start.identity.test_id = fresh_test_id();
            }
            // Must come before open(), which is handed start by std::move.
            current_step().test_id = start.identity.test_id;
            op_log().open(*path, tool.name, qm::kVersion, std::move(start));
            if (refused)
                throw *refused;
        } else {
            // Without a record these options would have no effect, so they are refused rather than
            // ignored.
            for (std::string_view option : kRecordOptions)
                if (option != "log" && line.has(option))
                    usage_error("--" + std::string(option) + " goes with --log, into its record");
        }
        Run run;
        if (line.command == kBatchCommand) {
            run = prepare_batch(tool, line);
        } else {
            // If no name matches, run stays empty, and calling an empty std::function throws
            // std::bad_function_call, which run_step() does not catch. The names handed to the
            // parser must therefore stay in step with this loop and the batch and help cases.
            for (const Command &c : tool.commands)
                if (c.name == line.command)
                    run = c.prepare(line);
        }
        return run();
    });
    if (code == kUsage)
        std::fprintf(stderr, "Try '%s --help' for more information.\n", tool.name);
    tool.disconnect();
    // Kept as a failure of the step before finish(), so that the record can tell of it.
    if (stdout_failed())
        keep_failure(ErrorKind::output, "standard output could not be written");
    // The output's result goes into code before the record is finished with it. The record's own
    // close can only be judged afterwards, so its result counts in the exit code alone.
    code = worse(code, finish_stdout());
    op_log().finish(code, current_step());
    code = worse(code, op_log().close());
    // Has to be last: if a stop signal came, the process ends here by that signal and code is not
    // returned.
    end_if_stopped();
    return code;
}

} // namespace ctl
