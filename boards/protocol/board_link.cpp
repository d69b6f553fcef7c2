// Request/answer exchanges of our protocol over a serial line: requests may be
// sent ahead of their answers, which are matched by sequence as they come in.
#include "board_link.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>

#include "qm_link_state.h"

namespace qm::proto {

using serial::Clock;
using serial::wire_time;

std::chrono::microseconds answer_wait(Command command, unsigned baud)
{
    return wire_time(encoded_size(info_of(command).request_len) + answer_wire_max(command), baud) + kAnswerMargin;
}

namespace {

// Room for the answers of a whole line of switches, so one read mostly takes all there is.
constexpr std::size_t kReadChunk = 512;

std::int64_t wall_seconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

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

} // namespace

void BoardLink::say(const std::string &text) const
{
    std::fprintf(stderr, "%s: %s\n", prefix_, serial::escaped(text).c_str());
}

std::string lasting_name(const std::string &path, const std::string &by_id)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::path(path).parent_path() == fs::path(by_id))
        return path;
    const fs::path device = fs::canonical(path, ec);
    if (ec)
        return path;
    for (const auto &entry : fs::directory_iterator(by_id, ec)) {
        std::error_code e;
        if (fs::canonical(entry.path(), e) == device && !e)
            return entry.path().string();
    }
    return path;
}

void BoardLink::reset_state()
{
    in_flight_.clear();
    reader_.reset();
    misses_ = 0;
    last_probe_ = {};
}

