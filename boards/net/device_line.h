// The line for a device name, picked by its scheme: a serial device for a
// path, a network line for tcp://, socket:// or rfc2217://. The link above
// holds this one line and does not know which it has.
#pragma once

#include <memory>

#include "line.h"

namespace qm::net {

class DeviceLine final : public serial::Line {
public:
    DeviceLine();
    ~DeviceLine() override;

    // A name with any scheme is never opened as a path: one we do not take is refused.
    bool open(const std::string &name, unsigned baud, std::string &why) override;
    bool reopen(const std::string &name, unsigned baud, serial::Clock::time_point deadline, std::string &why) override;
    void close() override { line_->close(); }
    bool is_open() const override { return line_->is_open(); }
    int fd() const override { return line_->fd(); }
    serial::Io write_all(std::span<const uint8_t> data, serial::Clock::time_point deadline) override
    {
        return line_->write_all(data, deadline);
    }
    serial::Io read_some(std::span<uint8_t> buffer, serial::Clock::time_point deadline, std::size_t &got) override
    {
        return line_->read_some(buffer, deadline, got);
    }
    serial::Io read_now(std::span<uint8_t> buffer, std::size_t &got) override { return line_->read_now(buffer, got); }
    serial::Io sleep_until(serial::Clock::time_point until) override { return line_->sleep_until(until); }
    void flush_input() override { line_->flush_input(); }
    std::string lost() const override { return line_->lost(); }
    std::chrono::milliseconds answer_allowance() const override { return line_->answer_allowance(); }

private:
    void pick(const std::string &name);

    std::unique_ptr<serial::Line> line_;
};

} // namespace qm::net
