// The "Vcc I/O" tab: the VCC12 and VCC24 output rows and the "Vcc Default set" frame.
#pragma once

#include <gtk/gtk.h>

GtkWidget *createVccIOFrame();
void VccIO_connect_refresh_12V();
void VccIO_connect_refresh_24V();
void VccIO_disconnect_reset_12V();
void VccIO_disconnect_reset_24V();
