// The serial line: open, raw configuration, exclusive lock, bounded I/O.
#include "serial_line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace qm::serial {

unsigned speed_constant(unsigned baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
    }
}

namespace {

// Joining the node's group helps only where that group may read and write it;
// otherwise a udev rule that the tools print hands this bench's adapters to dialout.
std::string permission_advice(const std::string &path)
{
    std::string group = "dialout";
    bool group_may_use = true;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (const struct group *g = ::getgrgid(st.st_gid))
            group = g->gr_name;
        group_may_use = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    }
    if (group_may_use && group != "root")
        return "permission denied; to get access, join the device's group: sudo usermod -aG " + group +
               " $USER, then log in again";
    return "permission denied; the device's group (" + group + ") cannot give access: print a udev rule for " +
           "this bench's adapters with qm5810ctl devices --udev-rule (or qm5610ctl), install it into " +
           "/etc/udev/rules.d, then sudo usermod -aG dialout $USER and log in again";
}

std::string open_failure(const std::string &path, int err)
{
    std::string what;
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: what = "no such device"; break;
    case EACCES:
    case EPERM: what = permission_advice(path); break;
    case EBUSY: what = "the device is busy: another program is using it"; break;
    default: what = std::strerror(err); break;
    }
    return "cannot open " + path + ": " + what;
}

bool configure(int fd, unsigned baud, termios tio, const std::string &path, std::string &why)
{
    const auto speed = static_cast<speed_t>(speed_constant(baud));
    if (speed == 0) {
        why = "cannot open " + path + ": unsupported baud rate " + std::to_string(baud);
        return false;
    }
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                          IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // HUPCL off: opening and closing must not drop the modem lines and reset the board.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        why = "cannot set up " + path + ": " + std::strerror(errno);
        return false;
    }
    // tcsetattr succeeds if any one change took, so read the settings back.
    termios got{};
    const tcflag_t cflags = CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL | CLOCAL | CREAD;
    const tcflag_t iflags = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | BRKINT | INPCK;
    const tcflag_t lflags = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
    if (::tcgetattr(fd, &got) != 0 || (got.c_cflag & cflags) != (CS8 | CLOCAL | CREAD) || (got.c_iflag & iflags) != 0 ||
        (got.c_lflag & lflags) != 0 || (got.c_oflag & OPOST) != 0 || got.c_cc[VMIN] != 0 || got.c_cc[VTIME] != 0 ||
        ::cfgetispeed(&got) != speed || ::cfgetospeed(&got) != speed) {
        why = path + " did not take the line settings (" + std::to_string(baud) + " baud, raw 8N1)";
        return false;
    }
    return true;
}

timespec remaining(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return {0, 0};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// The fields of /proc/PID/stat after the command name, which is in
// parentheses and may itself hold spaces and parentheses.
bool stat_tty(const std::string &stat, std::string &comm, long &tty_nr)
{
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    comm = stat.substr(open + 1, close - open - 1);
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    return std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld %ld", &state, &ppid, &pgrp, &session, &tty_nr) == 5;
}

std::string read_small_file(const std::string &path)
{
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "re")) {
        char buf[1024];
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        text.assign(buf, n);
        std::fclose(f);
    }
    return text;
}

} // namespace

int wait_for(int fd, short events, Clock::time_point deadline, short *got)
{
    for (;;) {
        pollfd p{fd, events, 0};
        timespec left = remaining(deadline);
        const int n = ::ppoll(&p, 1, &left, nullptr);
        if (got)
            *got = p.revents;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0) {
            if (Clock::now() >= deadline)
                return 0;
            continue;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            return -1;
        return 1;
    }
}

unsigned adapter_latency_ms(int fd, const std::string &sys_root)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    std::ifstream in(sys_root + "/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                     std::to_string(minor(st.st_rdev)) + "/device/latency_timer");
    unsigned ms = 0;
    // An attribute that reads as anything but a plausible timer is no timer.
    if (!(in >> ms) || ms > 255)
        return 0;
    return ms;
}

