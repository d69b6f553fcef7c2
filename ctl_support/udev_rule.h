// A udev rule for the USB serial adapters of one bench: each adapter by its
// ids and serial number, or by its USB port where no serial number tells it
// apart, gets the desktop user's access, dialout, ModemManager's ignore mark
// and a name of its own under /dev/qm/. Nothing is granted by chip.
#pragma once

#include <string>
#include <vector>

#include "serial_devices.h"

namespace ctl {

// The rule file for the USB adapters among devices, "" when there is none.
// tool names the command that made it, in its comments.
std::string udev_rule(const std::vector<SerialDevice> &devices, const std::string &tool);

// The name under /dev that the rule gives the device ("qm/A1B2C3D4"), "" when
// the rule has no line for it.
std::string rule_name(const std::vector<SerialDevice> &devices, const SerialDevice &device);

} // namespace ctl
