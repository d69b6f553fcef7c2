// The "Normal I/O" tab: the USB port row family, its page, connect refresh and
// disconnect reset.
#include "NormalIO.h"

const char *USB_Hi_str = "HI  ";
const char *USB_Lo_str = "LO";
int USBTimer_interval_default = 1000;

GtkWidget *usbH[usb_port_slots];
GtkWidget *usbL[usb_port_slots];
GtkWidget *lab_usb[usb_port_slots];
GtkWidget *USB_cnt[usb_port_slots];
GtkWidget *USB_Cnt_Clr_Btn[usb_port_slots];
GtkWidget *USB_blink_checkBox[usb_port_slots];
GtkWidget *USB_blinkspeed[usb_port_slots];

int USB_blink_fg[usb_port_slots];
int USB_blink_cnt[usb_port_slots];
int USBTimer_continue_timer[usb_port_slots];

GtkWidget *createNormalIOFrame()
{
    GtkWidget *page = gtk_frame_new("");
    GtkWidget *page_box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(page_box), GTK_BUTTONBOX_START);
    gtk_container_add(GTK_CONTAINER(page), page_box);

    GtkWidget *usb_frame = gtk_frame_new("USB");
    GtkWidget *usb_box = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
    gtk_container_add(GTK_CONTAINER(usb_frame), usb_box);
    gtk_box_pack_start(GTK_BOX(page_box), usb_frame, FALSE, FALSE, 0);

    UsbPortFamily::build_rows(usb_box);
    return page;
}

static void show_usb_word(int row, const char *word)
{
    g_snprintf(usb_show_buf, sizeof usb_show_buf, "USB%d:%s", row, word);
    gtk_label_set_text(GTK_LABEL(lab_usb[row]), usb_show_buf);
}

void NormalIO_connect_refresh()
{
    const int mask = MC_API_USB_MULTI_READ();
    for (int row : UsbPortRows::built_rows) {
        if (mask == -1)
            show_usb_word(row, "ERROR");
        else
            show_usb_word(row, ((mask >> row) & 1) ? "HI" : "LO");
    }
}

void NormalIO_disconnect_reset()
{
    for (int row : UsbPortRows::built_rows) {
        g_snprintf(usb_show_buf, sizeof usb_show_buf, "USB%d:", row);
        gtk_label_set_text(GTK_LABEL(lab_usb[row]), usb_show_buf);
    }
}
