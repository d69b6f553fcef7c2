// Keeps the re-layout after a text change inside one box: a row whose label or
// counter changes is re-allocated and repainted alone, not the whole window.
#pragma once

#include <gtk/gtk.h>

namespace gtk_helpers {

namespace contained_resize_detail {

struct Recorded {
    GtkRequisition minimum;
    GtkRequisition natural;
};

inline bool same(const GtkRequisition &a, const GtkRequisition &b)
{
    return a.width == b.width && a.height == b.height;
}

// Runs before the box lays itself out again. A box whose own preferred size is
// unchanged fits the space it has, so re-allocating it alone is enough; one
// whose size changed (a text wider than its slot) must be laid out by its
// parent again, as GTK would have done without the stop, so the window can
// still grow.
inline void on_check_resize(GtkContainer *box, gpointer)
{
    GtkWidget *widget = GTK_WIDGET(box);
    auto *recorded = static_cast<Recorded *>(g_object_get_data(G_OBJECT(box), "qm-recorded-size"));
    Recorded now{};
    gtk_widget_get_preferred_size(widget, &now.minimum, &now.natural);
    if (same(recorded->minimum, now.minimum) && same(recorded->natural, now.natural))
        return;
    if (GtkWidget *parent = gtk_widget_get_parent(widget))
        gtk_widget_queue_resize(parent);
}

inline void record(GtkWidget *box, GdkRectangle *, gpointer)
{
    auto *recorded = static_cast<Recorded *>(g_object_get_data(G_OBJECT(box), "qm-recorded-size"));
    gtk_widget_get_preferred_size(box, &recorded->minimum, &recorded->natural);
}

} // namespace contained_resize_detail

// A size change inside box stops at box (GTK_RESIZE_QUEUE) unless box's own
// preferred size changes. Without it every label change queues a resize up to
// the window, and the notebook, allocated again with unchanged sizes, repaints
// all of itself: some 474 000 pixels for each tick of a blinking row.
inline void contain_resizes(GtkWidget *box)
{
    // Deprecated since GTK 3.12 but still honoured by GTK 3, which gives no
    // other way to keep a child's new size from re-laying out the window.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_resize_mode(GTK_CONTAINER(box), GTK_RESIZE_QUEUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_set_data_full(G_OBJECT(box), "qm-recorded-size", g_new0(contained_resize_detail::Recorded, 1), g_free);
    using CheckResize = void (*)(GtkContainer *, gpointer);
    using Allocated = void (*)(GtkWidget *, GdkRectangle *, gpointer);
    g_signal_connect_data(box, "check-resize", G_CALLBACK(CheckResize{contained_resize_detail::on_check_resize}),
                          nullptr, nullptr, GConnectFlags(0));
    // The preferred size the box was last laid out with is the one to compare with.
    g_signal_connect_data(box, "size-allocate", G_CALLBACK(Allocated{contained_resize_detail::record}), nullptr,
                          nullptr, GConnectFlags(0));
}

} // namespace gtk_helpers
