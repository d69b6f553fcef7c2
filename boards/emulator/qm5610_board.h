// The emulated QM5610 board: eight USB channels and a near sensor that reads
// kSteadySensor, or wanders over time with drift, unless held.
#pragma once

#include <chrono>
#include <optional>

#include "board_model.h"
#include "qm5610_contract.h"

namespace qm::emu {

// What the sensor reads while nothing moves it: inside the ranges the docs'
// examples check (10..200, 100..200, at least 150).
inline constexpr uint8_t kSteadySensor = 180;

class Qm5610Board : public BoardModel {
public:
    explicit Qm5610Board(bool sensor_drift = false);

    const char *program() const override { return "qm5610-emulator"; }
    unsigned baud() const override { return qm5610::kBaud; }
    bool supports(proto::Command command) const override;
    Reply handle(proto::Command command, const proto::Bytes &args, std::string &log_entry) override;
    bool control(const std::vector<std::string> &words, std::string &error) override;
    std::string state() const override;
    const char *control_help() const override { return "sensor 0..255|auto"; }

    uint8_t sensor() const;

private:
    std::chrono::steady_clock::time_point start_;
    unsigned channels_ = 0; // bit i: the channel of qm5610::channel_index i
    bool drift_;
    std::optional<uint8_t> held_;
};

} // namespace qm::emu
