// The USB channel rows' globals and the panel that holds them and the sensor label.
#include "UsbChannelRows.h"

const char *USB_Hi_str = "HI  ";
const char *USB_Lo_str = "LO";
int USBTimer_interval_default = 1000;

GtkWidget *usbH[usb_channel_slots];
GtkWidget *usbL[usb_channel_slots];
GtkWidget *lab_usb[usb_channel_slots];
GtkWidget *USB_cnt[usb_channel_slots];
GtkWidget *USB_Cnt_Clr_Btn[usb_channel_slots];
GtkWidget *USB_blink_checkBox[usb_channel_slots];
GtkWidget *USB_blinkspeed[usb_channel_slots];

int USB_blink_fg[usb_channel_slots];
int USB_blink_cnt[usb_channel_slots];
int USBTimer_continue_timer[usb_channel_slots];

GtkWidget *SensorLabel;

GtkWidget *createNormalIOFrame()
{
    GtkWidget *panel = gtk_frame_new("");
    GtkWidget *panel_box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(panel_box), GTK_BUTTONBOX_START);
    gtk_container_add(GTK_CONTAINER(panel), panel_box);

    GtkWidget *usb_frame = gtk_frame_new("USB");
    GtkWidget *usb_box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    gtk_container_add(GTK_CONTAINER(usb_frame), usb_box);
    gtk_box_pack_start(GTK_BOX(panel_box), usb_frame, FALSE, FALSE, 0);

    UsbChannelFamily::build_rows(usb_box);

    SensorLabel = gtk_label_new("Sensor:");
    gtk_box_pack_start(GTK_BOX(usb_box), SensorLabel, TRUE, TRUE, 0);
    return panel;
}
