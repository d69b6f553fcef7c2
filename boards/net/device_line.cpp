// Picking a device's line by its name.
#include "device_line.h"

#include "net_address.h"
#include "net_line.h"
#include "serial_line.h"

namespace qm::net {

// Chooses a serial or network line by the device name. open and reopen go through pick, which
// closes the old line and replaces it only when the other kind is needed. Starting with a serial
// line gives the forwarding calls an object before the first open.
DeviceLine::DeviceLine() : line_(std::make_unique<serial::SerialLine>()) {}

DeviceLine::~DeviceLine() = default;

void DeviceLine::pick(const std::string &name)
{
    line_->close();
    const bool network = has_scheme(name);
    // Equal answers mean the line held is already of the right kind, and the closed object is used
    // again.
    if (network == (dynamic_cast<NetLine *>(line_.get()) != nullptr))
        return;
    if (network)
        line_ = std::make_unique<NetLine>();
    else
        line_ = std::make_unique<serial::SerialLine>();
}

bool DeviceLine::open(const std::string &name, unsigned baud, std::string &why)
{
    pick(name);
    return line_->open(name, baud, why);
}

bool DeviceLine::reopen(const std::string &name, unsigned baud, serial::Clock::time_point deadline, std::string &why)
{
    pick(name);
    return line_->reopen(name, baud, deadline, why);
}

} // namespace qm::net
