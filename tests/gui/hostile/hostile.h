// What the hostile-input tests of both programs share: the plain-text checks on
// what a widget shows.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace hostile {

// A label's text exactly as given, shown as plain, valid UTF-8.
inline void shows_plainly(GtkWidget *label, const std::string &expected)
{
    const std::string shown = gtk_label_get_text(GTK_LABEL(label));
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(g_utf8_validate(shown.c_str(), -1, nullptr)) << shown;
    EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(label)));
}

inline const std::string replacement = "\xef\xbf\xbd"; // U+FFFD

} // namespace hostile
