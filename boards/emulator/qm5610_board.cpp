// The emulated QM5610 board.
#include "qm5610_board.h"

#include <cmath>
#include <numbers>

namespace qm::emu {

using proto::Command;
using proto::Refusal;

Qm5610Board::Qm5610Board(bool sensor_drift) : start_(std::chrono::steady_clock::now()), drift_(sensor_drift)
{
    firmware = "QM5610 FW 1.0.0 (emu)";
    api = "QM5610 API 1.0.0 (emu)";
}

// With drift, something near comes and goes: 28..228 over half a minute.
uint8_t Qm5610Board::sensor() const
{
    // A value held by control() wins over both drift and the steady reading.
    if (held_)
        return *held_;
    if (!drift_)
        return kSteadySensor;
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Starts at 128, peaks at 228 after 7.5 s and bottoms at 28 after 22.5 s, so the cast to
    // uint8_t never wraps.
    return static_cast<uint8_t>(std::lround(128.0 + 100.0 * std::sin(2.0 * std::numbers::pi * t / 30.0)));
}

// Keep in step with the cases in handle(), which refuses the others as UnknownCommand.
bool Qm5610Board::supports(Command command) const
{
    switch (command) {
    case Command::Hello:
    case Command::FirmwareVersion:
    case Command::ApiVersion:
    case Command::UsbChannelSet:
    case Command::NearSensor: return true;
    default: return false;
    }
}

Reply Qm5610Board::handle(Command command, const proto::Bytes &args, std::string &log_entry)
{
    switch (command) {
    case Command::Hello: log_entry = qm5610::op::init_port; return answer(command, {proto::kBoardIdQM5610});
    case Command::FirmwareVersion: log_entry = qm5610::op::firmware_version; return text(command, firmware);
    case Command::ApiVersion: log_entry = qm5610::op::api_version; return text(command, api);
    case Command::UsbChannelSet: {
        const unsigned channel = args[0];
        const bool on = args[1] != 0;
        // Must come before channel_index, whose result picks the table entry and the bit. A
        // refused channel is still logged, under a name built from its number.
        if (!qm5610::kChannels.contains(static_cast<int>(channel))) {
            log_entry = "USB_CH" + std::to_string(channel) + (on ? "_ON" : "_OFF");
            return refuse(command, Refusal::BadArgument);
        }
        const std::size_t index = qm5610::channel_index(static_cast<int>(channel));
        log_entry = on ? qm5610::op::channel_on[index] : qm5610::op::channel_off[index];
        // Bits go by index, not channel number: turning index 2 on makes 0b001 into 0b101, and off
        // clears that bit alone.
        channels_ = on ? channels_ | (1u << index) : channels_ & ~(1u << index);
        return answer(command);
    }
    case Command::NearSensor: log_entry = qm5610::op::near_sensor; return answer(command, {sensor()});
    default: return refuse(command, Refusal::UnknownCommand);
    }
}

// True means the word was recognised, even if its value was bad; error then holds the usage. Needs
// at least one word.
bool Qm5610Board::control(const std::vector<std::string> &words, std::string &error)
{
    if (words[0] != "sensor")
        return false;
    if (words.size() == 2 && words[1] == "auto") {
        // sensor() goes back to drift or the steady value.
        held_.reset();
        return true;
    }
    // At most three digits reach std::stoi, so it cannot throw; 256 to 999 fail the range test.
    if (words.size() != 2 || words[1].empty() || words[1].size() > 3 ||
        words[1].find_first_not_of("0123456789") != std::string::npos || std::stoi(words[1]) > 255) {
        error = "usage: sensor 0..255|auto";
        return true;
    }
    held_ = static_cast<uint8_t>(std::stoi(words[1]));
    return true;
}

std::string Qm5610Board::state() const
{
    // The sensor is read afresh here, so under drift successive calls may differ.
    return "usb=" + bits(channels_, qm5610::kChannels.count()) + " sensor=" + std::to_string(sensor());
}

} // namespace qm::emu
