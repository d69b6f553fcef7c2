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

// Every test starts from start-up, as the program does: ctest runs each in a
// process of its own; a second test in one process is skipped, not misjudged.
class Qm5610Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int tests_in_process;
        if (++tests_in_process > 1)
            GTEST_SKIP() << "needs a process of its own: run it through ctest or with --gtest_filter";
        build_main_window();
        gtk_widget_show_all(window);
        board_double::reset();
    }
};
