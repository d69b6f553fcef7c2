// The QM5810 board through libQM5810's C operations, each one recorded in the
// --log record: choosing and opening the device (once a run: the steps of a
// batch share it), the versions, the banks' status reads, switches and stored
// defaults.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command_line.h"
#include "link_state_lookup.h"
#include "outputs.h"
#include "session.h"

namespace qm5810ctl {

// --device, else QM5810_DEVICE, else what search_USB_Device finds.
std::string choose_device(const ctl::CommandLine &line);

// Opens the port and reads the versions, the first time; then gives the open
// board. A port that does not open, a board that does not answer, or one that
// answers but not as a QM5810, fails with its kind (exit code 3).
const ctl::Session &connect(const ctl::CommandLine &line);
// Closes the port, if it was opened.
void disconnect();

// libQM5810's link-state operation, or null with a library that lacks it.
qm::LinkStateOperation link_state();
// The library's close, whatever is open (devices --probe opens each device itself).
void close_port();

// The bank's status mask, or -1 where the read failed.
int read_bank(const Bank &bank);
void switch_output(const Output &output, int level);
int store_default(const Output &output, int level);

// The levels of these outputs (indices into kOutputs), one status read per bank
// they touch; nullopt where that read failed.
std::vector<std::optional<int>> read_levels(std::span<const std::size_t> outputs);
int banks_touched(std::span<const std::size_t> outputs);

} // namespace qm5810ctl
