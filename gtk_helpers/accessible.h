// What a screen reader says of a control: its accessible name, a description
// that tells repeated captions apart, and the label that names it.
#pragma once

#include <gtk/gtk.h>

#include "signals.h"

namespace gtk_helpers {

// A null name or description leaves the one GTK gives (for a button, its caption).
inline void set_accessible(GtkWidget *widget, const char *name, const char *description = nullptr)
{
    AtkObject *accessible = gtk_widget_get_accessible(widget);
    if (name != nullptr)
        atk_object_set_name(accessible, name);
    if (description != nullptr)
        atk_object_set_description(accessible, description);
}

// label names target: labelled-by on target, label-for on label.
inline void set_labelled_by(GtkWidget *target, GtkWidget *label)
{
    atk_object_add_relationship(gtk_widget_get_accessible(target), ATK_RELATION_LABELLED_BY,
                                gtk_widget_get_accessible(label));
    atk_object_add_relationship(gtk_widget_get_accessible(label), ATK_RELATION_LABEL_FOR,
                                gtk_widget_get_accessible(target));
}

// A button's caption as shown and as a screen reader says it: a mnemonic's
// underscore ("_Open") is not part of it.
inline const char *shown_caption(GtkWidget *button)
{
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(button));
    if (GTK_IS_LABEL(child))
        return gtk_label_get_text(GTK_LABEL(child));
    const char *label = gtk_button_get_label(GTK_BUTTON(button));
    return label != nullptr ? label : "";
}

namespace accessible_detail {

// The combo's own button lies in an internal box of its own.
inline void find_toggle(GtkWidget *child, gpointer found)
{
    if (GTK_IS_TOGGLE_BUTTON(child))
        *static_cast<GtkWidget **>(found) = child;
    else if (GTK_IS_CONTAINER(child) && *static_cast<GtkWidget **>(found) == nullptr)
        gtk_container_forall(GTK_CONTAINER(child), find_toggle, found);
}

// A combo without an entry takes the focus on a button of its own, which GTK
// leaves nameless: a screen reader would say only "toggle button". It gets the
// combo's name and choice, "Device: /dev/ttyUSB0".
inline void name_focus_button(GtkComboBox *combo, gpointer)
{
    GtkWidget *button = nullptr;
    gtk_container_forall(GTK_CONTAINER(combo), find_toggle, &button);
    if (button == nullptr)
        return;
    const char *name = atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(combo)));
    gchar *choice =
        GTK_IS_COMBO_BOX_TEXT(combo) ? gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo)) : nullptr;
    gchar *spoken = g_strdup_printf("%s: %s", name != nullptr ? name : "", choice != nullptr ? choice : "");
    atk_object_set_name(gtk_widget_get_accessible(button), spoken);
    g_free(spoken);
    g_free(choice);
}

} // namespace accessible_detail

// Names a combo and the button it takes the focus on; the button's name follows
// the choice. Naming it again (a name that depends on another control) is fine.
inline void name_combo(GtkWidget *combo, const char *name)
{
    atk_object_set_name(gtk_widget_get_accessible(combo), name);
    if (g_object_get_data(G_OBJECT(combo), "qm-named-combo") == nullptr) {
        g_object_set_data(G_OBJECT(combo), "qm-named-combo", combo);
        signals::connect_changed(combo, accessible_detail::name_focus_button);
    }
    accessible_detail::name_focus_button(GTK_COMBO_BOX(combo), nullptr);
}

} // namespace gtk_helpers
