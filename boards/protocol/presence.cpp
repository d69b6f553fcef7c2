// The presence of the board on a link: its states, the device watched while
// away, and the lines that tell a user what happened.
#include "presence.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

#include "net_address.h"
#include "qm_link_state.h"
#include "serial_line.h"

namespace qm::proto {

using serial::Clock;

namespace {

// Serves only for the time stamp in since_; the length of an absence is measured with Clock,
// because CLOCK_REALTIME jumps when the system time is set.
std::int64_t wall_seconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

} // namespace

void Presence::say(const std::string &text) const
{
    std::fprintf(stderr, "%s: %s\n", prefix_, serial::escaped(text).c_str());
}

namespace {

namespace fs = std::filesystem;

// The link in dir that leads to device, or "".
std::string link_to(const fs::path &device, const std::string &dir)
{
    // With an error code given, a directory that is missing or cannot be opened yields an empty
    // range, so the answer is "" rather than an exception.
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec)) {
        std::error_code e;
        // device must already be canonical, as both sides are compared as resolved paths. A
        // dangling link fails to resolve and is passed over.
        if (fs::canonical(entry.path(), e) == device && !e)
            return entry.path().string();
    }
    return {};
}

// Whether an adapter in another USB port has the same ids and serial number,
// so that the by-id name may lead to either.
bool serial_elsewhere(const serial::UsbAdapter &usb, const std::string &by_path)
{
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(by_path, ec)) {
        struct stat st {};
        // stat follows the link, so st_rdev is the number of the device itself; links that lead
        // nowhere or to something else are skipped.
        if (::stat(entry.path().c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        // The adapter's own link shows up here too, and is told apart by its port: only the same
        // ids and serial number in a different port count.
        const auto other = serial::usb_adapter(st.st_rdev);
        if (other && other->serial == usb.serial && other->vendor == usb.vendor && other->product == usb.product &&
            other->port != usb.port)
            return true;
    }
    return false;
}

} // namespace

std::string lasting_name(const std::string &path, const std::optional<serial::UsbAdapter> &usb,
                         const LinkPlaces &places)
{
    const bool own_serial = usb && usb->serial && !serial_elsewhere(*usb, places.by_path);
    // With no adapter known, a by-id link is still the name udev keeps.
    const bool by_id_lasts = !usb || own_serial;
    // A path that is already the right kind of link is kept as given. An adapter with a serial
    // number of its own accepts by-id only, one without accepts by-path only, and an unknown
    // adapter accepts either.
    const fs::path dir = fs::path(path).parent_path();
    if ((by_id_lasts && dir == fs::path(places.by_id)) || (!own_serial && dir == fs::path(places.by_path)))
        return path;
    // A path that does not resolve, such as a network address or a device that is away, is its own
    // lasting name.
    std::error_code ec;
    const fs::path device = fs::canonical(path, ec);
    if (ec)
        return path;
    if (by_id_lasts)
        if (std::string link = link_to(device, places.by_id); !link.empty())
            return link;
    if (!own_serial)
        if (std::string link = link_to(device, places.by_path); !link.empty())
            return link;
    return path;
}

