// The options that both tools take, with the same meaning: the output, the
// test record and what it names, blink's schedule, wait's timeout and batch's
// --keep-going. A tool adds its own (the device, its intervals) beside them.
#pragma once

#include <span>
#include <string_view>

#include "command_line.h"

namespace ctl {

std::span<const OptionSpec> shared_options();

// What the record says of the run, from --unit and the rest, else the
// environment: a step file cannot give them, its batch gives them for all.
inline constexpr std::string_view kRecordOptions[] = {"log", "log-level", "unit", "station", "operator", "test-id"};

} // namespace ctl
