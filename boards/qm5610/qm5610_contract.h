// The QM5610 board's contract: the C operations libQM5610 exports, what their
// results mean, and which board channel each row of the window and each output
// of qm5610ctl stands for. The library, the window, the tool, the emulator and
// the Python package read it from here.
#pragma once

#include <stdint.h>

#include "qm_link_state.h"

// Whatever else a unit hides, these are the library's exports.
#pragma GCC visibility push(default)
#ifdef __cplusplus
extern "C" {
#endif

int MC_API_INITPORT(const char *path);

int UART_FW_Version(char *buf);
int UART_API_Version(char *buf);

int USB_CH1_ON(void);
int USB_CH2_ON(void);
int USB_CH3_ON(void);
int USB_CH4_ON(void);
int USB_CH5_ON(void);
int USB_CH6_ON(void);
int USB_CH7_ON(void);
int USB_CH8_ON(void);

int USB_CH1_OFF(void);
int USB_CH2_OFF(void);
int USB_CH3_OFF(void);
int USB_CH4_OFF(void);
int USB_CH5_OFF(void);
int USB_CH6_OFF(void);
int USB_CH7_OFF(void);
int USB_CH8_OFF(void);

uint8_t Check_Near_Sensor(void);

// Ours only: 0 filled in, -1 out is NULL. No I/O on the line.
int QM5610_LINK_STATE(qm_link_state *out);
// Ours only: the answer allowance in ms (0 to 5000, in place of QM5610_ANSWER_MS)
// from the next open on; 0, or -1 out of range (nothing changed). No I/O.
int QM5610_ANSWER_MS(int ms);

#ifdef __cplusplus
}
#endif
#pragma GCC visibility pop

#ifdef __cplusplus
#include <array>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "contract_types.h"

namespace qm::qm5610 {

inline constexpr unsigned kBaud = 115200;
// MC_API_INITPORT gives 1 or more for a port it opened and found the board on.
constexpr bool port_opened(int result) { return result >= 1; }
// The buffer a version read fills, NUL included.
inline constexpr std::size_t kVersionBuffer = 50;

// The channels the board switches; each has an on and an off operation.
inline constexpr TargetRange kChannels{1, 8};

// The fixed ports the utility's window offers. QM5610_DEVICE stands in for
// these, and for no other path: a caller that names a device means it.
inline constexpr std::array<std::string_view, 5> kOfferedPorts{"/dev/tty0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                                               "/dev/ttyS3"};
constexpr bool offered_port(std::string_view path)
{
    for (std::string_view port : kOfferedPorts)
        if (port == path)
            return true;
    return false;
}

namespace op {
inline constexpr std::string_view init_port = QM_OPERATION_NAME(MC_API_INITPORT);
inline constexpr std::string_view firmware_version = QM_OPERATION_NAME(UART_FW_Version);
inline constexpr std::string_view api_version = QM_OPERATION_NAME(UART_API_Version);
inline constexpr std::string_view near_sensor = QM_OPERATION_NAME(Check_Near_Sensor);
inline constexpr std::string_view link_state = QM_OPERATION_NAME(QM5610_LINK_STATE);
inline constexpr std::string_view answer_ms = QM_OPERATION_NAME(QM5610_ANSWER_MS);
// Entry i belongs to channel kChannels.first + i.
inline constexpr std::array<std::string_view, kChannels.count()> channel_on{
    QM_OPERATION_NAME(USB_CH1_ON), QM_OPERATION_NAME(USB_CH2_ON), QM_OPERATION_NAME(USB_CH3_ON),
    QM_OPERATION_NAME(USB_CH4_ON), QM_OPERATION_NAME(USB_CH5_ON), QM_OPERATION_NAME(USB_CH6_ON),
    QM_OPERATION_NAME(USB_CH7_ON), QM_OPERATION_NAME(USB_CH8_ON)};
inline constexpr std::array<std::string_view, kChannels.count()> channel_off{
    QM_OPERATION_NAME(USB_CH1_OFF), QM_OPERATION_NAME(USB_CH2_OFF), QM_OPERATION_NAME(USB_CH3_OFF),
    QM_OPERATION_NAME(USB_CH4_OFF), QM_OPERATION_NAME(USB_CH5_OFF), QM_OPERATION_NAME(USB_CH6_OFF),
    QM_OPERATION_NAME(USB_CH7_OFF), QM_OPERATION_NAME(USB_CH8_OFF)};
} // namespace op

// One USB row of the window, which is one output of qm5610ctl.
struct Row {
    std::string_view name; // the tool's name for it
    int slot;              // its index in the window's arrays
    int number;            // the number its caption shows
    int channel;           // the channel its operations switch
};

inline constexpr std::array<Row, 8> kRows{{
    {"usb1", 0, 1, 1},
    {"usb2", 1, 2, 2},
    {"usb3", 2, 3, 3},
    {"usb4", 3, 4, 4},
    {"usb5", 4, 5, 5},
    {"usb6", 5, 6, 6},
    {"usb7", 6, 7, 7},
    {"usb8", 7, 8, 8},
}};

// The slots of the rows, in table order: what the window builds.
inline constexpr auto kSlots = [] {
    std::array<int, kRows.size()> slots{};
    for (std::size_t k = 0; k < kRows.size(); ++k)
        slots[k] = kRows[k].slot;
    return slots;
}();

// The row in a slot; a slot without a row is a fault of the caller.
constexpr const Row &row_at(int slot)
{
    for (const Row &row : kRows)
        if (row.slot == slot)
            return row;
    std::abort(); // not a constant expression either: a compile-time use fails to compile
}

// A row's channel, as the index of its operations in op::channel_on / channel_off.
constexpr std::size_t channel_index(int channel) { return static_cast<std::size_t>(channel - kChannels.first); }

// Every row's channel is one the board has, and no two rows share one.
inline constexpr bool kRowsFit = [] {
    for (const Row &row : kRows) {
        if (!kChannels.contains(row.channel))
            return false;
        for (const Row &other : kRows)
            if (&other != &row && (other.channel == row.channel || other.slot == row.slot))
                return false;
    }
    return true;
}();
static_assert(kRowsFit);

} // namespace qm::qm5610

#endif
