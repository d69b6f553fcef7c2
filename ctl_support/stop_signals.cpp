// Stop signals: noted once, fatal the second time or when the end takes too long.
#include "stop_signals.h"

#include <csignal>
#include <ctime>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include "failure.h"

namespace ctl {

static constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static volatile sig_atomic_t stop_signal = 0;
static timer_t grace_timer;
static volatile sig_atomic_t have_grace_timer = 0;

static sigset_t stop_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signo : kStopSignals)
        sigaddset(&set, signo);
    return set;
}

// Async-signal-safe: ends the process by signo with its default action.
[[noreturn]] static void die_by(int signo)
{
    // The run was ended on purpose: a core of it is of no use to anyone.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signo, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signo);
    _exit(kSignalExitBase + signo);
}

static void on_stop(int signo)
{
    if (stop_signal)
        die_by(signo); // the user insists
    stop_signal = signo;
    if (have_grace_timer) {
        const itimerspec grace{{0, 0},
                               {static_cast<time_t>(kStopGrace / kSecond), static_cast<long>(kStopGrace % kSecond)}};
        timer_settime(grace_timer, 0, &grace, nullptr);
    }
}

// Whatever held the end up (a terminal that takes no more output, a board
// library's wait), the stop has waited long enough.
static void on_grace_over(int) { die_by(stop_signal); }

void catch_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_grace_over;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGALRM;
    have_grace_timer = timer_create(CLOCK_MONOTONIC, &ev, &grace_timer) == 0;

    sa.sa_handler = on_stop;
    sa.sa_mask = stop_set();
    // No SA_RESTART: a write to a terminal or pipe that takes nothing more
    // returns, rather than waiting on through the stop.
    sa.sa_flags = 0;
    for (int signo : kStopSignals) {
        struct sigaction before {};
        sigaction(signo, nullptr, &before);
        if (before.sa_handler != SIG_IGN)
            sigaction(signo, &sa, nullptr);
    }
}

bool stop_requested() { return stop_signal != 0; }

void end_if_stopped()
{
    if (stop_signal)
        die_by(stop_signal);
}
int stop_signal_number() { return stop_signal; }

bool wait_until(Nanos deadline)
{
    // Held while the flag is looked at; ppoll lets them in only while it sleeps.
    const sigset_t stops = stop_set();
    sigset_t before;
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
