// The USB channel panel: eight USB channel rows (USB1..USB8 drive channels
// 1..8, each through its own pair of library functions) and the sensor label.
#pragma once

#include <gtk/gtk.h>

#include <array>

#include "QM5610_API.h"
#include "output_rows.h"
#include "qm5610_contract.h"
#include "usb_rows.h"

// Ties the shared row templates to this board. UsbChannelBoard turns a row index into a channel
// and calls that channel's on or off function; UsbRows takes it as its board type, and RowFamily
// supplies the tables of handlers for those rows. The names further down are references into these
// tables, by table and then by single row. Row indexes and table indexes start at 0, while row and
// channel numbers start at 1.
inline constexpr int usb_channel_slots = usb_row_slots;

// Written by the sensor poll of the main unit.
extern GtkWidget *SensorLabel;

using ChannelSwitch = int (*)(void);

// The rows, their numbers and channels as the board's contract gives them.
struct UsbChannelBoard {
    static constexpr auto &built_rows = qm::qm5610::kSlots;
    // The number comes from the contract's row rather than from the index plus one, so a caption
    // follows the contract if its rows are ever reordered.
    static constexpr int row_number(int row) { return qm::qm5610::row_at(row).number; }

    // The position is the channel index: [0] is channel 1 and [7] is channel 8. An entry left out
    // would still compile, but would leave a null pointer at the end for high() to call.
    static constexpr std::array<ChannelSwitch, usb_row_slots> channel_on = {
        USB_CH1_ON, USB_CH2_ON, USB_CH3_ON, USB_CH4_ON, USB_CH5_ON, USB_CH6_ON, USB_CH7_ON, USB_CH8_ON};
    // Must keep the order of channel_on, since one channel() result indexes both tables; otherwise
    // a row would switch one channel on and another off.
    static constexpr std::array<ChannelSwitch, usb_row_slots> channel_off = {
        USB_CH1_OFF, USB_CH2_OFF, USB_CH3_OFF, USB_CH4_OFF, USB_CH5_OFF, USB_CH6_OFF, USB_CH7_OFF, USB_CH8_OFF};

    // The row must be one that the contract has, because the table is indexed without a bounds
    // check.
    static void high(int row) { channel_on[channel(row)](); }
    static void low(int row) { channel_off[channel(row)](); }

private:
    // Goes from row to channel number to table index. Row 2 is USB3 on channel 3, which has to
    // come out as index 2, where USB_CH3_ON and USB_CH3_OFF stand.
    static constexpr std::size_t channel(int row) { return qm::qm5610::channel_index(qm::qm5610::row_at(row).channel); }
};
// Stops the build if the contract's channel count and the length of the two tables part ways.
static_assert(qm::qm5610::kChannels.count() == usb_row_slots);

using UsbChannelRows = output_rows::UsbRows<UsbChannelBoard>;
using UsbChannelFamily = output_rows::RowFamily<UsbChannelRows>;

// References, not copies: func_High[0] and UsbChannelFamily::high_handlers[0] are the same
// element.
inline constexpr auto &func_High = UsbChannelFamily::high_handlers;
inline constexpr auto &func_Low = UsbChannelFamily::low_handlers;
inline constexpr auto &_USBTimer_updatex = UsbChannelFamily::ticks;
inline constexpr auto &toggled_cb = UsbChannelFamily::blink_handlers;
inline constexpr auto &usb_cnt_clear = UsbChannelFamily::clear_handlers;

// Every handler bears the row index; it drives channel index + 1.
inline constexpr auto &btn_USBHi0 = func_High[0];
inline constexpr auto &btn_USBHi1 = func_High[1];
inline constexpr auto &btn_USBHi2 = func_High[2];
inline constexpr auto &btn_USBHi3 = func_High[3];
inline constexpr auto &btn_USBHi4 = func_High[4];
inline constexpr auto &btn_USBHi5 = func_High[5];
inline constexpr auto &btn_USBHi6 = func_High[6];
inline constexpr auto &btn_USBHi7 = func_High[7];
inline constexpr auto &btn_USBLo0 = func_Low[0];
inline constexpr auto &btn_USBLo1 = func_Low[1];
inline constexpr auto &btn_USBLo2 = func_Low[2];
inline constexpr auto &btn_USBLo3 = func_Low[3];
inline constexpr auto &btn_USBLo4 = func_Low[4];
inline constexpr auto &btn_USBLo5 = func_Low[5];
inline constexpr auto &btn_USBLo6 = func_Low[6];
inline constexpr auto &btn_USBLo7 = func_Low[7];
inline constexpr auto &_USBTimer_label_update0 = _USBTimer_updatex[0];
inline constexpr auto &_USBTimer_label_update1 = _USBTimer_updatex[1];
inline constexpr auto &_USBTimer_label_update2 = _USBTimer_updatex[2];
inline constexpr auto &_USBTimer_label_update3 = _USBTimer_updatex[3];
inline constexpr auto &_USBTimer_label_update4 = _USBTimer_updatex[4];
inline constexpr auto &_USBTimer_label_update5 = _USBTimer_updatex[5];
inline constexpr auto &_USBTimer_label_update6 = _USBTimer_updatex[6];
inline constexpr auto &_USBTimer_label_update7 = _USBTimer_updatex[7];
inline constexpr auto &toggled_cb0 = toggled_cb[0];
inline constexpr auto &toggled_cb1 = toggled_cb[1];
inline constexpr auto &toggled_cb2 = toggled_cb[2];
inline constexpr auto &toggled_cb3 = toggled_cb[3];
inline constexpr auto &toggled_cb4 = toggled_cb[4];
inline constexpr auto &toggled_cb5 = toggled_cb[5];
inline constexpr auto &toggled_cb6 = toggled_cb[6];
inline constexpr auto &toggled_cb7 = toggled_cb[7];
inline constexpr auto &usb_cnt_clear0 = usb_cnt_clear[0];
inline constexpr auto &usb_cnt_clear1 = usb_cnt_clear[1];
inline constexpr auto &usb_cnt_clear2 = usb_cnt_clear[2];
inline constexpr auto &usb_cnt_clear3 = usb_cnt_clear[3];
inline constexpr auto &usb_cnt_clear4 = usb_cnt_clear[4];
inline constexpr auto &usb_cnt_clear5 = usb_cnt_clear[5];
inline constexpr auto &usb_cnt_clear6 = usb_cnt_clear[6];
inline constexpr auto &usb_cnt_clear7 = usb_cnt_clear[7];

// The panel: a frame holding the "USB" frame with the eight rows and, below
// them, SensorLabel reading "Sensor:".
GtkWidget *createNormalIOFrame();
