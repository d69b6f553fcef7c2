// The QM5610 board's USB channels as the window names them, with the
// library's on and off operation of each.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "line_budget.h"
#include "names.h"
#include "qm5610_contract.h"

namespace qm5610ctl {

struct Output {
    std::string_view name;
    std::string_view group;
    bool in_all;
    std::string_view on_op;
    int (*on)();
    std::string_view off_op;
    int (*off)();
};

// Entry i belongs to channel qm5610::kChannels.first + i, as the contract's names do.
inline constexpr std::array<int (*)(), qm::qm5610::kChannels.count()> kChannelOn{
    USB_CH1_ON, USB_CH2_ON, USB_CH3_ON, USB_CH4_ON, USB_CH5_ON, USB_CH6_ON, USB_CH7_ON, USB_CH8_ON};
inline constexpr std::array<int (*)(), qm::qm5610::kChannels.count()> kChannelOff{
    USB_CH1_OFF, USB_CH2_OFF, USB_CH3_OFF, USB_CH4_OFF, USB_CH5_OFF, USB_CH6_OFF, USB_CH7_OFF, USB_CH8_OFF};

// One output per row of the window, in the contract's order.
inline constexpr auto kOutputs = [] {
    std::array<Output, qm::qm5610::kRows.size()> outputs{};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto &row = qm::qm5610::kRows[i];
        const std::size_t c = qm::qm5610::channel_index(row.channel);
        outputs[i] = {
            row.name,      "usb", true, qm::qm5610::op::channel_on[c], kChannelOn[c], qm::qm5610::op::channel_off[c],
            kChannelOff[c]};
    }
    return outputs;
}();

// The names an unknown one is told, from the outputs.
inline const std::string &known_names()
{
    static const std::string text = ctl::known_names(ctl::name_groups(std::span<const Output>(kOutputs)), {});
    return text;
}

// The board's line: a channel switch, and the sensor read as its status read.
inline constexpr ctl::LineBudget kLine =
    ctl::line_budget(qm::qm5610::kBaud, qm::proto::Command::UsbChannelSet, qm::proto::Command::NearSensor);

} // namespace qm5610ctl
