// Ctrl-C and SIGTERM end a run in order: the first one is noted, and the wait
// it falls into (or the next one) returns, so the run can leave its outputs as
// asked and print its summary. A second one ends the program at once.
#pragma once

#include "clock.h"

namespace ctl {

void catch_stop_signals();

// Whether a stop signal has come.
bool stop_requested();

// Sleeps until the monotonic deadline. Returns false, early, if a stop signal
// comes (or came before); the check and the sleep cannot miss one in between.
bool wait_until(Nanos deadline);

} // namespace ctl
