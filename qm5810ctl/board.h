// The QM5810 board through libQM5810's C operations, each one recorded in the
// --log record: choosing and opening the device, the versions, the banks'
// status reads, switches and stored defaults.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command_line.h"
#include "outputs.h"

namespace qm5810ctl {

// --device, else QM5810_DEVICE, else what search_USB_Device finds.
std::string choose_device(const ctl::CommandLine &line);

struct Versions {
    std::string firmware;
    std::string api;
};

// Opens the port and reads the versions; a port that does not open, or a board
// that does not answer the firmware read, ends the program with exit code 3.
Versions open_board(const std::string &device);
void close_board();

// The bank's status mask, or -1 where the read failed.
int read_bank(const Bank &bank);
void switch_output(const Output &output, int level);
int store_default(const Output &output, int level);

// The levels of these outputs (indices into kOutputs), one status read per bank
// they touch; nullopt where that read failed.
std::vector<std::optional<int>> read_levels(std::span<const std::size_t> outputs);
int banks_touched(std::span<const std::size_t> outputs);

} // namespace qm5810ctl
