// The options of blink, checked before anything is switched: --period, and
// --cycles or --duration, and --leave; the period must be one the line can carry.
#pragma once

#include "blink.h"
#include "command_line.h"
#include "line_budget.h"

namespace ctl {

inline constexpr long long kMaxPeriodMs = 24LL * 3600 * 1000;
inline constexpr long long kMaxCycles = 1'000'000'000;
inline constexpr double kMaxDurationS = 366.0 * 24 * 3600;

// A plan without names and levels: period, length and leave word. as_was:
// whether --leave as-was can be kept (the board reads its levels back).
BlinkPlan blink_plan(const CommandLine &line, const LineBudget &budget, int switches, int reads, bool as_was);

} // namespace ctl
