// batch [FILE|-]: a step file run on one open of the board. One command a line
// (the tool's own, or sleep MS), # comments and blank lines. The whole file is
// checked before anything is switched; each step prints its result; the run
// stops at the first failing step, with its exit code, unless --keep-going.
#pragma once

#include <string_view>

#include "tool_main.h"

namespace ctl {

inline constexpr std::string_view kBatchCommand = "batch";

// The options a step may not take: the batch's own command line gives them for all.
inline constexpr std::string_view kBatchWideOptions[] = {"device", "json", "log", "keep-going"};

Run prepare_batch(const Tool &tool, const CommandLine &line);

} // namespace ctl
