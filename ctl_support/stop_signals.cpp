// Ctrl-C and SIGTERM: noted once, fatal the second time.
#include "stop_signals.h"

#include <csignal>
#include <ctime>
#include <poll.h>

namespace ctl {

static volatile sig_atomic_t stop_signal = 0;

static void on_stop(int signo)
{
    if (stop_signal) {
        // The user insists: end now, as the signal would have without us.
        std::signal(signo, SIG_DFL);
        std::raise(signo);
        return;
    }
    stop_signal = signo;
}

void catch_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    // Restarted, so that a library's blocking read or write is not failed by it.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool stop_requested() { return stop_signal != 0; }

bool wait_until(Nanos deadline)
{
    // Held while the flag is looked at; ppoll lets them in only while it sleeps.
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &before);
    while (!stop_signal) {
        const Nanos left = deadline - monotonic_now();
        if (left <= 0)
            break;
        const timespec ts{static_cast<time_t>(left / kSecond), static_cast<long>(left % kSecond)};
        ppoll(nullptr, 0, &ts, &before);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return !stop_signal;
}

} // namespace ctl
