// Captions set only when they change. GTK 3 rebuilds a button's label child and
// lays a label out again at every set, the same text or not, and a periodic
// scan or poll sets the same words most of the time.
#pragma once

#include <gtk/gtk.h>

namespace gtk_helpers {

inline void set_label_text(GtkWidget *label, const char *text)
{
    if (g_strcmp0(gtk_label_get_text(GTK_LABEL(label)), text) != 0)
        gtk_label_set_text(GTK_LABEL(label), text);
}

inline void set_button_label(GtkWidget *button, const char *text)
{
    if (g_strcmp0(gtk_button_get_label(GTK_BUTTON(button)), text) != 0)
        gtk_button_set_label(GTK_BUTTON(button), text);
}

inline void set_entry_text(GtkWidget *entry, const char *text)
{
    if (g_strcmp0(gtk_entry_get_text(GTK_ENTRY(entry)), text) != 0)
        gtk_entry_set_text(GTK_ENTRY(entry), text);
}

} // namespace gtk_helpers
