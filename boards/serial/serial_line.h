// A serial device opened as a raw 8N1 line for exclusive use, with reads and
// writes bounded by a monotonic deadline and an unplugged device told apart.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "line.h"

namespace qm::serial {

// A byte on the line is ten bits: start, eight data, stop.
inline constexpr unsigned kBitsPerByte = 10;

// How long bytes take on the line at a rate.
constexpr double wire_ms(std::size_t bytes, unsigned baud)
{
    return static_cast<double>(bytes * kBitsPerByte) * 1000.0 / baud;
}
// The same, rounded up to the next microsecond, for deadlines.
constexpr std::chrono::microseconds wire_time(std::size_t bytes, unsigned baud)
{
    return std::chrono::microseconds(bytes * kBitsPerByte * 1'000'000 / baud + 1);
}

class SerialLine final : public Line {
public:
    SerialLine() = default;
    ~SerialLine() override;

    // Opens and configures the line; on failure gives false and a one-line
    // reason fit to show a user (what happened and, where it helps, what to do).
    // The path is looked at first and only a terminal device is opened (see
    // refusal); a console, or a terminal that is some running process's
    // controlling terminal, is refused before anything on it is set or
    // written, and the opened descriptor must be the node that was looked at.
    bool open(const std::string &path, unsigned baud, std::string &why) override;
    // Output is discarded, not drained, so closing never waits for the line.
    // The settings found at open are put back.
    void close() override;

    bool is_open() const override { return fd_ >= 0; }
    int fd() const override { return fd_; }

    Io write_all(std::span<const uint8_t> data, Clock::time_point deadline) override;
    Io read_some(std::span<uint8_t> buffer, Clock::time_point deadline, std::size_t &got) override;
    Io read_now(std::span<uint8_t> buffer, std::size_t &got) override;
    Io sleep_until(Clock::time_point until) override;
    void flush_input() override;

private:
    int fd_ = -1;
    termios found_{}; // the line's settings before we changed them
};

// The process that has the terminal device `rdev` as its controlling terminal,
// as "pid 1234 (bash)", or "" when none has. Reads /proc (proc_root in tests).
std::string controlling_process(dev_t rdev, const std::string &proc_root = "/proc");

// A terminal that is never a serial line of ours: a device /proc/consoles
// lists, a virtual console (tty0..tty63), /dev/tty or /dev/console. Set raw and
// fed frames, it would wreck a user's screen or the system's log.
bool is_console(dev_t rdev);
// The same against the devices /proc/consoles listed when `listed` was read,
// for a look at many devices.
std::vector<dev_t> listed_consoles();
bool is_console(dev_t rdev, const std::vector<dev_t> &listed);

// A terminal device that may be a serial line: a serial port, a USB serial
// adapter or a pseudo-terminal's slave, never /dev/ptmx (opening it makes a new
// pseudo-terminal) nor another character device.
bool is_terminal(dev_t rdev, const std::string &sys_root = "/sys");

// Why path is no line of ours, told by stat alone, without opening it: the
// same one-line reason open gives, or "" when it may be opened. looked gets
// what stat found.
std::string refusal(const std::string &path, struct stat &looked);

// Text from outside (paths, version texts, names) made fit for one line:
// control characters and backslashes become C-style escapes.
std::string escaped(std::string_view text);

// The latency timer of the USB adapter behind the descriptor, in ms, as the
// kernel gives it (ftdi_sio's latency_timer): how long the adapter holds bytes
// back before it hands them over. 0 for a device that has none.
unsigned adapter_latency_ms(int fd, const std::string &sys_root = "/sys");

// Waits for events on a descriptor until the deadline, whatever signals come
// meanwhile: 1 when one came (all that came in *got), 0 when the deadline
// passed, -1 on an error or a hang-up. Every line type waits through it.
int wait_for(int fd, short events, Clock::time_point deadline, short *got = nullptr);

// The termios speed constant for a baud rate, or 0 when we do not offer it.
unsigned speed_constant(unsigned baud);

} // namespace qm::serial
