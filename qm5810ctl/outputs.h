// The QM5810 board's outputs as the window names them, and the library's
// operations for each bank of them, all from the board's contract.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "line_budget.h"
#include "names.h"
#include "qm5810_contract.h"

namespace qm5810ctl {

struct Bank {
    std::string_view name;
    std::string_view read_op;
    int (*read)();
    std::string_view write_op;
    int (*write)(int target, int level);
    std::string_view default_op; // empty: no stored default
    int (*set_default)(std::uint8_t index, std::uint8_t level);
    qm::qm5810::Bank board_bank;
};

// A bank's names from the board's contract, beside the library's operations.
constexpr Bank bank(qm::qm5810::Bank which, int (*read)(), int (*write)(int, int),
                    int (*set_default)(std::uint8_t, std::uint8_t) = nullptr)
{
    const auto &facts = qm::qm5810::bank_facts(which);
    return {facts.name, facts.read_op, read, facts.write_op, write, facts.default_op, set_default, which};
}

inline constexpr Bank kUsb = bank(qm::qm5810::Bank::Usb, MC_API_USB_MULTI_READ, [](int port, int level) {
    return MC_API_USB_SINGLE_WRITE(static_cast<std::uint8_t>(port), level);
});
inline constexpr Bank kVcc12 =
    bank(qm::qm5810::Bank::Vcc12, MC_API_VCC12_MULTI_READ, MC_API_VCC12_SINGLE_WRITE, MC_API_VCC12_SET_DEFAULT);
inline constexpr Bank kVcc24 =
    bank(qm::qm5810::Bank::Vcc24, MC_API_VCC24_MULTI_READ, MC_API_VCC24_SINGLE_WRITE, MC_API_VCC24_SET_DEFAULT);
inline constexpr Bank kGpio = bank(qm::qm5810::Bank::Gpio, MC_API_EXT_GPIO_MULTI_READ, MC_API_EXT_GPIO_SINGLE_WRITE);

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

// One output per row of the window, in the contract's order.
inline constexpr auto kOutputs = [] {
    std::array<Output, qm::qm5810::kRows.size()> outputs{};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto &row = qm::qm5810::kRows[i];
        const Bank *of = nullptr;
        for (const Bank *b : kBanks)
            if (b->board_bank == row.bank)
                of = b;
        outputs[i] = {row.name, of->name, row.bank != qm::qm5810::Bank::Gpio, of, row.target, row.bit()};
    }
    return outputs;
}();

// What "all" takes, as the names' texts say it.
inline constexpr std::string_view kAllOutputs = "the twelve outputs";
static_assert(std::count_if(kOutputs.begin(), kOutputs.end(), [](const Output &o) { return o.in_all; }) == 12);

// The names an unknown one is told, from the outputs.
inline const std::string &known_names()
{
    static const std::string text = ctl::known_names(ctl::name_groups(std::span<const Output>(kOutputs)), kAllOutputs);
    return text;
}

// The board's line: every bank's switch and status read are the same size.
inline constexpr ctl::LineBudget kLine =
    ctl::line_budget(qm::qm5810::kBaud, qm::proto::Command::UsbWrite, qm::proto::Command::UsbRead);

} // namespace qm5810ctl
