// The serial devices a board may be on: the USB serial devices (ttyUSB,
// ttyACM), the serial ports with a UART behind them (ttyS) and whatever a
// /dev/serial/by-id or by-path name points at, each with its names and what
// the system says of its USB adapter. The console (each device
// /proc/consoles lists) is never among them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adapter_identity.h"
#include "failure.h"
#include "tool_main.h"

namespace ctl {

struct SerialDevice {
    std::string path; // the name to use: as named, a by-id name that is this adapter's alone, a by-path name, the node
    std::string target; // the node that path points at; empty when path is the node
    std::string node;
    std::string by_id;   // empty where there is none
    std::string by_path; // likewise
    std::optional<qm::serial::UsbAdapter> usb;
    // Why the by-id name does not tell this adapter from another (no serial
    // number, or one that another adapter has too); empty when it does.
    std::string note;
};

// Where the devices are looked for; tests put a tree of their own there.
struct DevicePlaces {
    std::string dev = "/dev";
    std::string sys = "/sys";
};

// The device that env_variable names (if set) first: the one the board's
// programs would take.
std::vector<SerialDevice> serial_devices(const char *env_variable, const DevicePlaces &places = {});

enum class ProbeOutcome { board, other_board, no_answer, cannot_open, not_a_board };

// What a probe of a device found.
struct ProbeResult {
    ProbeOutcome outcome = ProbeOutcome::no_answer;
    std::string kind;                    // board, other_board: "QM5810"
    std::optional<std::string> firmware; // board
    std::string reason;                  // cannot_open, not_a_board: why
    std::string text;                    // for the table: "no answer", "QM5810, firmware ..."
};

// The devices as a table (path, node, adapter, the probe's text, and a note
// under it for each adapter its by-id name does not tell apart) or as JSON
// {"devices": [...]} on standard output.
using Probe = std::function<ProbeResult(const std::string &path)>;

ExitCode print_devices(bool json, const std::vector<SerialDevice> &devices, const Probe &probe);

// A tool's devices command: the listing, asked with probe under --probe (a
// tool without one gives null), or with --udev-rule the rule for the adapters
// found. tool: "qm5810ctl".
Run devices_command(const CommandLine &line, const char *env_variable, const char *tool, const Probe &probe);

} // namespace ctl
