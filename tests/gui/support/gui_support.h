// Helpers for in-process GUI tests: real widgets, the main loop run for real,
// and modal message dialogs answered the way a technician would.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace gui_test {

// Runs the main loop for ms milliseconds of real time.
void pump(int ms);

// Runs the main loop until done() holds or timeout_ms passes; gives done().
bool pump_until(const std::function<bool()> &done, int timeout_ms);

struct SeenDialog {
    GtkMessageType type;
    std::string primary;
    std::string secondary;
    bool modal;
    GtkWindow *parent;
};

// Runs action; every message dialog that shows while it runs (in gtk_dialog_run's
// nested loop) is recorded and answered with OK after wait_ms of its own loop.
std::vector<SeenDialog> answering_dialogs(const std::function<void()> &action, int wait_ms = 0);

std::string label_text(GtkWidget *label);
std::string frame_caption(GtkWidget *frame);
// A container's children, in packing order.
std::vector<GtkWidget *> children(GtkWidget *container);
std::string entry_text(GtkWidget *entry);
std::string button_text(GtkWidget *button);

} // namespace gui_test
