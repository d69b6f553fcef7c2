// The message bar that tells the technician when the board is gone (an error),
// back but not answering (a warning), or back after an absence (information),
// from our libraries' optional link-state operation; with a library that lacks
// it there is no bar at all.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "link_state_lookup.h"

namespace link_bar {

using qm::LinkStateOperation;

// How often the bar looks at the state once a port has been opened, so that a
// board unplugged while the window calls nothing is found within a second. A
// change the library finds at one of the window's own calls shows at the next
// turn of the main loop, before the loop waits again. A look does no I/O on
// the line.
inline constexpr guint look_ms = 500;

// The operation called name in the shared library that holds known (one of the
// board library's own operations), or null when that library has none.
LinkStateOperation find_operation(void (*known)(), std::string_view name);

// The bar, hidden, reading the state through operation; null, and nothing
// built, when operation is null. A later call replaces the earlier bar.
GtkWidget *create(LinkStateOperation operation);

// What a window does: the bar at the end of box, when the library that holds
// known has the operation called name.
void pack_end_of(GtkWidget *box, void (*known)(), std::string_view name);

// Open was pressed: a message that the board is back goes, and the bar starts
// looking at the state, on its timer and at every turn of the main loop.
void open_pressed();

// One look at the state now (what each tick of the bar's timer does).
void look();

// The bar's text, and whether it shows, for a test.
const char *text();
// Its icon and its close button, for a test: the icon's name, and the button
// (null until a bar is made).
const char *icon_name();
GtkWidget *dismiss_button();

} // namespace link_bar
