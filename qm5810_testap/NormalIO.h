// The "Normal I/O" tab: seven USB port rows (USB1..USB7 drive ports 2..8).
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <cstdint>

#include "QM5810_API.h"
#include "output_rows.h"

inline constexpr int usb_port_slots = 8; // slot 0 (port 1) has no row

extern const char *USB_Hi_str;
extern const char *USB_Lo_str;
extern int USBTimer_interval_default;

extern GtkWidget *usbH[usb_port_slots];
extern GtkWidget *usbL[usb_port_slots];
extern GtkWidget *lab_usb[usb_port_slots];
extern GtkWidget *USB_cnt[usb_port_slots];
extern GtkWidget *USB_Cnt_Clr_Btn[usb_port_slots];
extern GtkWidget *USB_blink_checkBox[usb_port_slots];
extern GtkWidget *USB_blinkspeed[usb_port_slots];

extern int USB_blink_fg[usb_port_slots];
extern int USB_blink_cnt[usb_port_slots];
extern int USBTimer_continue_timer[usb_port_slots];

// Row i shows number i and drives USB port i + 1.
struct UsbPortRows {
    static constexpr int slots = usb_port_slots;
    static constexpr std::array built_rows = {1, 2, 3, 4, 5, 6, 7};
    static constexpr int row_number(int row) { return row; }

    static constexpr const char *creation_text = "USB%d:      ";
    static constexpr const char *status_text = "USB%d:%s";
    static constexpr const char *const &hi_word = USB_Hi_str;
    static constexpr const char *const &lo_word = USB_Lo_str;
    static constexpr auto &status_buf = usb_show_buf;

    static void high(int row) { MC_API_USB_SINGLE_WRITE(static_cast<uint8_t>(row + 1), 1); }
    static void low(int row) { MC_API_USB_SINGLE_WRITE(static_cast<uint8_t>(row + 1), 0); }
    static constexpr int &default_period = USBTimer_interval_default;

    static constexpr auto &high_button = usbH;
    static constexpr auto &low_button = usbL;
    static constexpr auto &status_label = lab_usb;
    static constexpr auto &counter = USB_cnt;
    static constexpr auto &clear_button = USB_Cnt_Clr_Btn;
    static constexpr auto &blink_box = USB_blink_checkBox;
    static constexpr auto &period_entry = USB_blinkspeed;

    static constexpr auto &blink_fg = USB_blink_fg;
    static constexpr auto &blink_cnt = USB_blink_cnt;
    static constexpr auto &continue_timer = USBTimer_continue_timer;
};

using UsbPortFamily = output_rows::RowFamily<UsbPortRows>;

inline constexpr auto &func_High = UsbPortFamily::high_handlers;
inline constexpr auto &func_Low = UsbPortFamily::low_handlers;
inline constexpr auto &_USBTimer_updatex = UsbPortFamily::ticks;
inline constexpr auto &toggled_cb = UsbPortFamily::blink_handlers;
inline constexpr auto &usb_cnt_clear = UsbPortFamily::clear_handlers;

GtkWidget *createNormalIOFrame();
void NormalIO_connect_refresh();
void NormalIO_disconnect_reset();
