// qm5810ctl's commands; each checks its command line and gives its run.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "command_line.h"
#include "json.h"
#include "table.h"
#include "tool_main.h"

namespace qm5810ctl {

ctl::Run info(const ctl::CommandLine &line);
ctl::Run get(const ctl::CommandLine &line);
ctl::Run set(const ctl::CommandLine &line);
ctl::Run store(const ctl::CommandLine &line); // "default"
ctl::Run blink(const ctl::CommandLine &line);
ctl::Run watch(const ctl::CommandLine &line);
ctl::Run wait(const ctl::CommandLine &line);
ctl::Run devices(const ctl::CommandLine &line);

// The outputs that the operands name (groups too); every output when there are none.
std::vector<std::size_t> named_or_all(const ctl::CommandLine &line);

// Levels read (nullopt: the read failed) as the JSON object "levels", as table
// rows after the given ones, and each failed bank's read as a step failure.
void add_levels(ctl::Json &json, std::span<const std::size_t> outputs, std::span<const std::optional<int>> levels);
void print_levels(std::span<const std::size_t> outputs, std::span<const std::optional<int>> levels,
                  std::vector<ctl::Row> rows = {});
void check_reads(std::span<const std::size_t> outputs, std::span<const std::optional<int>> levels);

} // namespace qm5810ctl
