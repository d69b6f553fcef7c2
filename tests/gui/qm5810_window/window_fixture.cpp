// The main window fixture and widget look-ups for qm5810_testap's tests.
#include "window_fixture.h"

#include "QM5810LinuxGUI.h"
#include "recorder.h"

namespace qm5810_test {

void press(const std::string &caption) { gui_test::press(window, caption); }

// The mark is taken after building, so calls made during construction, such as the device search,
// stay out of calls().
void Window::build()
{
    build_main_window();
    calls_at_build = board_double::calls().size();
}

// Both iterators must come from this one local copy.
std::vector<std::string> Window::calls() const
{
    const std::vector<std::string> all = board_double::calls();
    return {all.begin() + static_cast<std::ptrdiff_t>(calls_at_build), all.end()};
}

// Only moves the mark; the recorder keeps its full history.
void Window::forget_calls() { calls_at_build = board_double::calls().size(); }

std::vector<gui_test::SeenDialog> Window::pressing(const std::string &caption, int dialog_ms)
{
    return gui_test::answering_dialogs([&] { press(caption); }, dialog_ms);
}

} // namespace qm5810_test
