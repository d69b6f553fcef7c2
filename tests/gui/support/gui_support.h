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

// A message dialog as it showed: its properties, and the texts of its visible
// labels as shown (primary, then secondary when there is one).
struct SeenDialog {
    GtkMessageType type;
    std::string primary;
    std::string secondary;
    bool modal;
    GtkWindow *parent;
    std::vector<std::string> texts;
    bool markup; // whether any of those labels took markup
};

// Runs action; every message dialog that shows while it runs (in gtk_dialog_run's
// nested loop) is recorded and answered with OK after wait_ms of its own loop.
std::vector<SeenDialog> answering_dialogs(const std::function<void()> &action, int wait_ms = 0);

std::string label_text(GtkWidget *label);
std::string frame_caption(GtkWidget *frame);
// A container's children, in packing order.
std::vector<GtkWidget *> children(GtkWidget *container);
// Every widget below root, depth first, in packing order.
std::vector<GtkWidget *> descendants(GtkWidget *root);
// The first button below root captioned caption; a failure if there is none.
GtkWidget *button(GtkWidget *root, const std::string &caption);
void press(GtkWidget *root, const std::string &caption);
// The entries a combo box offers, in order.
std::vector<std::string> combo_entries(GtkWidget *combo);
std::string entry_text(GtkWidget *entry);
std::string button_text(GtkWidget *button);

// How many times each widget's property notified while action ran.
std::vector<int> notifies(const std::vector<GtkWidget *> &widgets, const char *property,
                          const std::function<void()> &action);
// Per label, whether action made it lay its text out again (its Pango layout
// was dropped), which a set_text does even when the text stays the same.
std::vector<bool> laid_out_again(const std::vector<GtkWidget *> &labels, const std::function<void()> &action);

} // namespace gui_test
