// Exchanges with one board over a line: requests sent ahead of their answers,
// answers matched by sequence as they come in, deadlines, and a board that has
// fallen silent. Whether the device is there is not this room's business: a
// line that is gone is given back to the caller, which decides what follows.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "commands.h"
#include "fixed_ring.h"
#include "frame_codec.h"
#include "line.h"

namespace qm::proto {

// Slack for the board's turnaround and our scheduling, on top of wire time:
// it lengthens the deadline, never the sleep before the first look.
inline constexpr std::chrono::milliseconds kAnswerMargin{25};
// Requests on the line whose answers are not in yet; one more waits for the oldest.
inline constexpr std::size_t kMaxInFlight = 16;
// Answers of requests sent to be kept (send_kept) that are held once their
// requests have left the line, for their takers: the reads of a period of a
// whole line of switches and of the one before, and room to spare.
inline constexpr std::size_t kMaxKept = 16;
// Answers missed in a row, with not a byte from the board meanwhile, that make it silent.
inline constexpr int kMissesForSilence = 2;

// How long one sending of a request may take: both frames at the line rate,
// plus the margin. A request that may be asked again (Repeat::Safe) gets a
// second sending, with a wait of its own, when the first one's answer is lost
// or damaged.
std::chrono::microseconds answer_wait(Command command, unsigned baud);
// Sendings of a request whose answer keeps being lost, at the most.
inline constexpr int kMaxSendings = 2;
// A board still answering requests from before ours (whoever had the line
// last) sends those answers first: each one moves the waits of ours back by
// its own wire time, by this much at the most.
inline constexpr std::chrono::milliseconds kMaxStaleWait{1500};

enum class Outcome {
    Ok,
    Refused,  // the board answered that it will not do it
    NoAnswer, // nothing good came back in time, or the board is silent
    NotOpen,  // no port, or the device went away earlier
};

struct Answer {
    Outcome outcome = Outcome::NotOpen;
    Payload payload;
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
    Exchanges(serial::Line &line, ExchangeEvents &events, unsigned baud);

    // Nothing in flight, nothing half read, no misses: for a line just opened or closed.
    void reset();

    // Sends a request; nullopt when the line is gone (nothing more is sent or read
    // then, and the requests in flight stay until reset()). With kMaxInFlight
    // requests on the line it first waits for the oldest.
    // again: when a request that is safe to repeat is sent once more.
    enum class Again {
        OnLoss,   // its answer lost or damaged
        OnDamage, // only when something came back for it: a probe of a device that may not be there
        Never,
    };
    [[nodiscard]] std::optional<Ticket> send(Command command, std::span<const uint8_t> args, bool awaited,
                                             Again again = Again::OnLoss);
    // Sends a request of no arguments whose answer is kept, once it is in or
    // missed, until take_kept() takes it: requests sent later, and their
    // answers, may come between. nullopt when the line is gone.
    [[nodiscard]] std::optional<Ticket> send_kept(Command command);
    // Reads what the line holds until `until`, or until `wanted` is answered:
    // asleep until its shortest answer can be there, then, once the frame's
    // first bytes tell its length, asleep for exactly the rest; only bytes
    // that are late are waited for as they come. False when the line is gone.
    [[nodiscard]] bool receive(serial::Clock::time_point until, std::optional<Ticket> wanted = std::nullopt);
    // Reads what the line holds, never waiting, and gives up what is past its
    // deadline: receive() with an `until` that has passed, one look at the clock.
    [[nodiscard]] bool receive_now();
    // Until `ticket` has its answer or has missed it, asked again where it may
    // be; false when the line is gone.
    [[nodiscard]] bool await(Ticket ticket);
    // Until the last request sent has its answer or has missed it; false when the line is gone.
    [[nodiscard]] bool settle();

    // Added to every sending's wait, and not to the bound of the one queued
    // behind it: what lies between the board and us beyond the wire (an
    // adapter's latency timer, a slow or remote line).
    void set_allowance(std::chrono::microseconds allowance) { allowance_ = allowance; }
    std::chrono::microseconds allowance() const { return allowance_; }
    // Requests sent once more since the exchanges were made.
    std::uint64_t repeated() const { return repeated_; }
    // Answers that came for no request still open: late for their wait, or
    // meant for whoever had the line before.
    std::uint64_t late() const { return late_; }

