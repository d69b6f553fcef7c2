// Texts that come from a board (version texts) can hold any bytes: they are set
// as plain text, never markup, with invalid UTF-8 replaced.
#pragma once

#include <gtk/gtk.h>

#include "captions.h"

namespace gtk_helpers {

inline void set_board_text(GtkWidget *label, const char *text)
{
    gchar *valid = g_utf8_make_valid(text, -1);
    set_label_text(label, valid);
    g_free(valid);
}

} // namespace gtk_helpers
