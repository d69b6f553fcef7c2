// The QM5610 board through libQM5610's C operations, each one recorded in the
// --log record: choosing and opening the device, the versions, the channel
// switches and the near sensor.
#pragma once

#include <string>

#include "command_line.h"
#include "outputs.h"

namespace qm5610ctl {

// --device, else QM5610_DEVICE; neither is a "no device" failure (exit 3).
std::string choose_device(const ctl::CommandLine &line);

struct Versions {
    std::string firmware;
    std::string api;
};

// Opens the port; a board that is not found ends the program with exit code 3.
Versions open_board(const std::string &device);

// false: the library said the switch failed.
bool switch_output(const Output &output, int level);
int read_sensor();

} // namespace qm5610ctl