    // Answered, missed, or forgotten.
    bool done(Ticket ticket) const
    {
        const InFlight *request = find(ticket);
        return !request || request->done;
    }
    // Its answer, taken out; NotOpen for a request forgotten.
    Answer take_answer(Ticket ticket);
    serial::Clock::time_point deadline(Ticket ticket) const
    {
        const InFlight *request = find(ticket);
        return request ? request->deadline : serial::Clock::time_point{};
    }
    // Drops the requests at the front that are done; the answers of those
    // sent to be kept go to the kept answers, the oldest of them dropped when
    // there is no room.
    void forget_done()
    {
        if (!in_flight_.empty() && in_flight_.front().done)
            drop_done();
    }

    // What there is for a ticket of send_kept(): nothing (a number never
    // given, taken already, or dropped with the line or for room), its
    // request still open, or its answer.
    enum class Kept { Unknown, Open, In };
    Kept kept(Ticket ticket) const;
    // Of a kept answer that is in: its loss may be undone by asking once more
    // (a request safe to repeat that has not had all its sendings).
    bool may_ask_kept_again(Ticket ticket) const;
    // Sends its request once more, awaited, under the same ticket; false
    // when the line is gone.
    [[nodiscard]] bool ask_kept_again(Ticket ticket);
    // Until the kept request has its answer or has missed it; false when the line is gone.
    [[nodiscard]] bool await_kept(Ticket ticket);
    struct KeptAnswer {
        std::uint64_t number = 0; // the ticket's; 0: a free slot
        Command command{};
        Answer answer;
        int sendings = 0;
    };
    // Its answer, taken out (the ticket is then unknown); number 0 when there is none in.
    KeptAnswer take_kept(Ticket ticket);
    // Whatever arrives late is not let meet the next request.
    void drop_input();

    std::size_t in_flight() const { return in_flight_.size(); }
    bool silent() const { return misses_ >= kMissesForSilence; }
    // The board was made silent by a HELLO that had no answer.
    void set_silent() { misses_ = kMissesForSilence; }

    struct Marks {
        std::size_t damaged = 0, rejected = 0, delimiters = 0, frames = 0;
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
        std::array<uint8_t, kMaxPayload> args; // what is sent again, if it is
        uint8_t arg_len;
        serial::Clock::time_point sent_at; // its last sending
        serial::Clock::time_point deadline;
        serial::Clock::time_point latest; // the deadline, moved back by stale answers, no later than this
        serial::Clock::time_point due;    // when its shortest answer can have arrived, at the earliest
        std::uint64_t heard_before;       // bytes_heard_ when it was first sent
        std::uint64_t heard_at_sending;   // and when it was last sent
        Again again_when;
        std::uint64_t order; // of its last sending among all sendings: answers come in this order
        bool awaited;        // its caller waits for it
        Answer answer;
        // The ticket its answer is kept for (send_kept); 0: none.
        std::uint64_t kept_as = 0;
        int sendings = 1;
        bool again = false; // its answer was lost: to be sent once more
        bool done = false;
    };

    // What the requests still open come to, kept as they change rather than
    // worked out at every look: the board answers in order, so a sending's
    // bound and due follow from the latest of them.
    struct Open {
        std::size_t count = 0;
        std::size_t again = 0; // of them, those to be sent once more
        serial::Clock::time_point latest_deadline = serial::Clock::time_point::min();
        serial::Clock::time_point latest_due = serial::Clock::time_point::min();
        serial::Clock::time_point earliest_due = serial::Clock::time_point::max();
        serial::Clock::time_point earliest_deadline = serial::Clock::time_point::max();
        void add(const InFlight &request)
        {
            ++count;
            again += request.again ? 1 : 0;
            latest_deadline = std::max(latest_deadline, request.deadline);
            latest_due = std::max(latest_due, request.due);
            earliest_due = std::min(earliest_due, request.due);
            earliest_deadline = std::min(earliest_deadline, request.deadline);
        }
    };
    // Every request that is not done but `left_out`.
    Open reckon(const InFlight *left_out) const;
    const Open &open() const
    {
        if (!open_known_) {
            open_ = reckon(nullptr);
            open_known_ = true;
        }
        return open_;
    }
    // A request became done, or to be sent again, or its times moved.
    void open_changed() { open_known_ = false; }

