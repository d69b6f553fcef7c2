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

static ErrorKind refused(int error)
{
    return error == EACCES || error == EPERM ? ErrorKind::permission : ErrorKind::no_device;
}

ErrorKind open_failure_kind(const NodeSeen &seen)
{
    if (seen.stat_errno != 0)
        return refused(seen.stat_errno);
    if (!seen.char_device)
        return ErrorKind::no_device;
    if (seen.access_errno != 0)
        return refused(seen.access_errno);
    return seen.locked ? ErrorKind::busy : ErrorKind::no_device;
}

NodeSeen look_at_node(const std::string &path)
{
    NodeSeen seen;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        seen.stat_errno = errno;
        return seen;
    }
    seen.char_device = S_ISCHR(st.st_mode);
    if (!seen.char_device)
        return seen;
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        seen.access_errno = errno;
        return seen;
    }
    seen.locked = locked(st);
    return seen;
}

ErrorKind open_failure_kind(const std::string &path) { return open_failure_kind(look_at_node(path)); }

std::string open_failure_message(std::string_view path, std::string_view result, ErrorKind kind)
{
    std::string message = "cannot open " + std::string(path) + " (the library gave " + std::string(result) + ")";
    switch (kind) {
    case ErrorKind::permission: message += ": permission denied"; break;
    case ErrorKind::busy: message += ": busy, another program has it open"; break;
    default: break;
    }
    return message;
}

void open_failed(const std::string &path, int result)
{
    op_log().set_board(path, std::nullopt, std::nullopt);
    const ErrorKind kind = open_failure_kind(path);
    fail(kind, open_failure_message(path, std::to_string(result), kind));
}

} // namespace ctl
