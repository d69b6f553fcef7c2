// The window built once per test process, and small readers of its widget tree.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "QM5610GUI.h"
#include "recorder.h"

inline std::vector<GtkWidget *> children(GtkWidget *container)
{
    std::vector<GtkWidget *> found;
    GList *list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList *l = list; l; l = l->next)
        found.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return found;
}

inline std::string frame_caption(GtkWidget *frame)
{
    const char *caption = gtk_frame_get_label(GTK_FRAME(frame));
    return caption ? caption : "";
}

class Qm5610Window : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!window) {
            build_main_window();
            gtk_widget_show_all(window);
        }
    }
    void SetUp() override { board_double::reset(); }
};
