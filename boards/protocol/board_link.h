// One board on one line, as our libraries use it: the exchanges (exchanges.h)
// over a line that is there, and the board's presence (presence.h) told from
// what the exchanges and the line give.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "commands.h"
#include "device_line.h"
#include "exchanges.h"
#include "presence.h"
#include "serial_line.h"

namespace qm::proto {

class BoardLink : private ExchangeEvents {
public:
    // prefix starts every line said on standard error, e.g. "libQM5810".
    // With the board's id (its HELLO answer), nothing but HELLO reaches a device
    // until it answered as that board, and a device that went away is taken
    // back by itself once it is there again and answers as that board.
    // A device that comes back must be the one that left: the same adapter
    // (serial number, USB port) and, once the firmware text was read, the
    // same board. places: where the names that outlast a device are.
    BoardLink(const char *prefix, unsigned baud, std::optional<uint8_t> board_id = std::nullopt, LinkPlaces places = {})
        : baud_(baud), board_id_(board_id), exchanges_(line_, *this, baud),
          presence_(prefix, board_id, std::move(places))
    {
    }
    BoardLink(const BoardLink &) = delete;
    BoardLink &operator=(const BoardLink &) = delete;

    bool open(const std::string &path);
    void close();
    bool is_open() const { return line_.is_open(); }
    int fd() const { return line_.fd(); }
    const std::string &path() const { return presence_.path(); }

    // Sends the request and waits for its answer (and those of requests sent
    // ahead of it). A silent board is not waited on: the call fails at once and
    // nothing but a probe is sent.
    Answer call(Command command, std::span<const uint8_t> args = {});
    // Sends the request and returns without waiting; its answer is checked by a
    // later call. True when it went out to a board that has not fallen silent.
    // A silent board is still sent the request: it may hear without answering.
    bool post(Command command, std::span<const uint8_t> args = {});
    // Sends a request of no arguments (a status read) without waiting, its
    // answer kept for take(); nothing when it did not go out to a board that
    // has not fallen silent (one that has is probed instead, as by call()).
    std::optional<Ticket> post_kept(Command command);
    // The answer of a request post_kept() sent, taken out, or nullopt while it
    // is not in and the caller does not wait; waiting, no longer than the
    // request's own deadline. One whose answer was lost or damaged is asked
    // once more first, where that is safe, and that answer is the one taken. NotOpen for
    // a ticket never given, taken already, or dropped (the line closed or
    // lost, or no room left to keep it).
    std::optional<Answer> take(Ticket ticket, bool wait);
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
    Peer peer() const { return presence_.peer(); }

    // No bytes on the line: a hang-up is seen from the descriptor and a device
    // that is back from its name.
    LinkReport report();

    // The program's own answer allowance, in place of the setting's, from the
    // next open on; false (nothing changed) when out of range.
    bool set_answer_ms(int ms);

    bool silent() const { return exchanges_.silent(); }
    std::size_t in_flight() const { return exchanges_.in_flight(); }

    // One line on standard error, control characters escaped.
    void say(const std::string &text) const { presence_.say(text); }

private:
    void answered(Command command, const Answer &answer, bool awaited) override;
    void tell_presence(Command command, const Answer &answer, bool awaited);
    void missed() override;

    // Every exchange that gives the line back as gone ends here.
    void lose_device();
    void reset_state();
    void probe();
    // True when the line is open to a board that answered as ours, asking it
    // first or taking a device that is back where needed.
    bool usable();
    bool come_back();
    // Sends HELLO, waits for it, and tells what answered; says nothing.
    Peer ask_hello(Exchanges::Again again);
    // Asks for a text and waits for it: nothing when it did not come.
    std::optional<std::string> ask_text(Command command);
    // Why the device that is back is not the one that left, or "".
    std::string not_the_one(bool &answered);
    void refuse();
    Answer failed(Command command, Answer answer);
    // Says once an open, when answers came after their wait since late_before,
    // which setting allows for a slow line.
    void hint_if_late(std::uint64_t late_before);

    unsigned baud_;
    std::optional<uint8_t> board_id_;
    // A serial device or a network one, picked by the name at each open;
    // exchanges_ and the presence's come-back reach it only through serial::Line.
    net::DeviceLine line_;
    Exchanges exchanges_;
    Presence presence_;
    serial::Clock::time_point last_probe_{};
    // Takes the answer allowance (the program's, else the setting's) and the
    // adapter's latency timer for the line just opened.
    void allow_for_line();
    // The latency timer of the adapter on the line just (re)opened.
    void allow_for_adapter();
    std::optional<unsigned> set_answer_ms_;
    std::uint64_t repeated_before_ = 0;
    unsigned answer_ms_ = 0;
    unsigned latency_ms_ = 0;
    bool said_late_ = false; // the hint that answers come late, once an open
};

} // namespace qm::proto
