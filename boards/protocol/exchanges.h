// Exchanges with one board over a line: requests sent ahead of their answers,
// answers matched by sequence as they come in, deadlines, and a board that has
// fallen silent. Whether the device is there is not this room's business: a
// line that is gone is given back to the caller, which decides what follows.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "commands.h"
#include "frame_codec.h"
#include "line.h"

namespace qm::proto {

// Slack for the board's turnaround and our scheduling, on top of wire time.
inline constexpr std::chrono::milliseconds kAnswerMargin{25};
// From a request's last byte on the wire to its answer's first, as the board
// takes it at least: before then a whole answer cannot be there to read.
inline constexpr std::chrono::microseconds kTurnaround{1000};
// Requests on the line whose answers are not in yet; one more waits for the oldest.
inline constexpr std::size_t kMaxInFlight = 16;
// Answers missed in a row, with not a byte from the board meanwhile, that make it silent.
inline constexpr int kMissesForSilence = 2;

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

// What a sender holds of its request: a number, never a pointer, so a request
// that was forgotten (answered and passed, or dropped with the line) is looked
// up as gone rather than read from freed memory.
struct Ticket {
    std::uint64_t number = 0;
};

// What came on the line since marks() was taken, when no answer did.
enum class Heard {
    Nothing,
    Damaged, // a frame of ours that the line damaged, or bytes that may start one
    Foreign, // bytes that hold no frame of ours, or a frame of ours of no known kind
};

// What the rooms above are told as it happens.
class ExchangeEvents {
public:
    // An answer (or a refusal) came for a request; those sent before it and
    // still open are already given up.
    virtual void answered(Command command, const Answer &answer, bool awaited) = 0;
    // A request missed its answer; silent() tells whether the board now is.
    virtual void missed() = 0;

protected:
    ~ExchangeEvents() = default;
};

class Exchanges {
public:
    // The line and the events outlive the exchanges.
    Exchanges(serial::Line &line, ExchangeEvents &events, unsigned baud) : line_(line), events_(events), baud_(baud) {}

    // Nothing in flight, nothing half read, no misses: for a line just opened or closed.
    void reset();

    // Sends a request; nullopt when the line is gone (nothing more is sent or read
    // then, and the requests in flight stay until reset()). With kMaxInFlight
    // requests on the line it first waits for the oldest.
    [[nodiscard]] std::optional<Ticket> send(Command command, std::span<const uint8_t> args, bool awaited);
    // Reads what the line holds until `until`, or until `wanted` is answered:
    // asleep until its answer can all be there, then in one read; only a late
    // remainder is waited for as it comes. False when the line is gone.
    [[nodiscard]] bool receive(serial::Clock::time_point until, std::optional<Ticket> wanted = std::nullopt);
    // Until the last request sent has its answer or has missed it; false when the line is gone.
    [[nodiscard]] bool settle();

    // Answered, missed, or forgotten.
    bool done(Ticket ticket) const;
    // Its answer, taken out; NotOpen for a request forgotten.
    Answer take_answer(Ticket ticket);
    serial::Clock::time_point deadline(Ticket ticket) const;
    // Drops the requests at the front that are done.
    void forget_done();
    // Whatever arrives late is not let meet the next request.
    void drop_input();

    std::size_t in_flight() const { return in_flight_.size(); }
    bool silent() const { return misses_ >= kMissesForSilence; }
    // The board was made silent by a HELLO that had no answer.
    void set_silent() { misses_ = kMissesForSilence; }

    struct Marks {
        std::size_t damaged = 0, rejected = 0, delimiters = 0;
        std::uint64_t heard = 0;
    };
    Marks marks() const;
    // What came since `since`, the answers aside; what is half read is dropped.
    Heard heard_since(const Marks &since);

private:
    struct InFlight {
        std::uint64_t number;
        uint8_t sequence;
        Command command;
        serial::Clock::time_point deadline;
        serial::Clock::time_point due; // when its whole answer can have arrived, at the earliest
        std::uint64_t heard_before;    // bytes_heard_ when it was sent
        bool awaited;                  // its caller waits for it
        Answer answer;
        bool done = false;
    };

    InFlight *find(Ticket ticket);
    const InFlight *find(Ticket ticket) const;
    // Reads what is there without waiting, if an answer awaited can have come
    // by now; false when the line is gone.
    bool take_what_is_there();
    void hear(std::span<const uint8_t> bytes);
    void take(const Frame &frame);
    void expire(serial::Clock::time_point now);
    void missed(const InFlight &request);

    serial::Line &line_;
    ExchangeEvents &events_;
    unsigned baud_;
    FrameReader reader_;
    uint8_t sequence_ = 0;
    std::uint64_t sent_ = 0; // requests ever sent: the next one's ticket
    std::deque<InFlight> in_flight_;
    serial::Clock::time_point sent_until_{}; // when the last request's last byte leaves
    std::uint64_t bytes_heard_ = 0;
    int misses_ = 0;
};

} // namespace qm::proto
