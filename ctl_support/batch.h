// batch [FILE|-]: a step file run on one open of the board. One command a line
// (the tool's own, or sleep MS), # comments and blank lines. The whole file is
// checked before anything is switched; each step prints its result; the run
// stops at the first failing step, with its exit code, unless --keep-going.
// The file is a regular file, a pipe or a terminal, read up to a bound, and
// holds plain text: anything else is refused before a step runs.
#pragma once

#include <cstddef>
#include <string_view>

#include "tool.h"

namespace ctl {

inline constexpr std::string_view kBatchCommand = "batch";

// The most a step file may hold, the longest line, and the most steps (each
// checked step is kept ready to run: this bounds the memory they take).
inline constexpr std::size_t kMaxStepFileBytes = 1024 * 1024;
inline constexpr std::size_t kMaxStepLineBytes = 4096;
inline constexpr std::size_t kMaxSteps = 10000;

inline constexpr const char *kBatchAbout = "run a step file (one command a line, or sleep MS; # comments)\n"
                                           "on one open of the board; the file is checked whole first\n"
                                           "(at most 1 MiB and 10000 steps, lines of at most 4096 bytes)";

// The options a step may not take: the batch's own command line gives them for all.
inline constexpr std::string_view kBatchWideOptions[] = {"device", "json",    "log",      "keep-going", "log-level",
                                                         "unit",   "station", "operator", "test-id"};

Run prepare_batch(const Tool &tool, const CommandLine &line);

} // namespace ctl
