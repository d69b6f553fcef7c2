// Whether the board on a link is there: the device watched by a name that
// lasts, its absence and return, what answered a HELLO, the refusal of what is
// no board of ours, each told once on standard error, and the state the
// programs read. No bytes go through this room: the link asks, and tells it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

#include "adapter_identity.h"
#include "exchanges.h"
#include "qm_link_state.h"

namespace qm::proto {

// A silent board, or a device that is back but does not answer, is asked HELLO
// at most this often.
inline constexpr std::chrono::milliseconds kProbeInterval{1000};
// A device that is back and whose answers come damaged is asked again at the
// pace of the calls, this many times, before the probe's pace.
inline constexpr int kQuickAsks = 3;

// The link as the programs see it.
enum class LinkState {
    Closed = QM_LINK_CLOSED,
    Connected = QM_LINK_CONNECTED,
    Gone = QM_LINK_GONE,
    NotAnswering = QM_LINK_NOT_ANSWERING,
};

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
    std::uint64_t repeated = 0;
    std::uint32_t answer_ms = 0;
    std::uint32_t latency_ms = 0;
    std::string refused = {};          // what tells the device that is back from the one that left, while it is refused
    std::uint32_t switches_failed = 0; // of failed, those that would have changed the board
};

// Where the names that outlast a device are; tests put links of their own there.
struct LinkPlaces {
    std::string by_id = "/dev/serial/by-id";
    std::string by_path = "/dev/serial/by-path";
};

class Presence {
public:
    // prefix starts every line said on standard error, e.g. "libQM5810". With
    // the board's id, what answers HELLO is checked, and a device that went
    // away is watched for until it is back.
    Presence(const char *prefix, std::optional<uint8_t> board_id, LinkPlaces places = {})
        : prefix_(prefix), board_id_(board_id), places_(std::move(places))
    {
    }

    // One line on standard error, control characters escaped.
    void say(const std::string &text) const;

    const std::string &path() const { return path_; }
    Peer peer() const { return peer_; }
    // The device is away (or was refused) and looked for at every call.
    bool watching() const { return watching_; }
    // What is opened again: the path, or the link of lasting_name.
    const std::string &watched() const { return watch_; }
    // A network device (tcp://, rfc2217://): it has no node to look at, and is
    // looked for by connecting, at most once each kProbeInterval.
    bool by_network() const;

    // Opening path keeps watching for the device that is away.
    bool watching_for(const std::string &path) const;
    // usb: the adapter the opened line is on, noted (with the board's
    // firmware text, once read) for the device's return.
    void opened(const std::string &path, const std::optional<serial::UsbAdapter> &usb);
    void open_failed(const std::string &path, bool keep_watching);
    void closed();
    // The line hung up (why: the line's own words for it, if any); the link has closed it.
    void lost(const std::string &why = {});
    // What answered is no board of this library's kind; the link has closed
    // the line. A device that named another board in its answer is not asked
    // again until it has gone and come back; one refused on the evidence of
    // bytes alone (a line full of noise, a board still answering someone else)
    // is asked again at the probe's pace.
    void refuse();

    // A HELLO is about to be asked.
    void asking();
    // Its answer (or refusal) came.
    void heard_hello(const Answer &answer);
    // No answer came; what did come says what is there.
    Peer unanswered(Heard heard);
    // Some request was answered: told at every answer, so nothing to do but at a change.
    void answered()
    {
        if (peer_ == Peer::Own && !returning_ && state_ != LinkState::Connected)
            enter(LinkState::Connected);
    }
    // The board's firmware text was read; the first since the open is kept.
    void heard_firmware(const std::string &text);
    const std::optional<std::string> &firmware() const { return firmware_; }
    // The board does not answer.
    void fell_silent();

    // While watching: whether the device is there under its name, new or not
    // asked for kProbeInterval, so worth opening and asking.
    bool worth_asking();
    void back_unopenable(const std::string &why);
    // A network device whose connection could not be made again.
    void still_gone() { enter_gone(); }
    // What tells the adapter of the device that is back from the one that
    // left ("another adapter (...)"), or "" when it is the same or neither
    // has one.
    std::string other_adapter(const std::optional<serial::UsbAdapter> &usb) const;
    // The device that is back is not the one that left: refused, as a device
    // that answered as no board of ours is.
    void refuse_return(const std::string &what);
    void back();
    // garbled: what came was damaged, not nothing at all.
    void back_not_answering(bool garbled);
    // What a call would find, without asking.
    void look_while_away();

    // An operation that failed; a switch (one that changes the board) is counted apart too.
    void count_failed(bool is_switch)
    {
        ++failed_;
        switches_failed_ += is_switch ? 1 : 0;
    }
    LinkReport report() const
    {
        LinkReport out{state_, since_, failed_, changes_, away_ms_, path_, 0, 0, 0, refused_what_};
        out.switches_failed = switches_failed_;
        return out;
    }

private:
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

    // Changes the state; `line` is said at the state's first entry in an absence.
    void enter(LinkState next, const std::string &line = {});
    void enter_gone();

    const char *prefix_;
    std::optional<uint8_t> board_id_;
    LinkPlaces places_;
    std::string path_;
    // The device that left, as it must come back.
    std::optional<serial::UsbAdapter> usb_;
    std::optional<std::string> firmware_;
    // A device that is back is being checked: it is not there until it passes.
    bool returning_ = false;
    std::string refused_what_;
    std::optional<uint8_t> heard_id_; // what the last HELLO answer named
    bool answered_hello_ = false;     // the last HELLO had an answer, a refusal included
    Peer peer_ = Peer::Unknown;

    LinkState state_ = LinkState::Closed;
    std::int64_t since_ = 0;
    std::uint32_t failed_ = 0;
    std::uint32_t switches_failed_ = 0;
    std::uint32_t changes_ = 0;
    std::int64_t away_ms_ = 0;

    std::string watch_;
    std::string lost_why_; // the line's words for the loss, said with it
    bool watching_ = false;
    std::optional<DeviceMark> refused_; // the device that answered as something else
    std::optional<DeviceMark> asked_;   // the device last asked while back
    serial::Clock::time_point asked_at_{};
    bool garbled_ = false; // the last answer of the device that is back came damaged
    int quick_asks_ = 0;
    // One absence, from the board's leaving to its return: each line once,
    // later entries of a state counted and said with the return.
    serial::Clock::time_point absent_since_{};
    bool said_gone_ = false;
    bool said_silent_ = false;
    bool said_refused_ = false;
    std::uint32_t gone_again_ = 0;
    std::uint32_t silent_again_ = 0;
};

// Fills in the programs' view of the link, a record the caller prepared
// (qm_link_state_prepare): QM_LINK_STATE_FILLED, or QM_LINK_STATE_NO_RECORD,
// or QM_LINK_STATE_UNKNOWN_LAYOUT with nothing written.
int fill_link_state(const LinkReport &report, qm_link_state *out);

// The name a device keeps across unplugging: its by-id link (or the path, if
// it is one) where that name is its adapter's alone; where it is not (no
// serial number, or one that an adapter in another USB port has too) its
// by-path link, so that it is looked for in the same USB port; the path where
// it has neither. usb: the device's adapter, or nothing when that is not known.
std::string lasting_name(const std::string &path, const std::optional<serial::UsbAdapter> &usb,
                         const LinkPlaces &places = {});

} // namespace qm::proto
