// The USB channel panel: the eight rows and, below them, the sensor label.
#include "UsbChannelRows.h"

GtkWidget *SensorLabel;

GtkWidget *createNormalIOFrame()
{
    GtkWidget *usb_box;
    GtkWidget *panel = output_rows::create_usb_page(&usb_box);
    UsbChannelFamily::build_rows(usb_box);

    SensorLabel = gtk_label_new("Sensor:");
    gtk_box_pack_start(GTK_BOX(usb_box), SensorLabel, TRUE, TRUE, 0);
    return panel;
}
