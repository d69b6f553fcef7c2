// The frame of a tool's main.
#include "tool_main.h"

#include <cstdio>
#include <string>
#include <vector>

#include "batch.h"
#include "op_log.h"
#include "report.h"
#include "standard_output.h"
#include "step.h"
#include "stop_signals.h"

#ifndef QM_PROJECT_VERSION
#error "QM_PROJECT_VERSION is set by CMake"
#endif

namespace ctl {

ExitCode run_step(const Run &run)
{
    ExitCode code = kDone;
    try {
        code = run();
    } catch (const Failure &failure) {
        step_failed(failure.kind, failure.what());
    }
    print_error_object();
    return worse(code, step_code());
}

// The word that a usage error's line names, for the step of a command line
// that did not parse.
static std::string command_word(int argc, char **argv, std::span<const std::string_view> names)
{
    for (int i = 1; i < argc; ++i)
        for (std::string_view name : names)
            if (name == argv[i])
                return argv[i];
    return "";
}

int run_tool(const Tool &tool, int argc, char **argv)
{
    hold_standard_streams();
    set_program_name(tool.name);
    catch_stop_signals();
    std::vector<std::string_view> names;
    for (const Command &c : tool.commands)
        names.push_back(c.name);
    names.push_back(kBatchCommand);

    CommandLine line;
    bool json = false;
    for (int i = 1; i < argc; ++i)
        json = json || std::string_view(argv[i]) == "--json";
    try {
        line = parse_command_line(argc, argv, tool.options, names);
    } catch (const Failure &failure) {
        // Not parsed, so --json is taken from the words as they stand.
        StepScope step(command_word(argc, argv, names), 0, json);
        step_failed(failure.kind, failure.what());
        std::fprintf(stderr, "Try '%s --help' for more information.\n", tool.name);
        print_error_object();
        std::fflush(stdout);
        return step_code();
    }
    if (line.help || line.version) {
        write_stdout(line.help ? std::string(tool.usage) : std::string(tool.name) + " " + QM_PROJECT_VERSION + "\n");
        return finish_stdout();
    }

    StepScope step(line.command, 0, json_output(line));
    ExitCode code = run_step([&]() -> ExitCode {
        if (const auto path = line.value("log"))
            op_log().open(*path, tool.name, QM_PROJECT_VERSION, argc, argv);
        Run run;
        if (line.command == kBatchCommand) {
            run = prepare_batch(tool, line);
        } else {
            for (const Command &c : tool.commands)
                if (c.name == line.command)
                    run = c.prepare(line);
        }
        return run();
    });
    if (code == kUsage)
        std::fprintf(stderr, "Try '%s --help' for more information.\n", tool.name);
    tool.disconnect();
    if (stdout_failed())
        keep_failure(ErrorKind::output, "standard output could not be written");
    code = worse(code, finish_stdout());
    op_log().finish(code, current_step());
    code = worse(code, op_log().close());
    end_if_stopped();
    return code;
}

} // namespace ctl