// lstat describes the link and stat what it leads to, so a link made anew changes the mark even if
// the device number is the same. Nothing is given when either fails, which callers take as the
// device being away.
std::optional<Presence::DeviceMark> Presence::mark_of(const std::string &name)
{
    struct stat link {};
    struct stat device {};
    if (::lstat(name.c_str(), &link) != 0 || ::stat(name.c_str(), &device) != 0)
        return std::nullopt;
    const auto ns = [](const timespec &t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return DeviceMark{device.st_rdev, device.st_ino, link.st_ino, ns(link.st_ctim), ns(device.st_ctim)};
}

void Presence::enter(LinkState next, const std::string &line)
{
    // Says the line once per absence. A refusal already said also silences the not-answering line,
    // since it explains the same state better.
    const auto say_first = [&] {
        bool &said = next == LinkState::Gone ? said_gone_ : said_silent_;
        if (!said && !line.empty() && !(next == LinkState::NotAnswering && said_refused_)) {
            say(line);
            said = true;
        }
    };
    // Staying in a state changes neither since_ nor changes_.
    if (next == state_) {
        say_first(); // entered without a line: from a look that asked nothing
        return;
    }
    const auto now = Clock::now();
    const bool away = state_ == LinkState::Gone || state_ == LinkState::NotAnswering;
    // An absence begins only on leaving Connected. Moves between Gone and NotAnswering belong to
    // the same absence, so they keep its start time, its said lines and its failure counts.
    if (state_ == LinkState::Connected && (next == LinkState::Gone || next == LinkState::NotAnswering)) {
        absent_since_ = now;
        said_gone_ = said_silent_ = said_refused_ = false;
        gone_again_ = silent_again_ = 0;
        failed_ = switches_failed_ = 0;
        away_ms_ = 0;
    }
    // Example: gone, back but silent, gone, silent again, each with its line: the first two are
    // said, the last two make gone_again_ and silent_again_ 1 each, and the return line reports
    // them.
    if (next == LinkState::Gone && said_gone_)
        ++gone_again_;
    else if (next == LinkState::NotAnswering && (said_silent_ || said_refused_))
        ++silent_again_;
    else if (next == LinkState::Gone || next == LinkState::NotAnswering)
        say_first();
    // Only a return from an absence is announced; Connected after Closed is not. An absence of
    // 12345 ms reads "12.3 s".
    if (next == LinkState::Connected && away) {
        away_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(now - absent_since_).count();
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(away_ms_) / 1000.0);
        std::string text = said_gone_ ? path_ + " is back after " + seconds + " s; carrying on"
                                      : "the board on " + path_ + " answers again after " + seconds + " s";
        const auto times = [](std::uint32_t n) { return std::to_string(n) + (n == 1 ? " more time" : " more times"); };
        if (gone_again_ && silent_again_)
            text += " (meanwhile gone " + times(gone_again_) + ", back but not answering " + times(silent_again_) + ")";
        else if (gone_again_)
            text += " (meanwhile gone " + times(gone_again_) + ")";
        else if (silent_again_)
            text += " (meanwhile back but not answering " + times(silent_again_) + ")";
        say(text);
    }
    state_ = next;
    since_ = wall_seconds();
    ++changes_;
}

// The device that was refused is no longer there, so the report must stop describing it. lost_why_
// stays until the next open, so a later entry gives the same reason.
void Presence::enter_gone()
{
    refused_what_.clear();
    enter(LinkState::Gone, (lost_why_.empty() ? path_ + " is gone (unplugged?)" : path_ + ": " + lost_why_) +
                               "; calls fail until it is back");
}

bool Presence::by_network() const { return net::has_scheme(watch_); }

// Another name for the same device counts as well, if it leads to the same watched name. While the
// device is away its other names may not resolve, and then only the opened path or the watched
// name matches.
bool Presence::watching_for(const std::string &path) const
{
    return watching_ && (path == path_ || lasting_name(path, usb_, places_) == watch_);
}

// Sets the state directly instead of through enter(), so a fresh open says nothing and the counts
// start at zero.
void Presence::opened(const std::string &path, const std::optional<serial::UsbAdapter> &usb)
{
    path_ = path;
    lost_why_.clear();
    usb_ = usb;
    firmware_.reset();
    // Worked out now, while the device is present: its links cannot be followed once it is
    // unplugged.
    watch_ = lasting_name(path, usb, places_);
    watching_ = false;
    returning_ = false;
    refused_what_.clear();
    refused_.reset();
    asked_.reset();
    heard_id_.reset();
    // Without a board id no HELLO is checked, so the peer counts as our own from the start;
    // answered() depends on that.
    peer_ = board_id_ ? Peer::Unknown : Peer::Own;
    state_ = LinkState::Connected;
    since_ = wall_seconds();
    changes_ = failed_ = switches_failed_ = 0;
    away_ms_ = 0;
}

// When the device is still being watched for, a failed open changes nothing, so the absence goes
// on with its path and counts.
void Presence::open_failed(const std::string &path, bool keep_watching)
{
    if (keep_watching)
        return;
    watching_ = false;
    path_ = path;
    enter(LinkState::Closed);
}

void Presence::closed()
{
    watching_ = false;
    returning_ = false;
    enter(LinkState::Closed);
}

