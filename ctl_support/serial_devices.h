// The serial devices a board may be on: the /dev/serial/by-id names with the
// devices they point at, then the USB serial devices (ttyUSB, ttyACM) and the
// serial ports with a UART behind them (ttyS) that no by-id name covers. The
// console (each device /proc/consoles lists) is never among them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"

namespace ctl {

struct SerialDevice {
    std::string path;
    std::string target; // what a by-id name points at; empty for the rest
};

// The device that env_variable names (if set) first: the one the board's
// programs would take.
std::vector<SerialDevice> serial_devices(const char *env_variable);

// What a probe of a device found.
struct ProbeResult {
    bool answers = false;
    std::optional<std::string> firmware;
    std::string text; // for the table: "no answer", "QM5810, firmware ..."
};

// The devices as a table (path, target, and the probe's text) or as JSON
// {"devices": [{"path", "target", "answers", "firmware"}]} on standard output.
ExitCode print_devices(bool json, const std::vector<SerialDevice> &devices,
                       const std::function<ProbeResult(const std::string &path)> &probe);

} // namespace ctl
