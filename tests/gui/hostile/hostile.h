// What the hostile-input tests of both programs share: reading a message dialog
// as the technician sees it, and the plain-text checks on what a widget shows.
#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace hostile {

// A message dialog's texts as shown, and whether any of its labels took markup.
struct ShownDialog {
    std::vector<std::string> texts;
    bool markup = false;
};

// Runs action; each message dialog it shows is read and answered with OK.
inline std::vector<ShownDialog> dialogs_during(const std::function<void()> &action)
{
    static std::vector<ShownDialog> *seen;
    std::vector<ShownDialog> found;
    seen = &found;
    const guint source = g_timeout_add(10, [](gpointer) -> gboolean {
        GList *toplevels = gtk_window_list_toplevels();
        for (GList *l = toplevels; l; l = l->next) {
            if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data)))
                continue;
            ShownDialog shown;
            GList *labels = gtk_container_get_children(
                GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(l->data))));
            for (GList *k = labels; k; k = k->next) {
                if (!GTK_IS_LABEL(k->data) || !gtk_widget_get_visible(GTK_WIDGET(k->data)))
                    continue;
                shown.texts.emplace_back(gtk_label_get_text(GTK_LABEL(k->data)));
                shown.markup = shown.markup || gtk_label_get_use_markup(GTK_LABEL(k->data));
            }
            g_list_free(labels);
            seen->push_back(shown);
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
            break;
        }
        g_list_free(toplevels);
        return G_SOURCE_CONTINUE;
    }, nullptr);
    action();
    g_source_remove(source);
    return found;
}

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
