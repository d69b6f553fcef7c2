// What the board link needs of a line to a board: the one interface a line
// type (the serial device of serial_line.h) gives the link above it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qm::serial {

using Clock = std::chrono::steady_clock;

enum class Io {
    Ok,
    Timeout,
    Gone, // hang-up, EIO/ENXIO, or end of file: the device is no longer there
};

class Line {
public:
    Line() = default;
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    virtual ~Line() = default;

    // Opens the line at a rate; on failure gives false and a one-line reason
    // fit to show a user (what happened and, where it helps, what to do).
    virtual bool open(const std::string &name, unsigned baud, std::string &why) = 0;
    // The same, for a device that went away and is looked for again, by a
    // deadline: taking it back never holds a call past its own wait.
    virtual bool reopen(const std::string &name, unsigned baud, Clock::time_point deadline, std::string &why)
    {
        (void)deadline; // a device node opens at once or not at all
        return open(name, baud, why);
    }
    // Never waits for the line: what is still on its way out is discarded.
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // What a caller may poll for a hang-up; -1 when not open.
    virtual int fd() const = 0;

    virtual Io write_all(std::span<const uint8_t> data, Clock::time_point deadline) = 0;
    // Waits until some bytes are there or the deadline passes; got = bytes read.
    virtual Io read_some(std::span<uint8_t> buffer, Clock::time_point deadline, std::size_t &got) = 0;
    // Reads what is there without waiting: got is 0 when nothing is.
    virtual Io read_now(std::span<uint8_t> buffer, std::size_t &got) = 0;
    // Sleeps until `until` whatever arrives meanwhile, in one wake-up; only a
    // hang-up ends it early (Gone).
    virtual Io sleep_until(Clock::time_point until) = 0;
    virtual void flush_input() = 0;

    // What ended the line, in its own terms, after a call gave Gone or an open
    // failed ("connection lost (closed by the exporter)"); "" where there is
    // nothing to add to "the device is gone", or no connection was made.
    virtual std::string lost() const { return {}; }
    // What the device's name asks to add to each request's answer wait (a
    // network device's ?answer_ms=).
    virtual std::chrono::milliseconds answer_allowance() const { return {}; }
};

} // namespace qm::serial
