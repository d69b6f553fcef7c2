// A periodic GLib timer that owns its source and keeps its own schedule: the
// n-th tick is due at start + n x period, whenever the ticks before it ran.
#pragma once

#include <glib-unix.h>
#include <glib.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

#include "signals.h"

namespace gtk_helpers {

// One run at a time: starting it again replaces the run still registered
// (ticking, or stopping until its last tick), so the work is never done twice
// per period. The tick gives back the continue flag; a tick that gives 0 is
// the last.
//
// GLib's own timeout re-arms from the loop time of the iteration that ran it,
// so two timers run in one iteration stay together for good, and a tick held up
// behind a long read or repaint moves every later tick. Here each tick is due
// on the run's own grid instead; a tick held up past a whole period skips the
// due points it missed rather than ticking twice in a row.
class OneTimer {
public:
    // For work that reads the board and waits for its answer: when it falls due
    // together with switches, it runs first (GLib then leaves the others to the
    // next iteration), so the read is not queued on the line behind them.
    static constexpr gint reads_first = G_PRIORITY_DEFAULT - 1;

    OneTimer() = default;
    OneTimer(const OneTimer &) = delete;
    OneTimer &operator=(const OneTimer &) = delete;
    ~OneTimer() { stop(); }

    // Ticks every period_ms from now on, with null user data, at the GLib
    // priority given, and sets continue_flag to 1, as the work's "on" state.
    void start(guint period_ms, signals::TickHandler tick, int &continue_flag, gint priority = G_PRIORITY_DEFAULT)
    {
        stop();
        tick_ = tick;
        period_us_ = gint64{period_ms} * 1000;
        due_us_ = g_get_monotonic_time() + period_us_;
        auto *source = reinterpret_cast<Source *>(g_source_new(&funcs, sizeof(Source)));
        source->owner = this;
        source->fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (source->fd >= 0)
            g_source_add_unix_fd(&source->base, source->fd, G_IO_IN);
        arm(source, due_us_);
        g_source_set_priority(&source->base, priority);
        g_source_attach(&source->base, nullptr);
        // The main context holds the only reference: when GLib drops the
        // source, however that comes about, finalize tells the timer.
        g_source_unref(&source->base);
        source_ = &source->base;
        continue_flag = 1;
    }

    // Ends the run now, without a further tick.
    void stop()
    {
        if (source_ == nullptr)
            return;
        GSource *source = source_;
        source_ = nullptr;
        reinterpret_cast<Source *>(source)->owner = nullptr;
        g_source_destroy(source);
    }

    // Whether a run is registered (ticking, or stopping until its last tick).
    bool running() const { return source_ != nullptr && !g_source_is_destroyed(source_); }

private:
    struct Source {
        GSource base;
        OneTimer *owner;
        int fd; // a timer of the kernel's, or -1: the main loop's own ready time
    };

    // GLib's poll wakes in whole milliseconds, rounded up, which alone puts up
    // to 1 ms of error into every interval; a timerfd wakes it to the
    // microsecond. Without one the source's ready time does the same, coarser.
    static void arm(Source *source, gint64 due_us)
    {
        if (source->fd < 0) {
            g_source_set_ready_time(&source->base, due_us);
            return;
        }
        itimerspec at{};
        at.it_value.tv_sec = static_cast<time_t>(due_us / G_USEC_PER_SEC);
        at.it_value.tv_nsec = static_cast<long>(due_us % G_USEC_PER_SEC) * 1000;
        timerfd_settime(source->fd, TFD_TIMER_ABSTIME, &at, nullptr);
    }

    // Whether the kernel's timer has expired (and takes the expiry).
    static bool expired(Source *source)
    {
        std::uint64_t expiries = 0;
        return source->fd < 0 || read(source->fd, &expiries, sizeof expiries) == sizeof expiries;
    }

    static gboolean dispatch(GSource *base, GSourceFunc, gpointer)
    {
        auto *source = reinterpret_cast<Source *>(base);
        OneTimer *self = source->owner;
        if (self == nullptr)
            return G_SOURCE_REMOVE;
        if (!expired(source))
            return G_SOURCE_CONTINUE;
        const gboolean go_on = self->tick_(nullptr);
        // The tick may have ended or restarted the run: a source it left is done.
        if (reinterpret_cast<Source *>(base)->owner != self)
            return G_SOURCE_REMOVE;
        if (!go_on) {
            self->stop();
            return G_SOURCE_REMOVE;
        }
        const gint64 now = g_get_monotonic_time();
        self->due_us_ += self->period_us_;
        if (self->due_us_ <= now)
            self->due_us_ += ((now - self->due_us_) / self->period_us_ + 1) * self->period_us_;
        arm(source, self->due_us_);
        return G_SOURCE_CONTINUE;
    }

    // The source is gone, whoever removed it (the tick's end, stop(), or a
    // g_source_remove of its id from elsewhere).
    static void finalize(GSource *base)
    {
        auto *source = reinterpret_cast<Source *>(base);
        if (source->fd >= 0)
            close(source->fd);
        if (source->owner != nullptr && source->owner->source_ == base)
            source->owner->source_ = nullptr;
    }

    static inline GSourceFuncs funcs = {nullptr, nullptr, dispatch, finalize, nullptr, nullptr};

    GSource *source_ = nullptr;
    signals::TickHandler tick_ = nullptr;
    gint64 period_us_ = 0;
    gint64 due_us_ = 0;
};

} // namespace gtk_helpers
