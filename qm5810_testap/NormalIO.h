// The "Normal I/O" tab: seven USB port rows (USB1..USB7 drive ports 2..8).
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <cstdint>

#include "QM5810_API.h"
#include "output_rows.h"
#include "qm5810_contract.h"
#include "usb_rows.h"

// The USB rows, their numbers, ports and status bits as the board's contract
// gives them.
struct UsbPortBoard {
    // A reference to the contract's slot list, so the check below looks at the same table. The row
    // argument of the functions here is such a slot, not a port number.
    static constexpr auto &built_rows = qm::qm5810::kSlots<qm::qm5810::Bank::Usb>;
    static constexpr int row_number(int row) { return usb_row(row).number; }
    static constexpr int status_bit(int row) { return usb_row(row).bit(); }
    // The row is turned into its port first: row 3 is USB3 and writes 1 to port 4.
    static void high(int row) { MC_API_USB_SINGLE_WRITE(port(row), 1); }
    static void low(int row) { MC_API_USB_SINGLE_WRITE(port(row), 0); }

private:
    // The one lookup behind number, status bit and port, so the three cannot disagree about a row.
    static constexpr const qm::qm5810::Row &usb_row(int row) { return qm::qm5810::row_at(qm::qm5810::Bank::Usb, row); }
    // Narrows the contract's target to the type the library takes; ports 2 to 8 fit.
    static constexpr uint8_t port(int row) { return static_cast<uint8_t>(usb_row(row).target); }
};
// Looks at the last slot only, so it covers every row as long as the contract lists the slots in
// rising order. With 7 as the last slot, usb_row_slots must be at least 8.
static_assert(qm::qm5810::kSlots<qm::qm5810::Bank::Usb>.back() < usb_row_slots);

using UsbPortRows = output_rows::UsbRows<UsbPortBoard>;
using UsbPortFamily = output_rows::RowFamily<UsbPortRows>;

// These five are references to the family's own tables, not copies. They are indexed by row, so
// USB1 is at [1], not [0].
inline constexpr auto &func_High = UsbPortFamily::high_handlers;
inline constexpr auto &func_Low = UsbPortFamily::low_handlers;
inline constexpr auto &_USBTimer_updatex = UsbPortFamily::ticks;
inline constexpr auto &toggled_cb = UsbPortFamily::blink_handlers;
inline constexpr auto &usb_cnt_clear = UsbPortFamily::clear_handlers;

// Each handler by its own name, with its row index in it: btn_USBHi3 is func_High[3].
inline constexpr auto &btn_USBHi1 = func_High[1];
inline constexpr auto &btn_USBHi2 = func_High[2];
inline constexpr auto &btn_USBHi3 = func_High[3];
inline constexpr auto &btn_USBHi4 = func_High[4];
inline constexpr auto &btn_USBHi5 = func_High[5];
inline constexpr auto &btn_USBHi6 = func_High[6];
inline constexpr auto &btn_USBHi7 = func_High[7];
inline constexpr auto &btn_USBLo1 = func_Low[1];
inline constexpr auto &btn_USBLo2 = func_Low[2];
inline constexpr auto &btn_USBLo3 = func_Low[3];
inline constexpr auto &btn_USBLo4 = func_Low[4];
inline constexpr auto &btn_USBLo5 = func_Low[5];
inline constexpr auto &btn_USBLo6 = func_Low[6];
inline constexpr auto &btn_USBLo7 = func_Low[7];
// The alias differs from its table's name here: _USBTimer_label_update3 is _USBTimer_updatex[3],
// the tick of row 3.
inline constexpr auto &_USBTimer_label_update1 = _USBTimer_updatex[1];
inline constexpr auto &_USBTimer_label_update2 = _USBTimer_updatex[2];
inline constexpr auto &_USBTimer_label_update3 = _USBTimer_updatex[3];
inline constexpr auto &_USBTimer_label_update4 = _USBTimer_updatex[4];
inline constexpr auto &_USBTimer_label_update5 = _USBTimer_updatex[5];
inline constexpr auto &_USBTimer_label_update6 = _USBTimer_updatex[6];
inline constexpr auto &_USBTimer_label_update7 = _USBTimer_updatex[7];
inline constexpr auto &toggled_cb1 = toggled_cb[1];
inline constexpr auto &toggled_cb2 = toggled_cb[2];
inline constexpr auto &toggled_cb3 = toggled_cb[3];
inline constexpr auto &toggled_cb4 = toggled_cb[4];
inline constexpr auto &toggled_cb5 = toggled_cb[5];
inline constexpr auto &toggled_cb6 = toggled_cb[6];
inline constexpr auto &toggled_cb7 = toggled_cb[7];
inline constexpr auto &usb_cnt_clear1 = usb_cnt_clear[1];
inline constexpr auto &usb_cnt_clear2 = usb_cnt_clear[2];
inline constexpr auto &usb_cnt_clear3 = usb_cnt_clear[3];
inline constexpr auto &usb_cnt_clear4 = usb_cnt_clear[4];
inline constexpr auto &usb_cnt_clear5 = usb_cnt_clear[5];
inline constexpr auto &usb_cnt_clear6 = usb_cnt_clear[6];
inline constexpr auto &usb_cnt_clear7 = usb_cnt_clear[7];

// Has to run before the two functions below, which show their state on the rows it builds.
GtkWidget *createNormalIOFrame();
// openfunc calls this once the port is open and the firmware version has been read; one read of
// the board serves all the rows.
void NormalIO_connect_refresh();
// Asks the board nothing, so closefunc can call it after closing the port.
void NormalIO_disconnect_reset();
