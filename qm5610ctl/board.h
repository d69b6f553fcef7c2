// The QM5610 board through libQM5610's C operations, each one recorded in the
// --log record: choosing and opening the device (once a run), the versions, the channel
// switches and the near sensor.
#pragma once

#include <string>

#include "board_answer.h"

#include "command_line.h"
#include "outputs.h"
#include "session.h"

namespace qm5610ctl {

// --device, else QM5610_DEVICE; neither is a "no device" failure (exit 3).
std::string choose_device(const ctl::CommandLine &line);

// Opens the port and reads the versions, the first time; then gives the open
// board (the steps of a batch share it). A port that does not open, or no
// QM5610 answering on it, fails with its kind (exit code 3).
const ctl::Session &connect(const ctl::CommandLine &line);
// The library has no close: the port stays open until the program ends.
void disconnect();

// What a call gave, and why it did not reach the board ("is gone", "does not
// answer"), where our library's link state tells that the board was away.
struct Called {
    int result = 0;
    std::string away;
};

// result: negative when the library said the switch failed.
Called switch_output(const Output &output, int level);
// result: the reading, which is no reading when away is said.
Called read_sensor();

} // namespace qm5610ctl
