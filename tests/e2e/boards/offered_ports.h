// The fixed ports qm5610_utility offers, out of this test's reach: the only
// paths libQM5610 redirects are the machine's console and serial ports, so a
// test of the redirect runs where a lost redirect can open none of them.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>

#include "qm5610_contract.h"

namespace qm::test {

// In a mount namespace of this process's own, each offered port that exists is
// /dev/null (which no library takes for a serial line). False where a private
// namespace cannot be made (no CAP_SYS_ADMIN): the caller skips.
inline bool hide_offered_ports()
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    for (std::string_view port : qm::qm5610::kOfferedPorts) {
        const std::string path(port);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && ::mount("/dev/null", path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
    }
    return true;
}

} // namespace qm::test
