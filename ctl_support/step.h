// One step: the tool's one command, or one line of a batch. A step keeps the
// worst failure it met (each said on standard error as it happens), and under
// --json ends with one result object that carries the schema, the command, in
// a batch its line, and on a failure the error and the exit code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "failure.h"
#include "json.h"

namespace ctl {

// Every JSON object of both tools carries it; docs/json.md and schema/ describe it.
inline constexpr std::string_view kSchema = "qm-board-tools/1";

struct StepState {
    std::string command;
    int file_line = 0; // in a batch, the line of the step file; else 0
    bool json = false;
    std::optional<ErrorKind> kind; // the worst failure so far
    std::string message;
    bool printed = false; // its result object is out
    std::string result;   // that object, for the --log record
    std::string test_id;  // the run's, while a --log record is kept: in its result objects
};

// A step begins and ends with one of these; steps nest (a batch and its lines).
class StepScope {
public:
    StepScope(std::string command, int file_line, bool json);
    ~StepScope();
    StepScope(const StepScope &) = delete;
    StepScope &operator=(const StepScope &) = delete;
};

StepState &current_step();

// A failure that does not end the step: said, and kept if it is the worst yet.
void step_failed(ErrorKind kind, const std::string &message);
// The same, for a failure said already.
void keep_failure(ErrorKind kind, const std::string &message);
ExitCode step_code();

// {"schema": ..., "command": ..., ["line": N,] ["test_id": ...,] left open for the command's fields.
Json result_object();
// Closes the result object, with "error" and "exit_code" if the step failed,
// prints it under --json, and gives the step's exit code.
ExitCode finish(Json &json);
// A line of a stream (watch, sensor --watch): the object closed and printed under --json.
void print_event(Json &json);
// After a Failure ended the step: under --json, the error object, unless the result is out.
void print_error_object();

} // namespace ctl
