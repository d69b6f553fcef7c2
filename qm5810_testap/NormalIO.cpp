// The "Normal I/O" tab: the USB port row family, its page, connect refresh and
// disconnect reset.
#include "NormalIO.h"

GtkWidget *createNormalIOFrame()
{
    GtkWidget *usb_box;
    GtkWidget *page = output_rows::create_usb_page(&usb_box);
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
