// Why a tick of qm5810_testap costs what it does: twelve rows whose label and
// counter change as a blinking row's do (one row every 23 ms), inside a
// GtkNotebook page as in the program, in one without tabs, or in a plain box.
// Prints the CPU share of one core, the window's paints per second and the
// pixels each covers.
//
//   notebook_repaint notebook|tabless|box SECONDS
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

constexpr int kRows = 12;
GtkWidget *g_label[kRows];
GtkWidget *g_counter[kRows];
long g_ticks = 0, g_draws = 0;
double g_pixels = 0;

// User plus system time of the whole process, all threads together; what the X server spends on
// painting is not in it.
double cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Counts one paint and its clip area, unless the clip is empty. Returning FALSE lets GTK go on to
// draw the window's children.
gboolean on_draw(GtkWidget *, cairo_t *cr, gpointer) {
  GdkRectangle clip{};
  if (gdk_cairo_get_clip_rectangle(cr, &clip)) {
    ++g_draws;
    g_pixels += static_cast<double>(clip.width) * clip.height;
  }
  return FALSE;
}

// One shared counter picks both row and text, so each call touches a single row. Tick 30 is row 30
// % 12 = 6 in round 30 / 12 = 2: it shows "USB7:HI  " and the count 3.
gboolean tick(gpointer) {
  const int row = static_cast<int>(g_ticks % kRows);
  char text[30];
  g_snprintf(text, sizeof text, "USB%d:%s", row + 1, (g_ticks / kRows) % 2 ? "LO" : "HI  ");
  gtk_label_set_text(GTK_LABEL(g_label[row]), text);
  g_snprintf(text, sizeof text, "%ld", g_ticks / kRows + 1);
  gtk_entry_set_text(GTK_ENTRY(g_counter[row]), text);
  ++g_ticks;
  return G_SOURCE_CONTINUE;
}

double g_cpu_start = 0;
gint64 g_wall_start = 0;

// Paints made before this moment are dropped by the zeroing, and the ticks start only here.
gboolean begin(gpointer) {
  g_cpu_start = cpu_seconds();
  g_wall_start = g_get_monotonic_time();
  g_draws = 0;
  g_pixels = 0;
  // 300 / 13 gives 23 ms in whole numbers, so a given row changes again after 12 * 23 = 276 ms.
  g_timeout_add(300 / (kRows + 1), tick, nullptr);
  return G_SOURCE_REMOVE;
}

gboolean end(gpointer) {
  // Dividing by the time that really passed, not the seconds asked for, keeps a late timer from
  // skewing the rates.
  const double wall = static_cast<double>(g_get_monotonic_time() - g_wall_start) / 1e6;
  std::printf("%.4f %.1f %.0f\n", (cpu_seconds() - g_cpu_start) / wall, static_cast<double>(g_draws) / wall,
              g_draws ? g_pixels / static_cast<double>(g_draws) : 0.0);
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  const char *mode = argc > 1 ? argv[1] : "notebook";
  // Any mode other than "box" builds the notebook, and only "tabless" hides its tabs.
  const bool notebook = std::strcmp(mode, "box") != 0;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 700, 500);
  GtkWidget *rows = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
  for (int i = 0; i < kRows; ++i) {
    GtkWidget *row = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_box_pack_start(GTK_BOX(row), gtk_button_new_with_label("High"), FALSE, FALSE, 0);
    g_label[i] = gtk_label_new("USB1:      ");
    gtk_box_pack_start(GTK_BOX(row), g_label[i], TRUE, TRUE, 0);
    g_counter[i] = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(row), g_counter[i], FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(rows), row, FALSE, FALSE, 0);
  }
  if (notebook) {
    GtkWidget *book = gtk_notebook_new();
    gtk_notebook_append_page(GTK_NOTEBOOK(book), rows, gtk_label_new("Normal I/O"));
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(book), std::strcmp(mode, "tabless") != 0);
    gtk_container_add(GTK_CONTAINER(window), book);
  } else {
    gtk_container_add(GTK_CONTAINER(window), rows);
  }
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), nullptr);
  gtk_widget_show_all(window);
  g_timeout_add(500, begin, nullptr);
  // Both timers count from here, so they lie the asked seconds apart. Closing the window sooner
  // prints nothing.
  g_timeout_add(500 + static_cast<guint>(seconds) * 1000, end, nullptr);
  gtk_main();
  return 0;
}
