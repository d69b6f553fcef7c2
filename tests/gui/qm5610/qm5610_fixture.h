// The window built once per test process, and small readers of its widget tree.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "QM5610GUI.h"
#include "gui_support.h"
#include "recorder.h"

using gui_test::children;
using gui_test::frame_caption;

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
