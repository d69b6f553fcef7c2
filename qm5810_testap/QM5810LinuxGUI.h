// qm5810_testap's window and connection: the "Connect" group, the version
// labels, the notebook of tabs, and the connect and disconnect sequences.
#pragma once

#include <gtk/gtk.h>

#include "qm5810_contract.h"

extern GtkWidget *window;
extern GtkWidget *comboPort;
extern char port_str_ch[qm::qm5810::kMaxDevicePath + 1];
extern char *port_str;
extern int serial_fd_9600;
extern char firmware_buf[50];
extern char api_buf[50];
extern char ver_buf[70];
extern GtkWidget *firmware_ver;
extern GtkWidget *api_ver;

GtkWidget *createConnectButtonGroup();
GtkWidget *createVersionLabels();
GtkWidget *createTabPanel();
GtkWidget *createTabLabel(const char *text);
void openfunc(GtkButton *button, gpointer user_data);
void closefunc(GtkButton *button, gpointer user_data);
void on_changed(GtkComboBox *combo, gpointer user_data);

// Builds the whole window (everything main does before running the loop).
GtkWidget *build_main_window();
int qm5810_main(int argc, char *argv[]);
