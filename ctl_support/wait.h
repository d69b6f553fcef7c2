// wait's part that both tools share: --timeout and --interval, the reads on
// one schedule up to the timeout, the head of the result object, and what a
// wait that did not see its levels (or its reading) says.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "command_line.h"
#include "json.h"
#include "line_budget.h"
#include "polling.h"

namespace ctl {

// How often a read is made unless --interval says otherwise: wait (both tools,
// and qmboard's wait_for), qm5810ctl watch, and qm5610ctl sensor --watch (as
// often as the utility's window polls the sensor).
inline constexpr long long kWaitIntervalMs = 50;
inline constexpr long long kWatchIntervalMs = 100;
inline constexpr long long kSensorWatchIntervalMs = 1000;

struct WaitPlan {
    double timeout_s = 0;
    long long interval_ms = 0;
};

WaitPlan wait_plan(const CommandLine &line, long long default_interval_ms, const LineBudget &budget, int reads);

struct WaitResult {
    PollEnd end;
    double elapsed_s;
    Json json; // the result object, open: device, met, elapsed_s, timeout_s
};

// read(): as poll_every's; true once what is waited for holds.
WaitResult run_wait(const WaitPlan &plan, const std::string &device, const std::function<std::optional<bool>()> &read);

// The step's failure when the wait ended otherwise than satisfied; missed: what was seen instead.
void wait_failed(const WaitResult &result, const std::string &device, const std::string &missed);

} // namespace ctl
