// qm5610_utility's window and connection: the "Connect" group, the version
// labels, "Open" and the once-a-second sensor poll.
#pragma once

#include <gtk/gtk.h>

extern GtkWidget *window;
extern GtkWidget *comboPort;
extern const char *const path[5];
extern char port_str_ch[30];
extern char *port_str;
extern int serial_fd_115200;
extern char firmware_buf[50];
extern char api_buf[50];
extern char ver_buf[70];
extern GtkWidget *firmware_ver;
extern GtkWidget *api_ver;
extern const char *fmver_str;
extern const char *apiver_str;
extern int GPIO_update_speed;
extern int gpio_scan_cnt;
extern int GPIO_continue_timer;

GtkWidget *createConnectButtonGroup();
GtkWidget *createVersionLabels();
void on_changed(GtkComboBox *combo, gpointer user_data);
void openfunc(GtkButton *button, gpointer user_data);
gboolean GPIO_update(gpointer user_data);

// Builds the whole window (everything main does before showing it).
GtkWidget *build_main_window();
int qm5610_main(int argc, char *argv[]);
