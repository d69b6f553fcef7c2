// The QM5610 board's USB channels as the window names them, with the
// library's on and off operation of each.
#pragma once

#include <array>
#include <string_view>

#include "QM5610_API.h"
#include "line_budget.h"

namespace qm5610ctl {

struct Output {
    std::string_view name;
    std::string_view group;
    bool in_all;
    const char *on_op;
    int (*on)();
    const char *off_op;
    int (*off)();
};

inline constexpr std::array<Output, 8> kOutputs{{
    {"usb1", "usb", true, "USB_CH1_ON", USB_CH1_ON, "USB_CH1_OFF", USB_CH1_OFF},
    {"usb2", "usb", true, "USB_CH2_ON", USB_CH2_ON, "USB_CH2_OFF", USB_CH2_OFF},
    {"usb3", "usb", true, "USB_CH3_ON", USB_CH3_ON, "USB_CH3_OFF", USB_CH3_OFF},
    {"usb4", "usb", true, "USB_CH4_ON", USB_CH4_ON, "USB_CH4_OFF", USB_CH4_OFF},
    {"usb5", "usb", true, "USB_CH5_ON", USB_CH5_ON, "USB_CH5_OFF", USB_CH5_OFF},
    {"usb6", "usb", true, "USB_CH6_ON", USB_CH6_ON, "USB_CH6_OFF", USB_CH6_OFF},
    {"usb7", "usb", true, "USB_CH7_ON", USB_CH7_ON, "USB_CH7_OFF", USB_CH7_OFF},
    {"usb8", "usb", true, "USB_CH8_ON", USB_CH8_ON, "USB_CH8_OFF", USB_CH8_OFF},
}};

inline constexpr std::string_view kKnownNames = "usb1..usb8; groups usb, all";

// libQM5610 at 115200 baud, its frames as docs/protocol.md gives them: a switch
// is a 9-byte request and a 7-byte answer, the sensor read a 7-byte request and
// an 8-byte answer; 25 ms is the turnaround the library allows the board.
inline constexpr ctl::LineBudget kLine{115200, 9 + 7, 7 + 8, 25.0};

} // namespace qm5610ctl
