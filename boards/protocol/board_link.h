// One board on one serial line: request/answer exchanges with sequence
// checking, bounded waits, requests sent ahead of their answers, a board that
// has fallen silent, and the user-facing explanation of failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "commands.h"
#include "frame_codec.h"
#include "serial_line.h"

namespace qm::proto {

// Slack for the board's turnaround and our scheduling, on top of wire time.
inline constexpr std::chrono::milliseconds kAnswerMargin{25};
// Requests on the line whose answers are not in yet; one more waits for the oldest.
inline constexpr std::size_t kMaxInFlight = 16;
// Answers missed in a row, with not a byte from the board meanwhile, that make it silent.
inline constexpr int kMissesForSilence = 2;
// While the board is silent, how often a HELLO asks whether it answers again.
inline constexpr std::chrono::milliseconds kProbeInterval{200};
// While the device is gone, how often a call looks whether it is back.
inline constexpr std::chrono::milliseconds kLookInterval{200};

// How long a request may take: both frames at the line rate, plus the margin.
std::chrono::microseconds answer_wait(Command command, unsigned baud);

enum class Outcome {
    Ok,
    Refused,  // the board answered that it will not do it
    NoAnswer, // nothing good came back in time, or the board is silent
    NotOpen,  // no port, or the device went away earlier
};

struct Answer {
    Outcome outcome = Outcome::NotOpen;
    Bytes payload;
    Refusal reason{};
    bool ok() const { return outcome == Outcome::Ok; }
};

class BoardLink {
public:
    // prefix starts every line said on standard error, e.g. "libQM5810".
    // With the board's id (its HELLO answer), a device that went away is taken
    // back by itself once it is there again and answers as that board.
    BoardLink(const char *prefix, unsigned baud, std::optional<uint8_t> board_id = std::nullopt)
        : prefix_(prefix), baud_(baud), board_id_(board_id)
    {
    }

    bool open(const std::string &path);
    void close();
    bool is_open() const { return line_.is_open(); }
    int fd() const { return line_.fd(); }
    const std::string &path() const { return path_; }

    // Sends the request and waits for its answer (and those of requests sent
    // ahead of it). A silent board is not waited on: the call fails at once and
    // nothing but a probe is sent.
    Answer call(Command command, std::span<const uint8_t> args = {});
    // Sends the request and returns without waiting; its answer is checked by a
    // later call. True when it went out to a board that has not fallen silent.
    // A silent board is still sent the request: it may hear without answering.
    bool post(Command command, std::span<const uint8_t> args = {});
    // Waits until every request sent so far has its answer or has missed it.
    void settle();
    // Asks for a text and leaves it NUL-terminated in buf (at least kMaxText + 1
    // bytes); gives its length, or -1 with buf left as it was.
    int read_text(Command command, char *buf);

    bool silent() const { return misses_ >= kMissesForSilence; }
    std::size_t in_flight() const { return in_flight_.size(); }

    // One line on standard error, control characters escaped.
    void say(const std::string &text) const;

private:
    struct InFlight {
        uint8_t sequence;
        Command command;
        serial::Clock::time_point deadline;
        std::uint64_t heard_before; // bytes_heard_ when it was sent
        bool awaited;               // its caller waits for it
        Answer answer;
        bool done = false;
    };

    InFlight *send(Command command, std::span<const uint8_t> args, bool awaited);
    // Reads what the line holds until `until`, or until `wanted` is answered.
    void receive(serial::Clock::time_point until, const InFlight *wanted);
    void take(const Frame &frame);
    void expire(serial::Clock::time_point now);
    void missed(const InFlight &request);
    void answered();
    void forget_done();
    void probe();
    void lose_device();
    void reset_state();
    // True when the line is open, taking a device that is back if it is time to look.
    bool usable();
    bool come_back();

    const char *prefix_;
    unsigned baud_;
    serial::SerialLine line_;
    std::string path_;
    FrameReader reader_;
    uint8_t sequence_ = 0;
    std::deque<InFlight> in_flight_;
    std::uint64_t bytes_heard_ = 0;
    int misses_ = 0;
    bool silence_reported_ = false;
    serial::Clock::time_point last_probe_{};
    std::optional<uint8_t> board_id_;
    std::string watch_; // what is opened again: the path, or its /dev/serial/by-id link
    bool away_ = false;
    bool stranger_reported_ = false;
    serial::Clock::time_point away_since_{};
    serial::Clock::time_point last_look_{};
};

// The name a device keeps across unplugging: the path if it is a
// /dev/serial/by-id link, else such a link to the same device, else the path.
std::string lasting_name(const std::string &path, const std::string &by_id = "/dev/serial/by-id");

} // namespace qm::proto
