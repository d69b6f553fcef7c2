// The main window built as qm5810_testap builds it, over the recording library,
// and the ways a technician finds and presses its widgets.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "gui_support.h"

namespace qm5810_test {

using gui_test::children;
using gui_test::frame_caption;
// Presses the window's button captioned caption.
void press(const std::string &caption);

class Window : public ::testing::Test {
protected:
    // Script the library first (board_double::set_*), then build.
    void build();
    // The library calls since the window was built.
    std::vector<std::string> calls() const;
    void forget_calls();
    std::vector<gui_test::SeenDialog> pressing(const std::string &caption, int dialog_ms = 0);

    std::size_t calls_at_build = 0;
};

} // namespace qm5810_test
