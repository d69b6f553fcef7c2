// Typed signal connection: each helper takes a handler of the signal's exact
// signature, so a wrong one fails to compile instead of misbehaving at run time.
#pragma once

#include <gtk/gtk.h>

namespace signals {

using ClickedHandler = void (*)(GtkButton *, gpointer);
using ToggledHandler = void (*)(GtkToggleButton *, gpointer);
using ChangedHandler = void (*)(GtkComboBox *, gpointer);
using TickHandler = gboolean (*)(gpointer);
using DeleteEventHandler = gboolean (*)(GtkWidget *, GdkEvent *, gpointer);
using NotifyHandler = void (*)(GObject *, GParamSpec *, gpointer);
using ResponseHandler = void (*)(GtkInfoBar *, gint, gpointer);
using DestroyHandler = void (*)(GtkWidget *, gpointer);

inline gulong connect_clicked(GtkWidget *button, ClickedHandler handler)
{
    return g_signal_connect_data(button, "clicked", G_CALLBACK(handler), nullptr, nullptr, GConnectFlags(0));
}

inline gulong connect_toggled(GtkWidget *toggle, ToggledHandler handler)
{
    return g_signal_connect_data(toggle, "toggled", G_CALLBACK(handler), nullptr, nullptr, GConnectFlags(0));
}

inline gulong connect_changed(GtkWidget *combo, ChangedHandler handler, gpointer user_data = nullptr)
{
    return g_signal_connect_data(combo, "changed", G_CALLBACK(handler), user_data, nullptr, GConnectFlags(0));
}

// A change of one property: notify_detail is "notify::label" for the label.
inline gulong connect_notify(GtkWidget *object, const char *notify_detail, NotifyHandler handler)
{
    return g_signal_connect_data(object, notify_detail, G_CALLBACK(handler), nullptr, nullptr, GConnectFlags(0));
}

inline gulong connect_response(GtkWidget *info_bar, ResponseHandler handler, gpointer user_data)
{
    return g_signal_connect_data(info_bar, "response", G_CALLBACK(handler), user_data, nullptr, GConnectFlags(0));
}

inline gulong connect_delete_event(GtkWidget *window, DeleteEventHandler handler)
{
    return g_signal_connect_data(window, "delete-event", G_CALLBACK(handler), nullptr, nullptr, GConnectFlags(0));
}

inline gulong connect_destroy(GtkWidget *widget, DestroyHandler handler)
{
    return g_signal_connect_data(widget, "destroy", G_CALLBACK(handler), nullptr, nullptr, GConnectFlags(0));
}

// The window's "destroy" ends the main loop.
inline gulong connect_destroy_quits(GtkWidget *window)
{
    return g_signal_connect_data(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr, nullptr, GConnectFlags(0));
}

} // namespace signals
