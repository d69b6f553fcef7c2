// The emulated QM5810 board: USB ports, 12 V and 24 V outputs with stored
// default levels, and eight GPIO lines.
#pragma once

#include <string>

#include "board_model.h"
#include "qm5810_contract.h"

namespace qm::emu {

class Qm5810Board : public BoardModel {
public:
    // state_file: where the default levels live across runs; "" keeps them in memory.
    explicit Qm5810Board(std::string state_file);

    const char *program() const override { return "qm5810-emulator"; }
    unsigned baud() const override { return qm5810::kBaud; }
    bool supports(proto::Command command) const override;
    Reply handle(proto::Command command, const proto::Bytes &args, std::string &log_entry) override;
    bool control(const std::vector<std::string> &words, std::string &error) override;
    std::string state() const override;
    const char *control_help() const override { return "gpio LINE 0|1"; }

    // Loads the stored defaults and sets the 12 V and 24 V outputs from them.
    void power_up();

    static std::string default_state_file();

private:
    bool store_defaults() const;

    std::string state_file_;
    // Status masks, as qm5810::status_bit places each target.
    unsigned usb_ = 0;
    unsigned vcc12_ = 0;
    unsigned vcc24_ = 0;
    unsigned default12_ = 0;
    unsigned default24_ = 0;
    unsigned gpio_ = 0;
};

} // namespace qm::emu
