// A periodic GLib timer of which at most one runs. Starting it again replaces
// the one still registered (running, or stopping until its last tick), so the
// work is never done twice per period.
#pragma once

#include <glib.h>

#include "signals.h"

namespace gtk_helpers {

class OneTimer {
public:
    void start(guint period_ms, signals::TickHandler tick)
    {
        if (source_ != 0)
            g_source_remove(source_);
        source_ = g_timeout_add(period_ms, tick, nullptr);
    }

    // What the tick gives back to GLib: the continue flag, noting the timer's
    // end when it is 0.
    gboolean tick_result(int continue_flag)
    {
        if (!continue_flag)
            source_ = 0;
        return continue_flag;
    }

    bool running() const { return source_ != 0; }

private:
    guint source_ = 0;
};

} // namespace gtk_helpers