std::optional<BoardLink::DeviceMark> BoardLink::mark_of(const std::string &name)
{
    struct stat link {};
    struct stat device {};
    if (::lstat(name.c_str(), &link) != 0 || ::stat(name.c_str(), &device) != 0)
        return std::nullopt;
    const auto ns = [](const timespec &t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return DeviceMark{device.st_rdev, device.st_ino, link.st_ino, ns(link.st_ctim), ns(device.st_ctim)};
}

void BoardLink::enter(LinkState next, const std::string &line)
{
    const auto say_first = [&] {
        bool &said = next == LinkState::Gone ? said_gone_ : said_silent_;
        if (!said && !line.empty() && !(next == LinkState::NotAnswering && said_refused_)) {
            say(line);
            said = true;
        }
    };
    if (next == state_) {
        say_first(); // entered without a line: from a look that asked nothing
        return;
    }
    const auto now = Clock::now();
    const bool away = state_ == LinkState::Gone || state_ == LinkState::NotAnswering;
    if (state_ == LinkState::Connected && (next == LinkState::Gone || next == LinkState::NotAnswering)) {
        absent_since_ = now;
        said_gone_ = said_silent_ = said_refused_ = false;
        gone_again_ = silent_again_ = 0;
        failed_ = 0;
        away_ms_ = 0;
    }
    if (next == LinkState::Gone && said_gone_)
        ++gone_again_;
    else if (next == LinkState::NotAnswering && (said_silent_ || said_refused_))
        ++silent_again_;
    else if (next == LinkState::Gone || next == LinkState::NotAnswering)
        say_first();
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

bool BoardLink::open(const std::string &path)
{
    // Opening the device that is away, while it is still away, keeps watching for it.
    const bool keep_watching = watching_ && (path == path_ || lasting_name(path) == watch_);
    if (line_.is_open())
        settle();
    line_.close();
    reset_state();
    std::string why;
    if (!line_.open(path, baud_, why)) {
        say(why);
        if (!keep_watching) {
            watching_ = false;
            path_ = path;
            enter(LinkState::Closed);
        }
        return false;
    }
    path_ = path;
    watch_ = lasting_name(path);
    watching_ = false;
    refused_.reset();
    asked_.reset();
    heard_id_.reset();
    peer_ = board_id_ ? Peer::Unknown : Peer::Own;
    state_ = LinkState::Connected;
    since_ = wall_seconds();
    changes_ = failed_ = 0;
    away_ms_ = 0;
    return true;
}

// Requests still on their way out would be flushed with the queues: let them
// reach the board first.
void BoardLink::close()
{
    if (line_.is_open())
        settle();
    line_.close();
    watching_ = false;
    reset_state();
    enter(LinkState::Closed);
}

void BoardLink::lose_device()
{
    line_.close();
    reset_state();
    if (!board_id_) {
        enter(LinkState::Gone, path_ + " is gone (unplugged?); every call fails until the port is opened again");
        return;
    }
    watching_ = true;
    asked_.reset();
    enter(LinkState::Gone, path_ + " is gone (unplugged?); calls fail until it is back");
}

void BoardLink::refuse()
{
    const char *own = board_name(*board_id_);
    const char *other = heard_id_ ? board_name(*heard_id_) : nullptr;
    const std::string what = peer_ == Peer::Other && other
                                 ? std::string("a ") + other + " answers on " + path_ + ", not a " + own
                                 : "what answers on " + path_ + " is not a " + own + " board";
    line_.close();
    reset_state();
    watching_ = true;
    refused_ = mark_of(watch_);
    enter(LinkState::NotAnswering);
    if (!said_refused_) {
        say(what + "; not using it");
        said_refused_ = true;
    }
}

Peer BoardLink::ask_hello()
{
    const std::size_t damaged = reader_.damaged();
    const std::size_t rejected = reader_.rejected();
    const std::size_t delimiters = reader_.delimiters();
    const std::uint64_t heard = bytes_heard_;
    peer_ = Peer::Unknown;
    heard_id_.reset();
    InFlight *hello = send(Command::Hello, {}, true);
    last_probe_ = Clock::now();
    if (hello)
        receive(hello->deadline, hello);
    if (!line_.is_open())
        return Peer::Unknown;
    forget_done();
    if (peer_ != Peer::Unknown)
        return peer_; // taken from its answer
    line_.flush_input();
    reader_.reset();
    // A frame of ours that the line damaged, or the start of one that came too
    // late, may still be our board: it is asked again later. Bytes that hold
    // no frame of ours (none begins without a delimiter) are no board of ours.
    const bool heard_any = bytes_heard_ != heard;
    if (reader_.damaged() != damaged)
        peer_ = Peer::Garbled;
    else if (reader_.rejected() != rejected || (heard_any && reader_.delimiters() == delimiters))
        peer_ = Peer::NotABoard;
    else
        peer_ = heard_any ? Peer::Garbled : Peer::Silent;
    return peer_;
}

Peer BoardLink::identify()
{
    if (!line_.is_open())
        return peer_;
    const Peer peer = ask_hello();
    if (!line_.is_open())
        return peer;
    if (peer == Peer::Other || peer == Peer::NotABoard) {
        refuse();
    } else if (peer == Peer::Silent || peer == Peer::Garbled) {
        misses_ = kMissesForSilence;
        enter(LinkState::NotAnswering, "no answer from the board on " + path_ + " (is it powered and connected?)");
    }
    return peer;
}

bool BoardLink::usable()
{
    if (!line_.is_open() && !(watching_ && come_back()))
        return false;
    receive(Clock::now(), nullptr);
    forget_done();
    if (line_.is_open() && peer_ == Peer::Unknown)
        identify();
    if (!line_.is_open())
        return false;
    if (peer_ == Peer::Other || peer_ == Peer::NotABoard) {
        refuse(); // a probe's answer
        return false;
    }
    if (peer_ != Peer::Own) {
        probe();
        return false;
    }
    return true;
}

// Looked for at every call while away: a stat of its name. A device found
// there is opened again with the same settings and must answer HELLO as this
// library's board before anything else is sent to it.
bool BoardLink::come_back()
{
    const auto mark = mark_of(watch_);
    if (!mark) {
        refused_.reset();
        asked_.reset();
        enter(LinkState::Gone, path_ + " is gone (unplugged?); calls fail until it is back");
        return false;
    }
    if (refused_ && *refused_ == *mark)
        return false;
    refused_.reset();
    const auto now = Clock::now();
    if (asked_ && *asked_ == *mark && now - asked_at_ < kProbeInterval)
        return false;
    asked_ = mark;
    asked_at_ = now;
    std::string why;
    if (!line_.open(watch_, baud_, why)) {
        enter(LinkState::NotAnswering, path_ + " is back but cannot be opened: " + why);
        return false;
    }
    reset_state();
    const Peer peer = ask_hello();
    if (peer == Peer::Own) {
        watching_ = false;
        asked_.reset();
        enter(LinkState::Connected);
        return true;
    }
    if (!line_.is_open())
        return false; // gone again at once
    if (peer == Peer::Other || peer == Peer::NotABoard) {
        refuse();
        return false;
    }
    line_.close();
    reset_state();
    enter(LinkState::NotAnswering, path_ + " is back but not answering");
    return false;
}

LinkReport BoardLink::report()
{
    if (line_.is_open()) {
        pollfd p{line_.fd(), 0, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            lose_device();
    } else if (watching_) {
        // What a call would find, without asking: nothing is sent from here.
        const auto mark = mark_of(watch_);
        if (!mark)
            enter(LinkState::Gone, path_ + " is gone (unplugged?); calls fail until it is back");
        else if (state_ == LinkState::Gone && !(refused_ && *refused_ == *mark))
            enter(LinkState::NotAnswering); // its line waits for a call to ask it
    }
    return {state_, since_, failed_, changes_, away_ms_, path_};
}

int fill_link_state(const LinkReport &report, qm_link_state *out)
{
    if (!out)
        return -1;
    *out = {};
    out->state = static_cast<int>(report.state);
    out->since = report.since;
    out->failed = report.failed;
    out->changes = report.changes;
    out->away_ms = report.away_ms;
    const std::size_t n = std::min(report.path.size(), sizeof out->path - 1);
    std::memcpy(out->path, report.path.data(), n);
    return 0;
}

Answer BoardLink::failed(Answer answer)
{
    if (answer.outcome != Outcome::Ok && answer.outcome != Outcome::Refused)
        ++failed_;
    return answer;
}

void BoardLink::answered()
{
    misses_ = 0;
    if (peer_ == Peer::Own)
        enter(LinkState::Connected);
}

void BoardLink::missed(const InFlight &request)
{
    // A board that sent anything at all since (a corrupt answer, say) is alive.
    if (bytes_heard_ == request.heard_before)
        ++misses_;
    else
        misses_ = 0;
    if (silent() && peer_ == Peer::Own)
        enter(LinkState::NotAnswering, "no answer from the board on " + path_ + " (is it powered and connected?)");
}

void BoardLink::expire(Clock::time_point now)
{
    for (auto &r : in_flight_) {
        if (r.done || r.deadline > now)
            continue;
        r.done = true;
        r.answer.outcome = Outcome::NoAnswer;
        missed(r);
    }
}

void BoardLink::take(const Frame &frame)
{
    auto it = std::find_if(in_flight_.begin(), in_flight_.end(),
                           [&](const InFlight &r) { return !r.done && r.sequence == frame.sequence; });
    // Anything not answering a request still in flight is stale and passed over.
    if (it == in_flight_.end())
        return;
    const Command command = it->command;
    const CommandInfo &info = info_of(command);
    Answer &answer = it->answer;
    if (frame.command == kRefusalCode && frame.payload.size() == 2 && frame.payload[0] == info.command_code()) {
        answer.outcome = Outcome::Refused;
        answer.reason = static_cast<Refusal>(frame.payload[1]);
    } else if (frame.command == answer_code(command) && frame.payload.size() <= answer_max_len(info.answer) &&
               (info.answer == AnswerKind::Text || frame.payload.size() == answer_max_len(info.answer))) {
        answer.outcome = Outcome::Ok;
        answer.payload = frame.payload;
    } else {
        return;
    }
    it->done = true;
    if (command == Command::Hello && board_id_) {
        if (answer.outcome == Outcome::Ok) {
            heard_id_ = answer.payload[0];
            peer_ = *heard_id_ == *board_id_ ? Peer::Own : board_name(*heard_id_) ? Peer::Other : Peer::NotABoard;
        } else {
            peer_ = Peer::NotABoard;
        }
    }
    // Nobody waits for this answer to hear of the refusal: say it.
    if (answer.outcome == Outcome::Refused && !it->awaited)
        say("the board refused " + std::string(info.name) + ": " + refusal_text(answer.reason));
    // The board answers in order: what was sent before this and is still open is lost.
    for (auto before = in_flight_.begin(); before != it; ++before)
        if (!before->done) {
            before->done = true;
            before->answer.outcome = Outcome::NoAnswer;
        }
    answered();
}

void BoardLink::hear(std::span<const uint8_t> bytes)
{
    bytes_heard_ += bytes.size();
    for (const uint8_t byte : bytes)
        if (const auto frame = reader_.push(byte))
            take(*frame);
}

bool BoardLink::take_what_is_there()
{
    const auto now = Clock::now();
    const bool may_have_come =
        std::any_of(in_flight_.begin(), in_flight_.end(), [&](const InFlight &r) { return !r.done && r.due <= now; });
    // Before any answer can be complete, reading would only wake us for part of
    // one; with none awaited, whatever came is stale and read with the next
    // answer. A hang-up is told by the write or the wait that follows.
    if (!may_have_come)
        return true;
    std::array<uint8_t, kReadChunk> chunk; // only what was read is looked at
    for (;;) {
        std::size_t got = 0;
        if (line_.read_now(chunk, got) == serial::Io::Gone) {
            lose_device();
            return false;
        }
        hear(std::span(chunk).first(got));
        if (got < chunk.size())
            return true;
    }
}

void BoardLink::receive(Clock::time_point until, const InFlight *wanted)
{
    if (wanted && !wanted->done && line_.sleep_until(std::min(wanted->due, until)) == serial::Io::Gone) {
        lose_device();
        return;
    }
    // What the line already holds is read before anything counts as missed: an
    // answer that came in time may have waited there for a later call.
    if (!take_what_is_there())
        return;
    std::array<uint8_t, kReadChunk> chunk;
    for (;;) {
        if (wanted && wanted->done)
            return;
        // Past `until` with nothing to miss, all there is has been read. Before
        // a request counts as missed, the line's poll tells a hang-up apart.
        const auto now = Clock::now();
        if (now >= until && std::none_of(in_flight_.begin(), in_flight_.end(),
                                         [&](const InFlight &r) { return !r.done && r.deadline <= now; }))
            return;
        std::size_t got = 0;
        const serial::Io io = line_.read_some(chunk, until, got);
        if (io == serial::Io::Gone) {
            lose_device();
            return;
        }
        if (io == serial::Io::Timeout) {
            expire(Clock::now());
            return;
        }
        hear(std::span(chunk).first(got));
    }
}

void BoardLink::forget_done()
{
    while (!in_flight_.empty() && in_flight_.front().done)
        in_flight_.pop_front();
}

BoardLink::InFlight *BoardLink::send(Command command, std::span<const uint8_t> args, bool awaited)
{
    if (in_flight_.size() >= kMaxInFlight) {
        receive(in_flight_.front().deadline, &in_flight_.front());
        if (!line_.is_open())
            return nullptr;
        forget_done();
    }
    const uint8_t sequence = ++sequence_;
    const auto now = Clock::now();
    // The board answers in order, so this answer comes after those still awaited.
    auto start = now;
    if (!in_flight_.empty() && !in_flight_.back().done)
        start = std::max(now, in_flight_.back().deadline - kAnswerMargin);
    const auto wait = answer_wait(command, baud_);
    // The request's last byte leaves after those queued before it; its answer
    // follows the board's turnaround, and the answers still to come before it.
    sent_until_ = std::max(now, sent_until_) + wire_time(encoded_size(info_of(command).request_len), baud_);
    auto due = sent_until_ + kTurnaround;
    for (const InFlight &r : in_flight_)
        if (!r.done)
            due = std::max(due, r.due);
    due += wire_time(answer_wire_max(command), baud_);
    in_flight_.push_back(
        {sequence, command, start + wait, std::min(due, start + wait), bytes_heard_, awaited, {}, false});
    InFlight *request = &in_flight_.back();
    const Bytes frame = encode_frame({static_cast<uint8_t>(command), sequence, Bytes(args.begin(), args.end())});
    const serial::Io io = line_.write_all(frame, now + wait);
    if (io == serial::Io::Gone) {
        lose_device();
        return nullptr;
    }
    if (io == serial::Io::Timeout) {
        request->done = true;
        request->answer.outcome = Outcome::NoAnswer;
        missed(*request);
    }
    return request;
}

void BoardLink::probe()
{
    const auto now = Clock::now();
    if (!in_flight_.empty() || now - last_probe_ < kProbeInterval)
        return;
    last_probe_ = now;
    send(Command::Hello, {}, false);
}

Answer BoardLink::call(Command command, std::span<const uint8_t> args)
{
    if (!usable())
        return failed({});
    if (silent()) {
        probe();
        return failed({Outcome::NoAnswer, {}, {}});
    }
    InFlight *request = send(command, args, true);
    if (!request)
        return failed({});
    receive(request->deadline, request);
    if (!line_.is_open())
        return failed({});
    Answer answer = std::move(request->answer);
    if (answer.outcome == Outcome::NoAnswer) {
        // Whatever arrives late belongs to this request or earlier ones; do not
        // let it meet the next.
        line_.flush_input();
        reader_.reset();
    }
    forget_done();
    return failed(std::move(answer));
}

bool BoardLink::post(Command command, std::span<const uint8_t> args)
{
    if (!usable()) {
        ++failed_;
        return false;
    }
    const bool was_silent = silent();
    // A silent board is never waited on, not even for room on the line.
    const InFlight *request = was_silent && in_flight_.size() >= kMaxInFlight ? nullptr : send(command, args, false);
    const bool sent = request && !request->done && !was_silent;
    if (!sent)
        ++failed_;
    return sent;
}

void BoardLink::settle()
{
    if (!line_.is_open() || in_flight_.empty())
        return;
    const InFlight *last = &in_flight_.back();
    if (!last->done)
        receive(last->deadline, last);
    if (line_.is_open())
        forget_done();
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
