// The baseline for start-up time and memory: a bare GTK 3 window of the
// programs' size, built like them, with nothing in it. "--label" adds one
// label, which makes GTK load its fonts as every real window does.
#include <cstring>

#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 700, 500);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
        gtk_container_add(GTK_CONTAINER(window), gtk_label_new("label"));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
