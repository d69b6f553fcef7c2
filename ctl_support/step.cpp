// One step's failures and its result object.
#include "step.h"

#include <vector>

#include "board_answer.h"
#include "report.h"

namespace ctl {

// Keeps a stack of steps and works on its top, the step now running, which a StepScope pushes and
// pops. A command opens its object with result_object(), adds its fields and closes it with
// finish(). That call adds the error, so a failure has to be recorded before it to appear in the
// object. It also marks the step as printed, which stops print_error_object() from putting out a
// second one.
static std::vector<StepState> &steps()
{
    static std::vector<StepState> stack;
    return stack;
}

StepScope::StepScope(std::string command, int file_line, bool json)
{
    steps().push_back({std::move(command), file_line, json, std::nullopt, {}, false, {}, {}});
}

StepScope::~StepScope() { steps().pop_back(); }

// The reference holds only until another step begins, as a push may move the vector's storage.
StepState &current_step()
{
    // Outside any step (a unit test calling a command's parts): a step of its own.
    if (steps().empty())
        steps().push_back({});
    return steps().back();
}

void step_failed(ErrorKind kind, const std::string &message)
{
    say(message);
    keep_failure(kind, message);
}

void keep_failure(ErrorKind kind, const std::string &message)
{
    StepState &s = current_step();
    // Strictly greater: of two failures with the same code, the first keeps its message.
    if (!s.kind || kind_code(kind) > kind_code(*s.kind)) {
        s.kind = kind;
        s.message = message;
    }
}

ExitCode step_code()
{
    const StepState &s = current_step();
    return s.kind ? kind_code(*s.kind) : kDone;
}

Json result_object()
{
    const StepState &s = current_step();
    Json json;
    json.begin_object().key("schema").value(kSchema).key("command").value(s.command);
    if (s.file_line > 0)
        json.key("line").value(s.file_line);
    if (!s.test_id.empty())
        json.key("test_id").value(s.test_id);
    return json;
}

static void add_error(Json &json)
{
    const StepState &s = current_step();
    if (!s.kind)
        return;
    json.key("error").begin_object().key("kind").value(kind_name(*s.kind)).key("message").value(s.message);
    json.end_object().key("exit_code").value(static_cast<int>(kind_code(*s.kind)));
}

ExitCode finish(Json &json)
{
    if (const auto link = link_figures())
        json.key("repeated").value(link->repeated);
    add_error(json);
    json.end_object();
    StepState &s = current_step();
    s.printed = true;
    s.result = json.text();
    if (s.json)
        print_line(json);
    return step_code();
}

void print_event(Json &json)
{
    // Does not mark the step as printed, so a stream can still end with a result or error object.
    json.end_object();
    if (current_step().json)
        print_line(json);
}

void print_error_object()
{
    StepState &s = current_step();
    if (s.printed || !s.kind)
        return;
    Json json = result_object();
    finish(json);
}

} // namespace ctl