std::string escaped(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string controlling_process(dev_t rdev, const std::string &proc_root)
{
    DIR *dir = ::opendir(proc_root.c_str());
    if (!dir)
        return {};
    std::string holder;
    while (const dirent *e = ::readdir(dir)) {
        const std::string pid = e->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string comm;
        long tty_nr = 0;
        if (!stat_tty(read_small_file(proc_root + "/" + pid + "/stat"), comm, tty_nr) || tty_nr == 0)
            continue;
        // The kernel's encoding of the device number in tty_nr.
        const auto nr = static_cast<unsigned long>(tty_nr);
        const unsigned maj = (nr >> 8) & 0xfff, min = (nr & 0xff) | ((nr >> 12) & 0xfff00);
        if (maj == major(rdev) && min == minor(rdev)) {
            holder = "pid " + pid + " (" + comm + ")";
            break;
        }
    }
    ::closedir(dir);
    return holder;
}

std::vector<dev_t> listed_consoles()
{
    std::vector<dev_t> listed;
    // Each line ends in the device's number: "ttyS0  -W- (EC p a)    4:64".
    std::ifstream consoles("/proc/consoles");
    for (std::string line; std::getline(consoles, line);) {
        const auto last = line.find_last_of(" \t");
        unsigned cmaj = 0, cmin = 0;
        char end = 0;
        if (last != std::string::npos && std::sscanf(line.c_str() + last + 1, "%u:%u%c", &cmaj, &cmin, &end) == 2)
            listed.push_back(makedev(cmaj, cmin));
    }
    return listed;
}

bool is_console(dev_t rdev, const std::vector<dev_t> &listed)
{
    const unsigned maj = major(rdev), min = minor(rdev);
    if ((maj == 4 && min < 64) || (maj == 5 && min <= 1))
        return true;
    return std::find(listed.begin(), listed.end(), rdev) != listed.end();
}

bool is_console(dev_t rdev) { return is_console(rdev, listed_consoles()); }

bool is_terminal(dev_t rdev, const std::string &sys_root)
{
    const unsigned maj = major(rdev), min = minor(rdev);
    if (maj >= 136 && maj <= 143) // Unix98 pseudo-terminal slaves
        return true;
    if (maj == 4)
        return min >= 64;                       // ttyS; below are the virtual consoles
    if (maj == 188 || maj == 166 || maj == 204) // ttyUSB, ttyACM, the low-density serial ports (ttyAMA, ...)
        return true;
    if (maj == 5 || maj == 1) // /dev/tty, /dev/console, /dev/ptmx; memory devices
        return false;
    // A serial driver with a major number of its own is still a tty to the kernel.
    char link[64];
    std::snprintf(link, sizeof link, "/dev/char/%u:%u/subsystem", maj, min);
    char target[PATH_MAX];
    const ssize_t n = ::readlink((sys_root + link).c_str(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    const char *last = std::strrchr(target, '/');
    return std::strcmp(last ? last + 1 : target, "tty") == 0;
}

std::string refusal(const std::string &path, struct stat &looked)
{
    if (::stat(path.c_str(), &looked) != 0)
        return open_failure(path, errno);
    if (S_ISCHR(looked.st_mode) && is_console(looked.st_rdev))
        return path + " is a console, not a serial line; not using it";
    if (!S_ISCHR(looked.st_mode) || !is_terminal(looked.st_rdev))
        return path + " is not a serial device";
    return {};
}

SerialLine::~SerialLine() { close(); }

bool SerialLine::open(const std::string &path, unsigned baud, std::string &why)
{
    close();
    // Opening has side effects of its own (/dev/ptmx makes a pseudo-terminal,
    // a modem line rises): only what stat shows to be a terminal is opened.
    struct stat looked {};
    if (why = refusal(path, looked); !why.empty())
        return false;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = open_failure(path, errno);
        return false;
    }
    // Never let the line sit on 0, 1 or 2: a program that closed its standard
    // streams would otherwise print into the board.
    if (fd < 3) {
        const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        if (high < 0) {
            why = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        fd = high;
    }
    // What the device is comes from the descriptor: the path may have been
    // swapped between the look and the open. A console or someone's terminal
    // is not ours: refuse it before changing anything on it.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (st.st_dev != looked.st_dev || st.st_ino != looked.st_ino || st.st_rdev != looked.st_rdev) {
        ::close(fd);
        why = path + " changed while it was being opened; not using it";
        return false;
    }
    if (is_console(st.st_rdev)) {
        ::close(fd);
        why = path + " is a console, not a serial line; not using it";
        return false;
    }
    if (const std::string holder = controlling_process(st.st_rdev); !holder.empty()) {
        ::close(fd);
        why = path + " is the terminal of a running session (" + holder + "); not using it";
        return false;
    }
    // TIOCEXCL is not enough (root ignores it), and it would outlive us on a
    // pseudo-terminal that someone else keeps open; an flock is ours alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        why = err == EWOULDBLOCK ? path + " is busy: another program has it open"
                                 : "cannot lock " + path + ": " + std::strerror(err);
        return false;
    }
    if (::tcgetattr(fd, &found_) != 0) {
        why = errno == ENOTTY ? path + " is not a serial device"
                              : "cannot read the settings of " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // HUPCL stays off when the settings are put back: dropping the modem lines
    // at the last close would reset a board wired to them.
    found_.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    if (!configure(fd, baud, found_, path, why)) {
        ::tcsetattr(fd, TCSANOW, &found_);
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIFLUSH);
    fd_ = fd;
    return true;
}

void SerialLine::close()
{
    if (fd_ < 0)
        return;
    ::tcflush(fd_, TCIOFLUSH);
    ::tcsetattr(fd_, TCSANOW, &found_);
    ::close(fd_);
    fd_ = -1;
}

Io SerialLine::write_all(std::span<const uint8_t> data, Clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return Io::Gone; // EIO, ENXIO and the like: nothing more will come
        const int ready = wait_for(fd_, POLLOUT, deadline);
        if (ready < 0)
            return Io::Gone;
        if (ready == 0)
            return Io::Timeout;
    }
    return Io::Ok;
}

// One read: the bytes read, or -errno (never EINTR).
static ssize_t read_once(int fd, std::span<uint8_t> buffer)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0 || errno != EINTR)
            return n >= 0 ? n : -errno;
    }
}

