// The frame of a tool's main.
#include "tool_main.h"

#include <cstdio>
#include <string>
#include <vector>

#include "op_log.h"
#include "report.h"
#include "standard_output.h"
#include "stop_signals.h"

#ifndef QM_PROJECT_VERSION
#error "QM_PROJECT_VERSION is set by CMake"
#endif

namespace ctl {

int run_tool(const Tool &tool, int argc, char **argv)
{
    hold_standard_streams();
    set_program_name(tool.name);
    catch_stop_signals();
    ExitCode code = kDone;
    try {
        std::vector<std::string_view> names;
        for (const Command &c : tool.commands)
            names.push_back(c.name);
        const CommandLine line = parse_command_line(argc, argv, tool.options, names);
        if (line.help) {
            write_stdout(tool.usage);
        } else if (line.version) {
            write_stdout(std::string(tool.name) + " " + QM_PROJECT_VERSION + "\n");
        } else {
            if (const auto path = line.value("log"))
                op_log().open(*path, tool.name, QM_PROJECT_VERSION);
            for (const Command &c : tool.commands)
                if (c.name == line.command)
                    code = c.run(line);
        }
    } catch (const Failure &failure) {
        say(failure.what());
        if (failure.code == kUsage)
            std::fprintf(stderr, "Try '%s --help' for more information.\n", tool.name);
        code = failure.code;
    }
    code = worse(code, op_log().close());
    code = worse(code, finish_stdout());
    end_if_stopped();
    return code;
}

} // namespace ctl
