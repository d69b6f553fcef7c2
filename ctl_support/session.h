// The board a run has opened: once, whatever the number of steps, so that a
// batch pays for one open. Each tool's connect() fills it in.
#pragma once

#include <optional>
#include <string>

namespace ctl {

struct Session {
    std::string device;
    std::string firmware;
    std::string api;
};

// The open board, or nothing.
inline std::optional<Session> &session()
{
    static std::optional<Session> open;
    return open;
}

} // namespace ctl
