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
#include <sys/types.h>

#include "commands.h"
#include "frame_codec.h"
#include "serial_line.h"

struct qm_link_state;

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
// A silent board, or a device that is back but does not answer, is asked HELLO
// at most this often.
inline constexpr std::chrono::milliseconds kProbeInterval{1000};

// How long a request may take: both frames at the line rate, plus the margin.
std::chrono::microseconds answer_wait(Command command, unsigned baud);

enum class Outcome {
    Ok,
    Refused,  // the board answered that it will not do it
    NoAnswer, // nothing good came back in time, or the board is silent
    NotOpen,  // no port, or the device went away earlier
};

// The link as the programs see it (the values are those of qm_link_state).
enum class LinkState { Closed = 0, Connected = 1, Gone = 2, NotAnswering = 3 };

// What answered a HELLO.
enum class Peer {
    Unknown,   // not asked since the port was opened
    Own,       // this library's board
    Other,     // a board of the other kind
    NotABoard, // bytes, or a frame of ours, that are no HELLO answer
    Garbled,   // a frame that the line damaged: asked again later
    Silent,    // nothing at all
};

struct LinkReport {
    LinkState state = LinkState::Closed;
    std::int64_t since = 0; // CLOCK_REALTIME seconds
    std::uint32_t failed = 0;
    std::uint32_t changes = 0;
    std::int64_t away_ms = 0;
    std::string path;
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
    // With the board's id (its HELLO answer), nothing but HELLO reaches a device
    // until it answered as that board, and a device that went away is taken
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

    // Asks HELLO now and says what answered: a board that does not answer is
    // then silent (asked again at most once a second), and anything but this
    // library's board closes the line.
    Peer identify();
    // What answered the last HELLO since the port was opened.
    Peer peer() const { return peer_; }

    // No bytes on the line: a hang-up is seen from the descriptor and a device
    // that is back from its name.
    LinkReport report();

    bool silent() const { return misses_ >= kMissesForSilence; }
    std::size_t in_flight() const { return in_flight_.size(); }

    // One line on standard error, control characters escaped.
    void say(const std::string &text) const;

private:
    struct InFlight {
        uint8_t sequence;
        Command command;
        serial::Clock::time_point deadline;
        serial::Clock::time_point due; // when its whole answer can have arrived, at the earliest
        std::uint64_t heard_before;    // bytes_heard_ when it was sent
        bool awaited;                  // its caller waits for it
        Answer answer;
        bool done = false;
    };

    // Identity of what a name leads to, so that a device that went away and
    // came back is told from one that stayed.
    struct DeviceMark {
        dev_t rdev = 0;
        ino_t ino = 0;
        ino_t link_ino = 0;
        // Inode and pseudo-terminal numbers are given out again; change times
        // tell a new one from the old.
        std::int64_t link_changed_ns = 0;
        std::int64_t changed_ns = 0;
        bool operator==(const DeviceMark &) const = default;
    };
    static std::optional<DeviceMark> mark_of(const std::string &name);

    InFlight *send(Command command, std::span<const uint8_t> args, bool awaited);
    // Reads what the line holds until `until`, or until `wanted` is answered:
    // asleep until its answer can all be there, then in one read; only a late
    // remainder is waited for as it comes.
    void receive(serial::Clock::time_point until, const InFlight *wanted);
    // Reads what is there without waiting, if an answer awaited can have come
    // by now; false when the device is gone.
    bool take_what_is_there();
    void hear(std::span<const uint8_t> bytes);
    void take(const Frame &frame);
    void expire(serial::Clock::time_point now);
    void missed(const InFlight &request);
    void answered();
    void forget_done();
    void probe();
    void lose_device();
    void reset_state();
    // True when the line is open to a board that answered as ours, asking it
    // first or taking a device that is back where needed.
    bool usable();
    bool come_back();
    // Sends HELLO, waits for it, and tells what answered; says nothing.
    Peer ask_hello();
    // What answered is no board of this library's kind: the line is closed and
    // that device is not asked again until it has gone and come back.
    void refuse();
    Answer failed(Answer answer);
    // Changes the state; `line` is said at the state's first entry in an absence.
    void enter(LinkState next, const std::string &line = {});

    const char *prefix_;
    unsigned baud_;
    serial::SerialLine line_;
    std::string path_;
    FrameReader reader_;
    uint8_t sequence_ = 0;
    std::deque<InFlight> in_flight_;
    serial::Clock::time_point sent_until_{}; // when the last request's last byte leaves
    std::uint64_t bytes_heard_ = 0;
    int misses_ = 0;
    serial::Clock::time_point last_probe_{};
    std::optional<uint8_t> board_id_;
    std::optional<uint8_t> heard_id_; // what the last HELLO answer named
    Peer peer_ = Peer::Unknown;

    LinkState state_ = LinkState::Closed;
    std::int64_t since_ = 0;
    std::uint32_t failed_ = 0;
    std::uint32_t changes_ = 0;
    std::int64_t away_ms_ = 0;

    std::string watch_;                 // what is opened again: the path, or its /dev/serial/by-id link
    bool watching_ = false;             // the line was lost, or refused, and is looked for at every call
    std::optional<DeviceMark> refused_; // the device that answered as something else
    std::optional<DeviceMark> asked_;   // the device last asked while back
    serial::Clock::time_point asked_at_{};
    // One absence, from the board's leaving to its return: each line once,
    // later entries of a state counted and said with the return.
    serial::Clock::time_point absent_since_{};
    bool said_gone_ = false;
    bool said_silent_ = false;
    bool said_refused_ = false;
    std::uint32_t gone_again_ = 0;
    std::uint32_t silent_again_ = 0;
};

// Fills in the programs' view of the link: 0, or -1 when out is null.
int fill_link_state(const LinkReport &report, qm_link_state *out);

// The name a device keeps across unplugging: the path if it is a
// /dev/serial/by-id link, else such a link to the same device, else the path.
std::string lasting_name(const std::string &path, const std::string &by_id = "/dev/serial/by-id");

} // namespace qm::proto
