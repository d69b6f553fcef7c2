// What a tool is made of, and one step's run.
#include "tool.h"

#include "shared_options.h"
#include "step.h"

namespace ctl {

std::vector<OptionSpec> options_of(const Tool &tool)
{
    std::vector<OptionSpec> all(tool.options.begin(), tool.options.end());
    const std::span<const OptionSpec> shared = shared_options();
    all.insert(all.end(), shared.begin(), shared.end());
    return all;
}

std::vector<std::string_view> command_names(const Tool &tool, bool with_batch)
{
    std::vector<std::string_view> names;
    for (const Command &c : tool.commands)
        names.push_back(c.name);
    if (with_batch)
        names.push_back("batch");
    return names;
}

ExitCode run_step(const Run &run)
{
    ExitCode code = kDone;
    try {
        code = run();
    } catch (const Failure &failure) {
        step_failed(failure.kind, failure.what());
    }
    print_error_object();
    // A thrown Failure leaves code at kDone, so its exit code comes from step_code(). This also
    // counts a failure that the run noted with step_failed() without throwing, as wait_failed()
    // does.
    return worse(code, step_code());
}

} // namespace ctl
