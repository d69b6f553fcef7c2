// Writing the emulators' messages without ever blocking on standard error.
#include "stderr_line.h"

#include <poll.h>
#include <string>
#include <unistd.h>

#include "serial_line.h"

namespace qm::emu {

namespace {

unsigned long g_lost = 0;

} // namespace

void say(const char *program, std::string_view text)
{
    std::string line = std::string(program) + ": " + serial::escaped(text);
    const std::string lost =
        g_lost ? " (" + std::to_string(g_lost) + " earlier lines lost: standard error was full)" : "";
    if (line.size() + lost.size() + 1 > kMaxSaidLine) {
        line.resize(kMaxSaidLine - lost.size() - 4);
        line += "...";
    }
    line += lost + "\n";
    // A pipe that polls writable has a free page, so a write of at most
    // PIPE_BUF bytes goes in whole without waiting.
    pollfd p{2, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT) || ::write(2, line.data(), line.size()) < 0) {
        ++g_lost;
        return;
    }
    g_lost = 0;
}

} // namespace qm::emu
