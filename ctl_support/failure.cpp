// The error kinds' names and exit codes.
#include "failure.h"

#include "stop_signals.h"

namespace ctl {

// Maps each error kind to its printed name and to the exit code of the process, several kinds
// sharing one code. Failure's constructor calls kind_code, so the code is fixed when the error is
// made, not when it is reported.
std::string_view kind_name(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::usage: return "usage";
    case ErrorKind::no_device: return "no_device";
    case ErrorKind::busy: return "busy";
    case ErrorKind::permission: return "permission";
    case ErrorKind::no_answer: return "no_answer";
    case ErrorKind::wrong_board: return "wrong_board";
    case ErrorKind::check_failed: return "check_failed";
    case ErrorKind::timeout: return "timeout";
    case ErrorKind::interrupted: return "interrupted";
    case ErrorKind::output: return "output";
    }
    return "usage";
}

ExitCode kind_code(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::usage: return kUsage;
    case ErrorKind::no_device:
    case ErrorKind::busy:
    case ErrorKind::permission:
    case ErrorKind::no_answer:
    case ErrorKind::wrong_board: return kNoBoard;
    case ErrorKind::check_failed:
    case ErrorKind::timeout: return kCheckFailed;
    // Reads the current stop signal's number, so it must be recorded before the Failure is built:
    // signal 2 gives 128 + 2 = 130.
    case ErrorKind::interrupted: return static_cast<ExitCode>(kSignalExitBase + stop_signal_number());
    case ErrorKind::output: return kOutput;
    }
    return kUsage;
}

} // namespace ctl
