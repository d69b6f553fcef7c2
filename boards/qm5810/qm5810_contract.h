// The QM5810 board's contract: the C operations libQM5810 exports, what their
// results mean, the board's targets, and which board target each row of the
// window and each output of qm5810ctl stands for. The library, the window, the
// tool, the emulator and the Python package read it from here.
#pragma once

#include <stdint.h>

#include "qm_link_state.h"

// Whatever else a unit hides, these are the library's exports.
#pragma GCC visibility push(default)
#ifdef __cplusplus
extern "C" {
#endif

char *search_USB_Device(void);

int MC_API_INITPORT_5810(const char *path);
int MC_API_CLOSEPORT_5810(void);

int MC_FIRMWARE_VERSION(char *buf);
int MC_API_VERSION(char *buf);

int MC_API_USB_MULTI_READ(void);
int MC_API_USB_SINGLE_WRITE(uint8_t port, int level);

int MC_API_VCC12_MULTI_READ(void);
int MC_API_VCC12_SINGLE_WRITE(int output, int level);
int MC_API_VCC12_SET_DEFAULT(uint8_t index, uint8_t level);

int MC_API_VCC24_MULTI_READ(void);
int MC_API_VCC24_SINGLE_WRITE(int output, int level);
int MC_API_VCC24_SET_DEFAULT(uint8_t index, uint8_t level);

int MC_API_EXT_GPIO_MULTI_READ(void);
int MC_API_EXT_GPIO_SINGLE_READ(int line);
int MC_API_EXT_GPIO_SINGLE_WRITE(int line, int level);

// Ours only: 0 filled in, -1 out is NULL. No I/O on the line.
int QM5810_LINK_STATE(qm_link_state *out);
// Ours only: the answer allowance in ms (0 to 5000, in place of QM5810_ANSWER_MS)
// from the next open on; 0, or -1 out of range (nothing changed). No I/O.
int QM5810_ANSWER_MS(int ms);
// Ours only: sends bank's status read (bank: 0 USB, 1 VCC12, 2 VCC24, 3 GPIO,
// as qm::qm5810::Bank) without waiting for its answer. Gives the ticket (1 or
// more) to take that answer with, or -1 when nothing went out: no port, no
// such bank, a board gone or fallen silent.
int64_t QM5810_POST_READ(int bank);
// Ours only: the answer of the read QM5810_POST_READ sent, taken out: the
// bank's status mask as its multi read gives it, or -1 when the read failed
// (no answer, a refusal) or the ticket holds nothing (never given, taken
// already, dropped when the port closed or was lost, or when too many
// answers were kept untaken). Not waiting (wait 0), -2 while the answer is
// still on its way; waiting, no longer than the read's own deadline. A read
// whose answer was lost or damaged is asked once more, under the same ticket,
// and that answer is what it gives (not waiting: -2 until it is in).
int QM5810_TAKE_READ(int64_t ticket, int wait);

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

namespace qm::qm5810 {

inline constexpr unsigned kBaud = 9600;
// What MC_API_INITPORT_5810 gives for a port it opened; anything else is not open.
inline constexpr int kPortOpened = 55;
// The longest device path search_USB_Device gives (the window keeps it in 30 bytes).
inline constexpr std::size_t kMaxDevicePath = 29;
// The buffer a version read fills, NUL included.
inline constexpr std::size_t kVersionBuffer = 50;
// What QM5810_TAKE_READ gives, not waiting, for an answer still on its way.
inline constexpr int kReadNotIn = -2;

namespace op {
inline constexpr std::string_view search_device = QM_OPERATION_NAME(search_USB_Device);
inline constexpr std::string_view init_port = QM_OPERATION_NAME(MC_API_INITPORT_5810);
inline constexpr std::string_view close_port = QM_OPERATION_NAME(MC_API_CLOSEPORT_5810);
inline constexpr std::string_view firmware_version = QM_OPERATION_NAME(MC_FIRMWARE_VERSION);
inline constexpr std::string_view api_version = QM_OPERATION_NAME(MC_API_VERSION);
inline constexpr std::string_view gpio_single_read = QM_OPERATION_NAME(MC_API_EXT_GPIO_SINGLE_READ);
inline constexpr std::string_view link_state = QM_OPERATION_NAME(QM5810_LINK_STATE);
inline constexpr std::string_view answer_ms = QM_OPERATION_NAME(QM5810_ANSWER_MS);
inline constexpr std::string_view post_read = QM_OPERATION_NAME(QM5810_POST_READ);
inline constexpr std::string_view take_read = QM_OPERATION_NAME(QM5810_TAKE_READ);
} // namespace op

// The board's banks of outputs; each has a status read and a single write.
enum class Bank { Usb, Vcc12, Vcc24, Gpio };

struct BankFacts {
    Bank bank;
    std::string_view name;
    // What its single write takes. Bit i of its status mask, and index i of its
    // stored defaults, is target first + i.
    TargetRange targets;
    std::string_view read_op;
    std::string_view write_op;
    std::string_view default_op; // empty: no stored default
};

inline constexpr std::array<BankFacts, 4> kBanks{{
    {Bank::Usb,
     "usb",
     {1, 8},
     QM_OPERATION_NAME(MC_API_USB_MULTI_READ),
     QM_OPERATION_NAME(MC_API_USB_SINGLE_WRITE),
     {}},
    {Bank::Vcc12,
     "vcc12",
     {1, 3},
     QM_OPERATION_NAME(MC_API_VCC12_MULTI_READ),
     QM_OPERATION_NAME(MC_API_VCC12_SINGLE_WRITE),
     QM_OPERATION_NAME(MC_API_VCC12_SET_DEFAULT)},
    {Bank::Vcc24,
     "vcc24",
     {1, 2},
     QM_OPERATION_NAME(MC_API_VCC24_MULTI_READ),
     QM_OPERATION_NAME(MC_API_VCC24_SINGLE_WRITE),
     QM_OPERATION_NAME(MC_API_VCC24_SET_DEFAULT)},
    {Bank::Gpio,
     "gpio",
     {0, 7},
     QM_OPERATION_NAME(MC_API_EXT_GPIO_MULTI_READ),
     QM_OPERATION_NAME(MC_API_EXT_GPIO_SINGLE_WRITE),
     {}},
}};

constexpr const BankFacts &bank_facts(Bank bank) { return kBanks[static_cast<std::size_t>(bank)]; }

// Where a target's level is in its bank's status mask, and its stored default's index.
constexpr int status_bit(Bank bank, int target) { return target - bank_facts(bank).targets.first; }

// One row of the window (a USB, VCC12 or VCC24 row, or a GPIO line button),
// which is one output of qm5810ctl.
struct Row {
    std::string_view name; // the tool's name for it
    Bank bank;
    int slot;   // its index in the window's arrays of the bank
    int number; // the number its caption shows
    int target; // what the single write takes
    constexpr int bit() const { return status_bit(bank, target); }
};

// The window has no row for USB port 1.
inline constexpr std::array<Row, 20> kRows{{
    {"usb1", Bank::Usb, 1, 1, 2},      {"usb2", Bank::Usb, 2, 2, 3},      {"usb3", Bank::Usb, 3, 3, 4},
    {"usb4", Bank::Usb, 4, 4, 5},      {"usb5", Bank::Usb, 5, 5, 6},      {"usb6", Bank::Usb, 6, 6, 7},
    {"usb7", Bank::Usb, 7, 7, 8},      {"vcc12-1", Bank::Vcc12, 0, 1, 1}, {"vcc12-2", Bank::Vcc12, 1, 2, 2},
    {"vcc12-3", Bank::Vcc12, 2, 3, 3}, {"vcc24-1", Bank::Vcc24, 0, 1, 1}, {"vcc24-2", Bank::Vcc24, 1, 2, 2},
    {"gpio0", Bank::Gpio, 0, 0, 0},    {"gpio1", Bank::Gpio, 1, 1, 1},    {"gpio2", Bank::Gpio, 2, 2, 2},
    {"gpio3", Bank::Gpio, 3, 3, 3},    {"gpio4", Bank::Gpio, 4, 4, 4},    {"gpio5", Bank::Gpio, 5, 5, 5},
    {"gpio6", Bank::Gpio, 6, 6, 6},    {"gpio7", Bank::Gpio, 7, 7, 7},
}};

constexpr int row_count(Bank bank)
{
    int count = 0;
    for (const Row &row : kRows)
        count += row.bank == bank ? 1 : 0;
    return count;
}

// The slots of a bank's rows, in table order: what the window builds.
template <Bank B>
inline constexpr auto kSlots = [] {
    std::array<int, row_count(B)> slots{};
    std::size_t k = 0;
    for (const Row &row : kRows)
        if (row.bank == B)
            slots[k++] = row.slot;
    return slots;
}();

// The row in a bank's slot; a slot without a row is a fault of the caller.
constexpr const Row &row_at(Bank bank, int slot)
{
    for (const Row &row : kRows)
        if (row.bank == bank && row.slot == slot)
            return row;
    std::abort(); // not a constant expression either: a compile-time use fails to compile
}

// The banks are listed in their order, every row's target is one its bank
// has, and no two rows of a bank share a target or a slot.
inline constexpr bool kRowsFit = [] {
    for (std::size_t i = 0; i < kBanks.size(); ++i)
        if (static_cast<std::size_t>(kBanks[i].bank) != i)
            return false;
    for (const Row &row : kRows) {
        if (!bank_facts(row.bank).targets.contains(row.target))
            return false;
        for (const Row &other : kRows)
            if (&other != &row && other.bank == row.bank && (other.target == row.target || other.slot == row.slot))
                return false;
    }
    return true;
}();
static_assert(kRowsFit);

} // namespace qm::qm5810

#endif