void Presence::lost(const std::string &why)
{
    lost_why_ = why;
    // Without a board id a returning device could not be checked, so none is watched for, and the
    // line said promises no return.
    if (!board_id_) {
        enter(LinkState::Gone, (why.empty() ? path_ + " is gone (unplugged?)" : path_ + ": " + why) +
                                   "; every call fails until the port is opened again");
        return;
    }
    watching_ = true;
    returning_ = false;
    asked_.reset();
    asked_at_ = {}; // a network device is tried again at the next call
    enter_gone();
}

// Needs a board id, which it dereferences, and the outcome of the last HELLO in peer_, heard_id_
// and answered_hello_.
void Presence::refuse()
{
    const char *own = board_name(*board_id_);
    const char *other = heard_id_ ? board_name(*heard_id_) : nullptr;
    const std::string what = peer_ == Peer::Other && other
                                 ? std::string("a ") + other + " answers on " + path_ + ", not a " + own
                                 : "what answers on " + path_ + " is not a " + own + " board";
    watching_ = true;
    returning_ = false;
    // A real answer marks the device as refused, and worth_asking() then turns it down until its
    // mark changes. Otherwise it is only noted as asked now, so it is tried again after
    // kProbeInterval, with no quick asks.
    if (answered_hello_) {
        refused_ = mark_of(watch_);
    } else {
        refused_.reset();
        asked_ = mark_of(watch_);
        asked_at_ = Clock::now();
        garbled_ = false;
    }
    // Must come before the check of said_refused_: on leaving Connected, enter() clears that flag,
    // and would wipe one set earlier.
    enter(LinkState::NotAnswering);
    if (!said_refused_) {
        say(what + "; not using it");
        said_refused_ = true;
    }
}

std::string Presence::other_adapter(const std::optional<serial::UsbAdapter> &usb) const
{
    // The port counts too, so the same adapter moved to another USB port is taken for another one.
    const auto same = [](const serial::UsbAdapter &a, const serial::UsbAdapter &b) {
        return a.vendor == b.vendor && a.product == b.product && a.serial == b.serial && a.port == b.port;
    };
    if (!usb_ && !usb)
        return {};
    if (usb_ && usb && same(*usb_, *usb))
        return {};
    return "another adapter (" + (usb ? serial::adapter_text(*usb) : std::string("no USB adapter")) + ", was " +
           (usb_ ? serial::adapter_text(*usb_) : std::string("none")) + ")";
}

void Presence::refuse_return(const std::string &what)
{
    watching_ = true;
    returning_ = false;
    // Marked as refused whatever it answered, so it is left alone until it is unplugged or
    // replaced.
    refused_ = mark_of(watch_);
    refused_what_ = what;
    enter(LinkState::NotAnswering);
    if (!said_refused_) {
        say(path_ + " is back, but it is " + what + "; not using it");
        said_refused_ = true;
    }
}

// Clears what the previous HELLO left, so that refuse() judges by this one alone.
void Presence::asking()
{
    peer_ = Peer::Unknown;
    heard_id_.reset();
    answered_hello_ = false;
}

void Presence::heard_hello(const Answer &answer)
{
    if (!board_id_)
        return;
    // Set for an answer of any outcome, even a refusal: that is what makes a later refuse() last.
    answered_hello_ = true;
    if (answer.outcome == Outcome::Ok) {
        heard_id_ = answer.payload[0];
        // An id equal to ours is Own, a different one that board_name() knows is Other, and an
        // unknown one is NotABoard.
        peer_ = *heard_id_ == *board_id_ ? Peer::Own : board_name(*heard_id_) ? Peer::Other : Peer::NotABoard;
    } else {
        peer_ = Peer::NotABoard;
    }
}

// Leaves answered_hello_ as asking() cleared it, so a refusal that follows is retried at the
// probe's pace.
Peer Presence::unanswered(Heard heard)
{
    switch (heard) {
    case Heard::Damaged: peer_ = Peer::Garbled; break;
    case Heard::Foreign: peer_ = Peer::NotABoard; break;
    case Heard::Nothing: peer_ = Peer::Silent; break;
    }
    return peer_;
}

void Presence::heard_firmware(const std::string &text)
{
    // While a returning device is being checked, its text is not taken, so firmware_ still
    // describes the board that left.
    if (!firmware_ && !returning_)
        firmware_ = text;
}

