// Opening and closing the emulator's pseudo-terminal.
#include "pty_port.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "serial_line.h"

namespace qm::emu {

bool PtyPort::open(unsigned baud, std::string &why)
{
    close();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        why = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        close();
        return false;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        why = std::string("cannot open ") + name + ": " + std::strerror(errno);
        close();
        return false;
    }
    // Raw from the start: a cooked slave would echo our answers back to us
    // before a library has set it up.
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    const auto speed = static_cast<speed_t>(serial::speed_constant(baud));
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    ::tcsetattr(slave_, TCSANOW, &tio);
    slave_path_ = name;
    return true;
}

void PtyPort::close()
{
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    slave_ = master_ = -1;
}

} // namespace qm::emu
