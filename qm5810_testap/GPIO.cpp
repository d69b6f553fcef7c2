// The "GPIO" tab (page still empty).
#include "GPIO.h"

GtkWidget *createGPIOFrame() { return gtk_frame_new(""); }
void GPIO_connect_refresh() {}
void GPIO_disconnect_reset() {}
