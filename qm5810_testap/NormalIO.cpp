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

void NormalIO_connect_refresh() { UsbPortFamily::show_mask(MC_API_USB_MULTI_READ()); }

void NormalIO_disconnect_reset() { UsbPortFamily::show_reset(); }
