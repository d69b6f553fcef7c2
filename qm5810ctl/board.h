// The QM5810 board through libQM5810's C operations, each one recorded in the
// --log record: choosing and opening the device (once a run: the steps of a
// batch share it), the versions, the banks' status reads (at once, or posted
// and taken later), switches and stored defaults.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// libQM5810's status read posted now and taken later: whether the library
// has it (the maker's does not).
bool reads_later();
// One ticket per bank of kBanks, in its order: the read posted of each bank
// these outputs touch, else -1 (not touched, or the read did not go out).
using ReadTickets = std::array<std::int64_t, kBanks.size()>;
ReadTickets post_levels(std::span<const std::size_t> outputs);
// The levels those reads give, as read_levels() gives them; waits only where
// an answer is not in yet or was lost and is asked again.
std::vector<std::optional<int>> take_levels(std::span<const std::size_t> outputs, const ReadTickets &tickets);

} // namespace qm5810ctl
