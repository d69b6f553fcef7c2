// The USB row family's globals and its page.
#include "usb_rows.h"

// Holds the USB rows' state, which RowFamily reaches through the references in UsbRows, and makes
// the empty page those rows are packed into.
const char *USB_Hi_str = "HI  ";
const char *USB_Lo_str = "LO";
// Also replaces a typed period under 300 ms: 250 becomes 1000, in the entry too.
int USBTimer_interval_default = 1000;

GtkWidget *usbH[usb_row_slots];
GtkWidget *usbL[usb_row_slots];
GtkWidget *lab_usb[usb_row_slots];
GtkWidget *USB_cnt[usb_row_slots];
GtkWidget *USB_Cnt_Clr_Btn[usb_row_slots];
GtkWidget *USB_blink_checkBox[usb_row_slots];
GtkWidget *USB_blinkspeed[usb_row_slots];

int USB_blink_fg[usb_row_slots];
int USB_blink_cnt[usb_row_slots];
// Tick returns this, so 0 ends the row's timer after one last level change.
int USBTimer_continue_timer[usb_row_slots];

namespace output_rows {

GtkWidget *create_usb_page(GtkWidget **usb_box)
{
    GtkWidget *page = gtk_frame_new("");
    GtkWidget *page_box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(page_box), GTK_BUTTONBOX_START);
    gtk_container_add(GTK_CONTAINER(page), page_box);

    GtkWidget *usb_frame = gtk_frame_new("USB");
    *usb_box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    // The frame now owns the box; the caller's pointer is only borrowed.
    gtk_container_add(GTK_CONTAINER(usb_frame), *usb_box);
    gtk_box_pack_start(GTK_BOX(page_box), usb_frame, FALSE, FALSE, 0);
    return page;
}

} // namespace output_rows
