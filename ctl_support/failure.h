// Exit codes and error kinds of the command-line tools, and the error that
// carries one up to the step that ran the command, which says its message as
// "prog: message" and ends with its code.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ctl {

enum ExitCode : int {
    kDone = 0,        // everything asked was done
    kCheckFailed = 1, // a level did not follow, a range was not met, a wait timed out
    kUsage = 2,       // bad arguments; nothing was switched
    kNoBoard = 3,     // no device, busy, no permission, no answer, or a board of the other kind
    kOutput = 4,      // the tool's own output (stdout or the --log record) could not be written
};

// What went wrong, for JSON's error.kind and the Python exceptions.
enum class ErrorKind {
    usage,
    no_device,
    busy,
    permission,
    no_answer,
    wrong_board,
    check_failed,
    timeout,
    interrupted,
    output,
};

// Every kind, for what is generated from them (qmboard's exceptions).
inline constexpr std::array kErrorKinds{
    ErrorKind::usage,       ErrorKind::no_device,    ErrorKind::busy,    ErrorKind::permission,  ErrorKind::no_answer,
    ErrorKind::wrong_board, ErrorKind::check_failed, ErrorKind::timeout, ErrorKind::interrupted, ErrorKind::output,
};

// A stop signal's exit code is this plus the signal's number.
inline constexpr int kSignalExitBase = 128;

std::string_view kind_name(ErrorKind kind);
// interrupted: kSignalExitBase + the stop signal's number.
ExitCode kind_code(ErrorKind kind);

struct Failure : std::runtime_error {
    ErrorKind kind;
    ExitCode code;
    Failure(ErrorKind k, const std::string &message) : std::runtime_error(message), kind(k), code(kind_code(k)) {}
};

[[noreturn]] inline void fail(ErrorKind kind, const std::string &message) { throw Failure(kind, message); }

[[noreturn]] inline void usage_error(const std::string &message) { fail(ErrorKind::usage, message); }

// The worse of two outcomes: the higher code (a lost output outweighs no board, which outweighs a failed check).
inline ExitCode worse(ExitCode a, ExitCode b) { return a > b ? a : b; }

} // namespace ctl
