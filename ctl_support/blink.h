// Blinking outputs on one monotonic schedule: the n-th switch of every output
// is due at start + n x period, so a late switch never shifts the ones after
// it. A switch is counted as commanded when the library said it went out to
// the board (else as failed); where the board reads its levels back, as
// confirmed when the read after it shows the level asked for (a read that may
// be taken a period later, where the library posts reads). A run
// ends after its switches or its duration, on a stop signal, or when the
// board has stopped answering; then every output is left at its leave level.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "failure.h"
#include "interval_stats.h"
#include "silence.h"

namespace ctl {

// The board side of a run; output i is the run's i-th output.
class BlinkBoard {
public:
    virtual ~BlinkBoard() = default;
    // false: the library said the switch failed (it did not reach a board that was there).
    virtual bool switch_output(std::size_t i, int level) = 0;
    // After a switch that failed: the library tells that the board was away
    // (gone, or not answering) then.
    virtual bool away() const { return false; }
    virtual bool can_read_back() const = 0;
    // Each output's level, or nullopt where its read failed.
    virtual std::vector<std::optional<int>> read_back() = 0;
    // The line time of one read_back().
    virtual double read_back_ms() const = 0;
    // Where the library can send the read-back's reads now and give their
    // answers later: a period's read-back is then posted after its switches
    // and taken at the next period's wake-up, when its answers are in, so the
    // run wakes once a period.
    virtual bool reads_later() const { return false; }
    virtual void post_read_back() {}
    // The levels of the read-back posted last, as read_back() gives them.
    virtual std::vector<std::optional<int>> take_read_back() { return {}; }
};

struct BlinkPlan {
    std::vector<std::string> names;
    std::vector<int> first_level; // each output's level at its first switch
    std::vector<int> leave_level; // and at the end
    std::string leave_word;       // "lo", "hi", "as-was": for the summary
    Nanos period = 0;
    long long switches = 0; // per output, or
    Nanos duration = 0;     // the run's length
};

// How an output was left at the end of a run.
enum class Leaving {
    Left,       // its leave switch reached the board, and where it reads back, reads so
    NotSent,    // the library said its leave switch failed: the board was away
    NotRead,    // the read-back at the end failed: the board was away
    ReadsOther, // it reads back the other level
};

struct OutputSummary {
    std::string name;
    long long commanded = 0;
    long long confirmed = 0;
    long long failed = 0; // switches the library said failed
    IntervalStats errors;
    Leaving left = Leaving::Left;
    long long away = 0; // of the failed switches, those made while the board was away
};

struct BlinkResult {
    std::vector<OutputSummary> outputs;
    Nanos elapsed = 0;
    bool interrupted = false;     // by a stop signal
    bool board_lost = false;      // it stopped answering
    bool answering_at_end = true; // the leave switches or their read-back reached it
    long long skipped_periods = 0;
};

BlinkResult run_blink(BlinkBoard &board, const BlinkPlan &plan);

// The summary, as a table or one JSON object, on standard output, and what
// went wrong on standard error; gives the run's exit code.
ExitCode report_blink(const BlinkResult &result, const BlinkPlan &plan, bool confirms, bool json);

} // namespace ctl
