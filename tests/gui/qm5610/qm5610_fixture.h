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

// Every test starts from start-up, as the program does: the GUI test main runs
// each in a process of its own.
class Qm5610Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        build_main_window();
        gtk_widget_show_all(window);
        board_double::reset();
    }
};
