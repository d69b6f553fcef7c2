// The USB row family that both programs build: its names, texts, arrays and page
// are the same in each program. A program adds which slots it builds, the number
// each row shows and what High and Low do on its board.
#pragma once

#include <gtk/gtk.h>

#include "output_rows.h"

inline constexpr int usb_row_slots = 8;

extern const char *USB_Hi_str;
extern const char *USB_Lo_str;
extern int USBTimer_interval_default;

extern GtkWidget *usbH[usb_row_slots];
extern GtkWidget *usbL[usb_row_slots];
extern GtkWidget *lab_usb[usb_row_slots];
extern GtkWidget *USB_cnt[usb_row_slots];
extern GtkWidget *USB_Cnt_Clr_Btn[usb_row_slots];
extern GtkWidget *USB_blink_checkBox[usb_row_slots];
extern GtkWidget *USB_blinkspeed[usb_row_slots];

extern int USB_blink_fg[usb_row_slots];
extern int USB_blink_cnt[usb_row_slots];
extern int USBTimer_continue_timer[usb_row_slots];

namespace output_rows {

// Board provides built_rows, row_number(row), high(row) and low(row).
template <class Board>
struct UsbRows : Board {
    static constexpr int slots = usb_row_slots;

    static constexpr const char *creation_text = "USB%d:      ";
    static constexpr const char *status_text = "USB%d:%s";
    static constexpr const char *reset_text = "USB%d:";
    static constexpr const char *row_caption = "USB%d";
    static constexpr const char *const &hi_word = USB_Hi_str;
    static constexpr const char *const &lo_word = USB_Lo_str;
    static constexpr auto &status_buf = usb_show_buf;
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

// The page of the USB rows: a frame with the empty caption holding a vertical
// button box (layout start) with the "USB" frame in it. Gives the page, and in
// usb_box the "USB" frame's box, which the rows go into.
GtkWidget *create_usb_page(GtkWidget **usb_box);

} // namespace output_rows
