// Reading a board on one schedule: a read every interval from the start (a
// read held up by whole intervals goes on from the one due now), until the
// reader is satisfied, a deadline passes (read once more at it), a stop signal
// comes, or the board stops answering. watch, wait and sensor --watch use it.
#pragma once

#include <functional>
#include <optional>

#include "clock.h"
#include "command_line.h"
#include "line_budget.h"

namespace ctl {

// deadline_unanswered: the deadline came, and some read on the way had no
// answer (the board away or silent): what was waited for was not seen, and
// the fixture, not the unit, is to blame.
enum class PollEnd { satisfied, deadline, deadline_unanswered, stopped, board_lost };

// read(): nullopt when nothing answered; else whether to stop (true) or go on.
// deadline: monotonic; a negative one never comes.
PollEnd poll_every(Nanos interval, Nanos deadline, const std::function<std::optional<bool>()> &read);

// --interval MS, refused if the line cannot carry this many reads in it; when
// not given, default_ms or the shortest interval the line carries.
long long interval_option(const CommandLine &line, long long default_ms, const LineBudget &budget, int reads);

} // namespace ctl
