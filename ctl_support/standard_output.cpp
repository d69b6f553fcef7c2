// Standard output, every write checked.
#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "report.h"

namespace ctl {

// Remembers the first write error, so that later ones cannot hide the cause. A failed
// write_stdout() only records it and returns; finish_stdout() flushes once more, reports the error
// and turns it into the exit code, so it belongs after the last write.
static int write_error = 0; // errno of the first write that failed

void hold_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free number, so going up from 0 normally yields fd itself and
        // nothing is left to move.
        const int null = ::open("/dev/null", O_RDONLY | O_NOCTTY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

static void note_failure()
{
    if (!write_error)
        write_error = errno ? errno : EIO;
}

void write_stdout(std::string_view text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        note_failure();
}

bool stdout_failed() { return write_error != 0 || std::ferror(stdout); }

ExitCode finish_stdout()
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        note_failure();
    if (!write_error)
        return kDone;
    say(std::string("standard output: cannot write: ") + std::strerror(write_error));
    return kOutput;
}

} // namespace ctl
