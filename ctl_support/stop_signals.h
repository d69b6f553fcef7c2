// Stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) end a run in order: the first
// one is noted, and the wait it falls into (or the next one) returns, so the run
// can leave its outputs as asked and print its summary; the tool then ends by
// that signal. A second one, or an end that takes longer than kStopGrace, ends
// the program at once. A signal ignored when the tool starts (nohup) stays ignored.
#pragma once

#include "clock.h"

namespace ctl {

inline constexpr Nanos kStopGrace = 900 * kMillisecond;

void catch_stop_signals();

// Whether a stop signal has come.
bool stop_requested();
// The stop signal that came (SIGINT, SIGTERM), or 0.
int stop_signal_number();

// Ends the program by the stop signal that came, if one did, as if it had never
// been caught (so a calling shell stops too); no core is left for SIGQUIT.
void end_if_stopped();

// Sleeps until the monotonic deadline. Returns false, early, if a stop signal
// comes (or came before); the check and the sleep cannot miss one in between.
bool wait_until(Nanos deadline);

} // namespace ctl
