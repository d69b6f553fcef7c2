// The "GPIO" tab: eight external GPIO line buttons, "SCAN" and "Auto Scan".
#pragma once

#include <gtk/gtk.h>

GtkWidget *createGPIOFrame();
void GPIO_connect_refresh();
void GPIO_disconnect_reset();
