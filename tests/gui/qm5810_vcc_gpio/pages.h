// Fixture for the Vcc I/O and GPIO page tests: both pages built once into a
// shown window (the dialogs' parent), and lookups in their widget trees.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "gui_support.h"

namespace pages {

// Builds the window with the "Vcc I/O" and "GPIO" pages on first use.
void build();

using gui_test::children;
using gui_test::combo_entries;
// The frame captioned caption under root.
GtkWidget *frame(GtkWidget *root, const std::string &caption);

extern GtkWidget *vcc_page;
extern GtkWidget *gpio_page;

} // namespace pages

namespace pages {

// What a technician reads on each child of box, in packing order: a label's or
// button's text, an entry's content, a combo's shown entry.
std::vector<std::string> texts(GtkWidget *box);

} // namespace pages