    // What a sending takes of the line, per command, at this line's rate.
    struct Timing {
        std::chrono::microseconds wait;     // answer_wait()
        std::chrono::microseconds request;  // the request's frame
        std::chrono::microseconds shortest; // its shortest answer
    };
    const Timing &timing(Command command) const { return timing_[kCommandPlaces[static_cast<uint8_t>(command)]]; }

    // Waits for the oldest request, with the line full; false when the line is gone.
    bool make_room();
    InFlight *find(Ticket ticket);
    const InFlight *find(Ticket ticket) const
    {
        // Numbers are given out in order and forgotten from the front.
        if (in_flight_.empty() || ticket.number < in_flight_.front().number || ticket.number > in_flight_.back().number)
            return nullptr;
        return &in_flight_[ticket.number - in_flight_.front().number];
    }
    void drop_done();
    // The request on the line whose answer is kept for ticket, or null.
    const InFlight *kept_on_line(Ticket ticket) const;
    const KeptAnswer *kept_off_line(Ticket ticket) const;
    void keep(const InFlight &request);
    // Reads what is there without waiting, if an answer awaited can have come
    // by now; false when the line is gone.
    bool take_what_is_there(serial::Clock::time_point now, bool &got_any);
    void hear(std::span<const uint8_t> bytes);
    // Reads all the line holds now; false when it is gone.
    bool read_all_there(bool &got_any);
    // The earliest `wanted` can have its whole answer, from what has come of
    // the answers so far.
    serial::Clock::time_point whole_at(const InFlight &wanted, serial::Clock::time_point now) const;
    // hear() is its one caller, and takes it in whole.
    [[gnu::always_inline]] void take(const FrameView &frame);
    // A frame that answers no request still open.
    void pass_over(const FrameView &frame);
    void give_up_before(const InFlight &answered);
    void expire(serial::Clock::time_point now);
    void missed(const InFlight &request);
    // Its answer is lost: sent again where that is safe and still timely, else given up.
    void lost(InFlight &request, bool count_miss, serial::Clock::time_point now);
    bool may_send_again(const InFlight &request, serial::Clock::time_point now) const;
    static bool asked_again_when_taken(const InFlight &request);
    // Schedules a sending of the request behind those open ahead of it and
    // writes it; false when the line is gone.
    [[gnu::always_inline]] bool transmit(InFlight &request, serial::Clock::time_point now, const Open &ahead);
    // Sends again what lost its answer; false when the line is gone.
    bool send_again() { return open().again == 0 || send_lost(); }
    bool send_lost();

    serial::Line &line_;
    ExchangeEvents &events_;
    unsigned baud_;
    std::array<Timing, kCommands.size()> timing_;
    FrameReader reader_;
    uint8_t sequence_ = 0;
    std::uint64_t sent_ = 0; // requests ever sent: the next one's ticket
    FixedRing<InFlight, kMaxInFlight> in_flight_;
    std::array<KeptAnswer, kMaxKept> kept_{};
    mutable Open open_;
    mutable bool open_known_ = true;
    // Requests at the front of the ring known to be done, kept until forgotten:
    // an answer is looked for behind them.
    std::size_t done_ahead_ = 0;
    std::array<uint8_t, kMaxWire> frame_out_; // the request being written
    serial::Clock::time_point sent_until_{};  // when the last request's last byte leaves
    std::uint64_t bytes_heard_ = 0;
    std::uint64_t sendings_ = 0;
    std::uint64_t repeated_ = 0;
    std::uint64_t late_ = 0;
    std::chrono::microseconds allowance_{0};
    int misses_ = 0;
};

} // namespace qm::proto
