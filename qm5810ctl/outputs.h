// The QM5810 board's outputs as the window names them, and the library's
// operations for each bank of them. usbN is the window's row USBN, which
// drives the library's port N + 1 and shows bit N of the USB mask.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "QM5810_API.h"
#include "line_budget.h"

namespace qm5810ctl {

struct Bank {
    std::string_view name;
    const char *read_op;
    int (*read)();
    const char *write_op;
    int (*write)(int target, int level);
    const char *default_op; // nullptr: no stored default
    int (*set_default)(std::uint8_t index, std::uint8_t level);
};

inline constexpr Bank kUsb{
    "usb",
    "MC_API_USB_MULTI_READ",
    MC_API_USB_MULTI_READ,
    "MC_API_USB_SINGLE_WRITE",
    [](int port, int level) { return MC_API_USB_SINGLE_WRITE(static_cast<std::uint8_t>(port), level); },
    nullptr,
    nullptr};
inline constexpr Bank kVcc12{"vcc12",
                             "MC_API_VCC12_MULTI_READ",
                             MC_API_VCC12_MULTI_READ,
                             "MC_API_VCC12_SINGLE_WRITE",
                             MC_API_VCC12_SINGLE_WRITE,
                             "MC_API_VCC12_SET_DEFAULT",
                             MC_API_VCC12_SET_DEFAULT};
inline constexpr Bank kVcc24{"vcc24",
                             "MC_API_VCC24_MULTI_READ",
                             MC_API_VCC24_MULTI_READ,
                             "MC_API_VCC24_SINGLE_WRITE",
                             MC_API_VCC24_SINGLE_WRITE,
                             "MC_API_VCC24_SET_DEFAULT",
                             MC_API_VCC24_SET_DEFAULT};
inline constexpr Bank kGpio{"gpio",
                            "MC_API_EXT_GPIO_MULTI_READ",
                            MC_API_EXT_GPIO_MULTI_READ,
                            "MC_API_EXT_GPIO_SINGLE_WRITE",
                            MC_API_EXT_GPIO_SINGLE_WRITE,
                            nullptr,
                            nullptr};

// GPIO first: its lines are the inputs a watch is most often for.
inline constexpr std::array<const Bank *, 4> kBanks{&kGpio, &kUsb, &kVcc12, &kVcc24};

struct Output {
    std::string_view name;
    std::string_view group;
    bool in_all; // "all" is the twelve outputs; the GPIO lines may be inputs, so they are named apart
    const Bank *bank;
    int target; // what the single write takes: port, output number or line
    int bit;    // its bit in the bank's status mask
};

inline constexpr std::array<Output, 20> kOutputs{{
    {"usb1", "usb", true, &kUsb, 2, 1},        {"usb2", "usb", true, &kUsb, 3, 2},
    {"usb3", "usb", true, &kUsb, 4, 3},        {"usb4", "usb", true, &kUsb, 5, 4},
    {"usb5", "usb", true, &kUsb, 6, 5},        {"usb6", "usb", true, &kUsb, 7, 6},
    {"usb7", "usb", true, &kUsb, 8, 7},        {"vcc12-1", "vcc12", true, &kVcc12, 1, 0},
    {"vcc12-2", "vcc12", true, &kVcc12, 2, 1}, {"vcc12-3", "vcc12", true, &kVcc12, 3, 2},
    {"vcc24-1", "vcc24", true, &kVcc24, 1, 0}, {"vcc24-2", "vcc24", true, &kVcc24, 2, 1},
    {"gpio0", "gpio", false, &kGpio, 0, 0},    {"gpio1", "gpio", false, &kGpio, 1, 1},
    {"gpio2", "gpio", false, &kGpio, 2, 2},    {"gpio3", "gpio", false, &kGpio, 3, 3},
    {"gpio4", "gpio", false, &kGpio, 4, 4},    {"gpio5", "gpio", false, &kGpio, 5, 5},
    {"gpio6", "gpio", false, &kGpio, 6, 6},    {"gpio7", "gpio", false, &kGpio, 7, 7},
}};

inline constexpr std::string_view kKnownNames =
    "usb1..usb7, vcc12-1..vcc12-3, vcc24-1, vcc24-2, gpio0..gpio7; groups usb, vcc12, vcc24, gpio, "
    "all (the twelve outputs)";

// libQM5810 at 9600 baud, its frames as docs/protocol.md gives them: a switch
// is a 9-byte request and a 7-byte answer, a status read a 7-byte request and
// an 8-byte answer; 25 ms is the turnaround the library allows the board.
inline constexpr ctl::LineBudget kLine{9600, 9 + 7, 7 + 8, 25.0};

} // namespace qm5810ctl