Io SerialLine::read_now(std::span<uint8_t> buffer, std::size_t &got)
{
    const ssize_t n = read_once(fd_, buffer);
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    // A raw line (VMIN and VTIME 0) with nothing there gives 0, as a line hung
    // up does: a hang-up is told by the poll that waits, or by EIO.
    return n >= 0 || n == -EAGAIN ? Io::Ok : Io::Gone; // EIO, ENXIO and the like: nothing more will come
}

Io SerialLine::read_some(std::span<uint8_t> buffer, Clock::time_point deadline, std::size_t &got)
{
    got = 0;
    for (;;) {
        const int ready = wait_for(fd_, POLLIN, deadline);
        if (ready < 0)
            return Io::Gone;
        if (ready == 0)
            return Io::Timeout;
        const ssize_t n = read_once(fd_, buffer);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Io::Ok;
        }
        if (n == -EAGAIN)
            continue;
        return Io::Gone; // readable yet nothing to read, EIO, ENXIO: the other end is gone
    }
}

Io SerialLine::sleep_until(Clock::time_point until)
{
    if (Clock::now() >= until)
        return Io::Ok;
    // No event asked for: a hang-up (always reported) is the only thing that wakes it.
    return wait_for(fd_, 0, until) < 0 ? Io::Gone : Io::Ok;
}

void SerialLine::flush_input()
{
    if (fd_ >= 0)
        ::tcflush(fd_, TCIFLUSH);
}

} // namespace qm::serial
