// What GTK itself costs for what a program shows while everything blinks: a
// window with the same rows (and GPIO lines or sensor label) in plain boxes,
// every row changing its label and counter every 300 ms from its own slot of
// the period, the scan label every 300 ms (the GPIO lines keep their levels),
// the sensor label every second.
// Prints the share of one core it used over the measured time.
//
//   control_window qm5810|qm5610 SECONDS [ROWS]
//
// ROWS (default: the board's 12 or 8) is how many rows there are and blink.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace {

struct Row {
    GtkWidget *label;
    GtkWidget *counter;
    int number;
    int ticks;
};

std::vector<Row> g_rows;
GtkWidget *g_scan_label = nullptr;
GtkWidget *g_sensor_label = nullptr;
int g_scans = 0;
const char *g_family = "USB%d:%s";

double cpu_seconds()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

GtkWidget *row(GtkWidget *rows, int number)
{
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_button_new_with_label("High"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_button_new_with_label("Low"), FALSE, FALSE, 0);
    char text[30];
    g_snprintf(text, sizeof text, "USB%d:      ", number);
    GtkWidget *label = gtk_label_new(text);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    GtkWidget *counter = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(counter), "0");
    gtk_box_pack_start(GTK_BOX(box), counter, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_button_new_with_label("clear counter"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_check_button_new_with_label("Blink"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Blink speed(ms):"), TRUE, TRUE, 0);
    GtkWidget *period = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(period), "300");
    gtk_box_pack_start(GTK_BOX(box), period, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(rows), box, FALSE, FALSE, 0);
    g_rows.push_back({label, counter, number, 0});
    return box;
}

gboolean tick(gpointer data)
{
    Row &r = g_rows[GPOINTER_TO_SIZE(data)];
    r.ticks += 1;
    char text[30];
    g_snprintf(text, sizeof text, g_family, r.number, r.ticks % 2 ? "HI  " : "LO");
    gtk_label_set_text(GTK_LABEL(r.label), text);
    g_snprintf(text, sizeof text, "%d", r.ticks);
    gtk_entry_set_text(GTK_ENTRY(r.counter), text);
    return G_SOURCE_CONTINUE;
}

gboolean scan(gpointer)
{
    g_scans += 1;
    char text[30];
    g_snprintf(text, sizeof text, "scan time:%d", g_scans);
    gtk_label_set_text(GTK_LABEL(g_scan_label), text);
    return G_SOURCE_CONTINUE;
}

gboolean sense(gpointer)
{
    g_scans += 1;
    char text[40];
    g_snprintf(text, sizeof text, "Sensor:%d,  cnt:%d", g_scans % 256, g_scans);
    gtk_label_set_text(GTK_LABEL(g_sensor_label), text);
    return G_SOURCE_CONTINUE;
}

gboolean start_at(gpointer data)
{
    g_timeout_add(300, tick, data);
    return G_SOURCE_REMOVE;
}

double g_cpu_start = 0;
gint64 g_wall_start = 0;

gboolean begin(gpointer)
{
    g_cpu_start = cpu_seconds();
    g_wall_start = g_get_monotonic_time();
    const guint timers = static_cast<guint>(g_rows.size()) + 1;
    for (guint k = 0; k < g_rows.size(); ++k)
        g_timeout_add(k * 300 / timers, start_at, GSIZE_TO_POINTER(k));
    if (g_scan_label)
        g_timeout_add(300, scan, nullptr);
    if (g_sensor_label)
        g_timeout_add(1000, sense, nullptr);
    return G_SOURCE_REMOVE;
}

gboolean end(gpointer)
{
    const double wall = static_cast<double>(g_get_monotonic_time() - g_wall_start) / 1e6;
    std::printf("%.4f\n", (cpu_seconds() - g_cpu_start) / wall);
    std::fflush(stdout);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    const bool qm5810 = argc < 2 || std::strcmp(argv[1], "qm5610") != 0;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), qm5810 ? 700 : 500, qm5810 ? 500 : 400);
    GtkWidget *all = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), all);
    const int rows = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 64) : qm5810 ? 12 : 8;
    for (int i = 0; i < rows; ++i)
        row(all, i + 1);
    if (qm5810) {
        GtkWidget *lines = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        for (int i = 0; i < 8; ++i) {
            char caption[16];
            g_snprintf(caption, sizeof caption, "GPIO%d:", i);
            gtk_box_pack_start(GTK_BOX(lines), gtk_label_new(caption), TRUE, TRUE, 0);
            // The levels read at Open: the emulator's inputs stay still, so a
            // scan changes only its label, as in the program.
            gtk_box_pack_start(GTK_BOX(lines), gtk_button_new_with_label("LO"), FALSE, FALSE, 0);
        }
        g_scan_label = gtk_label_new("scan time:");
        gtk_box_pack_start(GTK_BOX(lines), g_scan_label, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(all), lines, FALSE, FALSE, 0);
    } else {
        g_sensor_label = gtk_label_new("Sensor:");
        gtk_box_pack_start(GTK_BOX(all), g_sensor_label, TRUE, TRUE, 0);
    }
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    // Measured from the same moment after start-up as the programs' runs.
    g_timeout_add(1000, begin, nullptr);
    g_timeout_add(1000 + static_cast<guint>(seconds) * 1000, end, nullptr);
    gtk_main();
    return 0;
}
