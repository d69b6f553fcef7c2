// Why a device did not open, from its node and the kernel's lock table.
#include "open_failure.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "op_log.h"

namespace ctl {

// Whether /proc/locks lists a lock on this inode ("1: FLOCK ADVISORY WRITE pid 00:1e:3 0 EOF").
static bool locked(const struct stat &st)
{
    std::ifstream locks("/proc/locks");
    std::ostringstream id;
    id << std::hex;
    id.width(2);
    id.fill('0');
    id << major(st.st_dev) << ':';
    id.width(2);
    id << minor(st.st_dev) << ':' << std::dec << st.st_ino;
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            if (word == id.str())
                return true;
    }
    return false;
}

ErrorKind open_failure_kind(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == EACCES ? ErrorKind::permission : ErrorKind::no_device;
    if (!S_ISCHR(st.st_mode))
        return ErrorKind::no_device;
    if (::access(path.c_str(), R_OK | W_OK) != 0)
        return errno == EACCES || errno == EPERM ? ErrorKind::permission : ErrorKind::no_device;
    return locked(st) ? ErrorKind::busy : ErrorKind::no_device;
}

void open_failed(const std::string &path, int result)
{
    op_log().set_board(path, std::nullopt, std::nullopt);
    const std::string message = "cannot open " + path + " (the library gave " + std::to_string(result) + ")";
    const ErrorKind kind = open_failure_kind(path);
    std::string why;
    switch (kind) {
    case ErrorKind::permission: why = ": permission denied"; break;
    case ErrorKind::busy: why = ": busy, another program has it open"; break;
    default: break;
    }
    fail(kind, message + why);
}

} // namespace ctl