// The line stays open and watching_ is untouched; the next answer from our own board brings the
// state back through answered().
void Presence::fell_silent()
{
    enter(LinkState::NotAnswering, by_network()
                                       ? "no answer from the board through " + path_ +
                                             " (the board, its exporter's device or the network between is silent; "
                                             "a slow network needs a longer ?answer_ms=)"
                                       : "no answer from the board on " + path_ + " (is it powered and connected?)");
}

// Looked for at every call while away: a stat of its name, or for a network
// device a connection tried at most once each kProbeInterval.
bool Presence::worth_asking()
{
    if (by_network()) {
        const auto now = Clock::now();
        // A default time point means no try since the loss, so the first call connects at once.
        if (asked_at_ != Clock::time_point{} && now - asked_at_ < kProbeInterval)
            return false;
        asked_at_ = now;
        return true;
    }
    const auto mark = mark_of(watch_);
    if (!mark) {
        // With the name gone both marks are dropped, so whatever appears there next is asked
        // without waiting.
        refused_.reset();
        asked_.reset();
        enter_gone();
        return false;
    }
    if (refused_ && *refused_ == *mark)
        return false;
    refused_.reset();
    const auto now = Clock::now();
    if (asked_ && *asked_ == *mark) {
        // With kQuickAsks at 3, a device whose answer came garbled is asked again at each of the
        // next three calls, then at most once every 1000 ms.
        const bool quick = garbled_ && quick_asks_ < kQuickAsks;
        if (!quick && now - asked_at_ < kProbeInterval)
            return false;
        if (quick)
            ++quick_asks_;
    } else {
        quick_asks_ = 0;
    }
    // Noted before the device is opened, so an open that fails also counts as an ask and waits its
    // turn.
    asked_ = mark;
    asked_at_ = now;
    returning_ = true;
    return true;
}

// watching_ stays set, so later calls try the device again.
void Presence::back_unopenable(const std::string &why)
{
    returning_ = false;
    enter(LinkState::NotAnswering, path_ + " is back but cannot be opened: " + why);
}

void Presence::back()
{
    watching_ = false;
    returning_ = false;
    asked_.reset();
    garbled_ = false;
    quick_asks_ = 0;
    refused_what_.clear();
    enter(LinkState::Connected);
}

void Presence::back_not_answering(bool garbled)
{
    garbled_ = garbled;
    returning_ = false;
    enter(LinkState::NotAnswering, path_ + " is back but not answering");
}

// Leaves asked_ and asked_at_ alone, so looking does not delay the next real ask. A refused device
// that is still there keeps its state.
void Presence::look_while_away()
{
    const auto mark = mark_of(watch_);
    if (!mark)
        enter_gone();
    else if (state_ == LinkState::Gone && !(refused_ && *refused_ == *mark))
        enter(LinkState::NotAnswering); // its line waits for a call to ask it
}

int fill_link_state(const LinkReport &report, qm_link_state *out)
{
    if (!out)
        return QM_LINK_STATE_NO_RECORD;
    // A record of another layout is not ours to write in, nor one smaller than
    // ours: its size is all of it that the caller has.
    if (out->version != QM_LINK_STATE_VERSION || out->size < sizeof(qm_link_state))
        return QM_LINK_STATE_UNKNOWN_LAYOUT;
    // Built aside and zeroed, so each text ends in NUL and the caller's record is written in one
    // go, after both checks.
    qm_link_state filled{};
    filled.size = sizeof filled;
    filled.version = QM_LINK_STATE_VERSION;
    filled.state = static_cast<int32_t>(report.state);
    filled.since = report.since;
    filled.failed = report.failed;
    filled.changes = report.changes;
    filled.away_ms = report.away_ms;
    filled.repeated = static_cast<uint32_t>(report.repeated);
    filled.answer_ms = report.answer_ms;
    filled.latency_ms = report.latency_ms;
    filled.switches_failed = report.switches_failed;
    const auto copy = [](const std::string &text, char(&field)[256]) {
        // At most 255 bytes are copied, so the last stays NUL: a path of 300 characters is cut to
        // its first 255.
        std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
    };
    copy(report.path, filled.path);
    copy(report.refused, filled.refused);
    // Writes only our layout's size. A larger record keeps its tail, but its size field now holds
    // ours.
    std::memcpy(out, &filled, sizeof filled);
    return QM_LINK_STATE_FILLED;
}

} // namespace qm::proto
