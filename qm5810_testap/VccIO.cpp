// The "Vcc I/O" tab (page still empty).
#include "VccIO.h"

GtkWidget *createVccIOFrame() { return gtk_frame_new(""); }
void VccIO_connect_refresh_12V() {}
void VccIO_connect_refresh_24V() {}
void VccIO_disconnect_reset_12V() {}
void VccIO_disconnect_reset_24V() {}
