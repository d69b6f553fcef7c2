// The board link: what the exchanges give turned into the board's presence,
// and the device that went away taken back when it answers as ours again.
#include "board_link.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>

#include "answer_allowance.h"

namespace qm::proto {

using serial::Clock;

namespace {

std::string refusal_text(Refusal reason)
{
    switch (reason) {
    case Refusal::UnknownCommand: return "unknown command";
    case Refusal::BadLength: return "wrong payload length";
    case Refusal::BadArgument: return "argument out of range";
    case Refusal::StoreFailed: return "the default level could not be stored";
    }
    return "reason " + std::to_string(static_cast<int>(reason));
}

// What the system says of the adapter the line is on.
std::optional<serial::UsbAdapter> adapter_of(const serial::Line &line)
{
    struct stat st {};
    if (!line.is_open() || ::fstat(line.fd(), &st) != 0 || !S_ISCHR(st.st_mode))
        return std::nullopt;
    return serial::usb_adapter(st.st_rdev);
}

} // namespace

void BoardLink::reset_state()
{
    exchanges_.reset();
    last_probe_ = {};
}

void BoardLink::answered(Command command, const Answer &answer, bool awaited)
{
    // Most answers are a switch's or a read's, and tell the presence nothing new.
    if (command == Command::Hello || command == Command::FirmwareVersion ||
        (answer.outcome == Outcome::Refused && !awaited))
        tell_presence(command, answer, awaited);
    presence_.answered();
}

void BoardLink::tell_presence(Command command, const Answer &answer, bool awaited)
{
    if (command == Command::Hello)
        presence_.heard_hello(answer);
    if (command == Command::FirmwareVersion && answer.ok())
        presence_.heard_firmware(std::string(answer.payload.begin(), answer.payload.end()));
    // Nobody waits for this answer to hear of the refusal: say it.
    if (answer.outcome == Outcome::Refused && !awaited)
        presence_.say("the board refused " + std::string(info_of(command).name) + ": " + refusal_text(answer.reason));
}

void BoardLink::missed()
{
    if (exchanges_.silent() && presence_.peer() == Peer::Own)
        presence_.fell_silent();
}

bool BoardLink::open(const std::string &path)
{
    // Opening the device that is away, while it is still away, keeps watching for it.
    const bool keep_watching = presence_.watching_for(path);
    if (line_.is_open())
        settle();
    line_.close();
    reset_state();
    std::string why;
    if (!line_.open(path, baud_, why)) {
        presence_.say(why);
        presence_.open_failed(path, keep_watching);
        return false;
    }
    presence_.opened(path, adapter_of(line_));
    allow_for_line();
    return true;
}

bool BoardLink::set_answer_ms(int ms)
{
    if (ms < 0 || static_cast<unsigned>(ms) > kMaxAnswerMs)
        return false;
    set_answer_ms_ = static_cast<unsigned>(ms);
    return true;
}

void BoardLink::allow_for_line()
{
    answer_ms_ = 0;
    said_late_ = false;
    // The program's own first, then what the device's name asks (a network
    // device's ?answer_ms=), then the setting.
    if (set_answer_ms_) {
        answer_ms_ = *set_answer_ms_;
    } else if (const auto named = line_.answer_allowance(); named.count() > 0) {
        answer_ms_ = static_cast<unsigned>(named.count());
    } else if (board_id_) {
        const std::string name = answer_setting_name(*board_id_);
        if (const char *text = std::getenv(name.c_str()); text && *text) {
            if (const auto ms = parse_answer_ms(text))
                answer_ms_ = *ms;
            else
                presence_.say(answer_setting_error(name, text) + "; it is taken as 0");
        }
    }
    repeated_before_ = exchanges_.repeated();
    allow_for_adapter();
}

void BoardLink::allow_for_adapter()
{
    latency_ms_ = serial::adapter_latency_ms(line_.fd());
    exchanges_.set_allowance(std::chrono::milliseconds(answer_ms_ + latency_ms_));
}

// Requests still on their way out would be flushed with the queues: let them
// reach the board first.
void BoardLink::close()
{
    if (line_.is_open())
        settle();
    line_.close();
    reset_state();
    presence_.closed();
}

void BoardLink::lose_device()
{
    const std::string why = line_.lost();
    line_.close();
    reset_state();
    presence_.lost(why);
}

void BoardLink::refuse()
{
    line_.close();
    reset_state();
    presence_.refuse();
}

void BoardLink::hint_if_late(std::uint64_t late_before)
{
    if (exchanges_.late() == late_before || said_late_ || !board_id_)
        return;
    // Its answers do come, after their wait: a line slower than its wire.
    presence_.say("answers from the board on " + presence_.path() +
                  " come after their wait (a slow or remote line?): allow for it with " +
                  answer_setting_name(*board_id_) + "=MS, now " + std::to_string(answer_ms_ + latency_ms_) + " ms");
    said_late_ = true;
}

Peer BoardLink::ask_hello(Exchanges::Again again)
{
    const std::uint64_t late = exchanges_.late();
    const Exchanges::Marks marks = exchanges_.marks();
    presence_.asking();
    const std::optional<Ticket> hello = exchanges_.send(Command::Hello, {}, true, again);
    last_probe_ = Clock::now();
    if (!hello || !exchanges_.await(*hello)) {
        lose_device();
        return Peer::Unknown;
    }
    exchanges_.forget_done();
    if (presence_.peer() != Peer::Unknown)
        return presence_.peer(); // taken from its answer
    hint_if_late(late);
    return presence_.unanswered(exchanges_.heard_since(marks));
}

Peer BoardLink::identify()
{
    if (!line_.is_open())
        return presence_.peer();
    const Peer peer = ask_hello(Exchanges::Again::OnLoss);
    if (!line_.is_open())
        return peer;
    if (peer == Peer::Other || peer == Peer::NotABoard) {
        refuse();
    } else if (peer == Peer::Silent || peer == Peer::Garbled) {
        exchanges_.set_silent();
        presence_.fell_silent();
    }
    return peer;
}

bool BoardLink::usable()
{
    if (!line_.is_open() && !(presence_.watching() && come_back()))
        return false;
    if (!exchanges_.receive_now()) {
        lose_device();
        return false;
    }
    exchanges_.forget_done();
    if (presence_.peer() == Peer::Unknown)
        identify();
    if (!line_.is_open())
        return false;
    if (presence_.peer() == Peer::Other || presence_.peer() == Peer::NotABoard) {
        refuse(); // a probe's answer
        return false;
    }
    if (presence_.peer() != Peer::Own) {
        probe();
        return false;
    }
    return true;
}

// A device found where the one that went away was is opened again with the
// same settings. It must be on the same adapter, answer HELLO as this
// library's board and give the firmware text the board gave before anything
// else is sent to it.
bool BoardLink::come_back()
{
    if (!presence_.worth_asking())
        return false;
    std::string why;
    const auto deadline = Clock::now() + answer_wait(Command::Hello, baud_) + exchanges_.allowance();
    if (!line_.reopen(presence_.watched(), baud_, deadline, why)) {
        // A network device that takes no connection is still away; one that
        // takes it and refuses us (in use by another client) is back, not ours.
        if (presence_.by_network() && line_.lost().empty())
            presence_.still_gone();
        else
            presence_.back_unopenable(why);
        return false;
    }
    reset_state();
    allow_for_adapter();
    // A network device has no adapter to show: only its firmware text tells it.
    if (const std::string other = presence_.other_adapter(adapter_of(line_)); !other.empty()) {
        line_.close();
        presence_.refuse_return(other);
        return false;
    }
    // A device that is back but silent is asked once a second; one whose
    // answer came damaged is asked again at once.
    const Peer peer = ask_hello(Exchanges::Again::OnDamage);
    if (!line_.is_open())
        return false; // gone again at once
    if (peer == Peer::Other || peer == Peer::NotABoard) {
        refuse();
        return false;
    }
    if (peer == Peer::Own) {
        bool answered = true;
        const std::string other = not_the_one(answered);
        if (!line_.is_open())
            return false;
        if (answered && other.empty()) {
            presence_.back();
            return true;
        }
        line_.close();
        reset_state();
        if (!other.empty())
            presence_.refuse_return(other);
        else
            presence_.back_not_answering(false);
        return false;
    }
    line_.close();
    reset_state();
    presence_.back_not_answering(peer == Peer::Garbled);
    return false;
}

std::string BoardLink::not_the_one(bool &answered)
{
    const std::optional<std::string> &was = presence_.firmware();
    if (!was)
        return {};
    const std::optional<std::string> now = ask_text(Command::FirmwareVersion);
    answered = now.has_value();
    if (!now || *now == *was)
        return {};
    return "another board (firmware \"" + *now + "\", was \"" + *was + "\")";
}

std::optional<std::string> BoardLink::ask_text(Command command)
{
    const std::optional<Ticket> request = exchanges_.send(command, {}, true);
    if (!request || !exchanges_.await(*request)) {
        lose_device();
        return std::nullopt;
    }
    const Answer answer = exchanges_.take_answer(*request);
    exchanges_.forget_done();
    if (!answer.ok())
        return std::nullopt;
    return std::string(answer.payload.begin(), answer.payload.end());
}

LinkReport BoardLink::report()
{
    if (line_.is_open()) {
        pollfd p{line_.fd(), 0, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            lose_device();
    } else if (presence_.watching()) {
        presence_.look_while_away();
    }
    LinkReport r = presence_.report();
    r.repeated = exchanges_.repeated() - repeated_before_;
    r.answer_ms = answer_ms_;
    r.latency_ms = latency_ms_;
    return r;
}

Answer BoardLink::failed(Command command, Answer answer)
{
    if (answer.outcome != Outcome::Ok && answer.outcome != Outcome::Refused)
        presence_.count_failed(changes_board(command));
    return answer;
}

void BoardLink::probe()
{
    const auto now = Clock::now();
    if (exchanges_.in_flight() != 0 || now - last_probe_ < kProbeInterval)
        return;
    last_probe_ = now;
    // The next probe is the repeat of this one.
    if (!exchanges_.send(Command::Hello, {}, false, Exchanges::Again::Never))
        lose_device();
}

Answer BoardLink::call(Command command, std::span<const uint8_t> args)
{
    if (!usable())
        return failed(command, {});
    if (exchanges_.silent()) {
        probe();
        return failed(command, {Outcome::NoAnswer, {}, {}});
    }
    const std::uint64_t late = exchanges_.late();
    const std::optional<Ticket> request = exchanges_.send(command, args, true);
    if (!request || !exchanges_.await(*request)) {
        lose_device();
        return failed(command, {});
    }
    Answer answer = exchanges_.take_answer(*request);
    if (answer.outcome == Outcome::NoAnswer)
        hint_if_late(late);
    if (answer.outcome == Outcome::NoAnswer) {
        // Whatever arrives late belongs to this request or earlier ones; do not
        // let it meet the next.
        exchanges_.drop_input();
    }
    exchanges_.forget_done();
    return failed(command, std::move(answer));
}

bool BoardLink::post(Command command, std::span<const uint8_t> args)
{
    if (!usable()) {
        presence_.count_failed(changes_board(command));
        return false;
    }
    const bool was_silent = exchanges_.silent();
    // A silent board is never waited on, not even for room on the line.
    std::optional<Ticket> request;
    if (!(was_silent && exchanges_.in_flight() >= kMaxInFlight)) {
        request = exchanges_.send(command, args, false);
        if (!request)
            lose_device();
    }
    const bool sent = request && !exchanges_.done(*request) && !was_silent;
    if (!sent)
        presence_.count_failed(changes_board(command));
    return sent;
}

std::optional<Ticket> BoardLink::post_kept(Command command)
{
    if (!usable()) {
        failed(command, {});
        return std::nullopt;
    }
    if (exchanges_.silent()) {
        probe();
        failed(command, {Outcome::NoAnswer, {}, {}});
        return std::nullopt;
    }
    const std::optional<Ticket> request = exchanges_.send_kept(command);
    if (!request) {
        lose_device();
        failed(command, {});
        return std::nullopt;
    }
    return request;
}

std::optional<Answer> BoardLink::take(Ticket ticket, bool wait)
{
    // Whatever came meanwhile is read first, without waiting; the kept
    // answers went with a line that closed or was lost.
    if (!line_.is_open())
        return Answer{};
    if (!exchanges_.receive(Clock::now())) {
        lose_device();
        return Answer{};
    }
    exchanges_.forget_done();
    Exchanges::Kept kept = exchanges_.kept(ticket);
    if (kept == Exchanges::Kept::Unknown)
        return Answer{};
    // A read is safe to ask again late, unlike a switch; not of a board fallen silent.
    if (kept == Exchanges::Kept::In && exchanges_.may_ask_kept_again(ticket) && !exchanges_.silent()) {
        if (!exchanges_.ask_kept_again(ticket)) {
            lose_device();
            return Answer{};
        }
        kept = Exchanges::Kept::Open;
    }
    if (kept == Exchanges::Kept::Open) {
        if (!wait)
            return std::nullopt;
        if (!exchanges_.await_kept(ticket)) {
            lose_device();
            return Answer{};
        }
    }
    Exchanges::KeptAnswer taken = exchanges_.take_kept(ticket);
    exchanges_.forget_done();
    return failed(taken.command, std::move(taken.answer));
}

void BoardLink::settle()
{
    if (line_.is_open() && !exchanges_.settle())
        lose_device();
}

int BoardLink::read_text(Command command, char *buf)
{
    if (!buf)
        return -1;
    const Answer answer = call(command);
    if (!answer.ok())
        return -1;
    // The answer's length was checked against the text's limit; the bound here
    // keeps the caller's buffer safe whatever comes.
    const std::size_t n = std::min(answer.payload.size(), kMaxText);
    std::copy_n(answer.payload.begin(), n, buf);
    buf[n] = '\0';
    return static_cast<int>(std::strlen(buf));
}

} // namespace qm::proto
