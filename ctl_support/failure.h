// Exit codes of the command-line tools, and the error that carries one up to
// main, which says its message as "prog: message" and exits with its code.
#pragma once

#include <stdexcept>
#include <string>

namespace ctl {

enum ExitCode : int {
    kDone = 0,        // everything asked was done
    kCheckFailed = 1, // a read-back, a confirmation or a stored default did not come out right
    kUsage = 2,       // bad arguments; nothing was switched
    kNoBoard = 3,     // no device, or the board does not answer
    kOutput = 4,      // standard output or the --log record could not be written
};

struct Failure : std::runtime_error {
    ExitCode code;
    Failure(ExitCode c, const std::string &message) : std::runtime_error(message), code(c) {}
};

[[noreturn]] inline void usage_error(const std::string &message) { throw Failure(kUsage, message); }

[[noreturn]] inline void no_board(const std::string &message) { throw Failure(kNoBoard, message); }

// The worse of two outcomes: the higher code (a lost output outweighs no board, which outweighs a failed check).
inline ExitCode worse(ExitCode a, ExitCode b) { return a > b ? a : b; }

} // namespace ctl
