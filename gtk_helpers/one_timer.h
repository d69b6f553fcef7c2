// A periodic GLib timer that owns its source and keeps its own schedule: the
// n-th tick is due at start + n x period, whenever the ticks before it ran.
#pragma once

#include <glib.h>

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
        auto *source = reinterpret_cast<Source *>(g_source_new(&funcs, sizeof(Source)));
        source->owner = this;
        g_source_set_ready_time(&source->base, g_get_monotonic_time() + period_us_);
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
    };

    static gboolean dispatch(GSource *base, GSourceFunc, gpointer)
    {
        OneTimer *self = reinterpret_cast<Source *>(base)->owner;
        if (self == nullptr)
            return G_SOURCE_REMOVE;
        const gboolean go_on = self->tick_(nullptr);
        // The tick may have ended or restarted the run: a source it left is done.
        if (reinterpret_cast<Source *>(base)->owner != self)
            return G_SOURCE_REMOVE;
        if (!go_on) {
            self->stop();
            return G_SOURCE_REMOVE;
        }
        // The ready time stays that of the tick just run until it is set again.
        const gint64 now = g_get_monotonic_time();
        gint64 due = g_source_get_ready_time(base) + self->period_us_;
        if (due <= now)
            due += ((now - due) / self->period_us_ + 1) * self->period_us_;
        g_source_set_ready_time(base, due);
        return G_SOURCE_CONTINUE;
    }

    // The source is gone, whoever removed it (the tick's end, stop(), or a
    // g_source_remove of its id from elsewhere).
    static void finalize(GSource *base)
    {
        OneTimer *self = reinterpret_cast<Source *>(base)->owner;
        if (self != nullptr && self->source_ == base)
            self->source_ = nullptr;
    }

    static inline GSourceFuncs funcs = {nullptr, nullptr, dispatch, finalize, nullptr, nullptr};

    GSource *source_ = nullptr;
    signals::TickHandler tick_ = nullptr;
    gint64 period_us_ = 0;
};

} // namespace gtk_helpers
