// Request/answer exchanges of our protocol over a serial line: requests may be
// sent ahead of their answers, which are matched by sequence as they come in.
#include "board_link.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace qm::proto {

using serial::Clock;

std::chrono::microseconds answer_wait(Command command, unsigned baud)
{
    const std::size_t bytes = encoded_size(info_of(command).request_len) + answer_wire_max(command);
    // 10 bits a byte: start, 8 data, stop
    const auto wire = std::chrono::microseconds(bytes * 10 * 1'000'000 / baud + 1);
    return wire + kAnswerMargin;
}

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
    silence_reported_ = false;
    last_probe_ = {};
}

bool BoardLink::open(const std::string &path)
{
    // Opening the device that is away, while it is still away, keeps watching for it.
    const bool watching = away_ && (path == path_ || lasting_name(path) == watch_);
    const auto since = away_since_;
    close();
    std::string why;
    if (!line_.open(path, baud_, why)) {
        say(why);
        if (watching) {
            away_ = true;
            away_since_ = since;
            last_look_ = Clock::now();
        }
        return false;
    }
    path_ = path;
    watch_ = lasting_name(path);
    away_ = false;
    reset_state();
    return true;
}

// Requests still on their way out would be flushed with the queues: let them
// reach the board first.
void BoardLink::close()
{
    if (line_.is_open())
        settle();
    line_.close();
    away_ = false;
    reset_state();
}

void BoardLink::lose_device()
{
    line_.close();
    reset_state();
    if (!board_id_) {
        say(path_ + " is gone (unplugged?); every call fails until the port is opened again");
        return;
    }
    if (away_)
        return; // lost again while being taken back: still the same absence
    say(path_ + " is gone (unplugged?); calls fail until it is back");
    away_ = true;
    stranger_reported_ = false;
    away_since_ = last_look_ = Clock::now();
}

bool BoardLink::usable()
{
    if (line_.is_open())
        return true;
    return away_ && come_back();
}

// Opened again with the same settings, the device must answer as the same kind
// of board before anything else is sent to it.
bool BoardLink::come_back()
{
    const auto now = Clock::now();
    if (now - last_look_ < kLookInterval)
        return false;
    last_look_ = now;
    struct stat st {};
    std::string why;
    if (::stat(watch_.c_str(), &st) != 0 || !line_.open(watch_, baud_, why))
        return false;
    reset_state();
    InFlight *hello = send(Command::Hello, {}, true);
    if (hello)
        receive(hello->deadline, hello);
    const bool same = line_.is_open() && hello && hello->answer.ok() && hello->answer.payload[0] == *board_id_;
    if (!same) {
        if (line_.is_open() && hello && hello->answer.outcome != Outcome::NoAnswer && !stranger_reported_) {
            say(watch_ + " is back but answers as another board; not using it");
            stranger_reported_ = true;
        }
        line_.close();
        reset_state();
        return false;
    }
    forget_done();
    const double seconds = std::chrono::duration<double>(Clock::now() - away_since_).count();
    char away_for[32];
    std::snprintf(away_for, sizeof away_for, "%.1f", seconds);
    say(path_ + " is back after " + away_for + " s; carrying on");
    away_ = false;
    return true;
}

void BoardLink::answered()
{
    misses_ = 0;
    silence_reported_ = false;
}

void BoardLink::missed(const InFlight &request)
{
    // A board that sent anything at all since (a corrupt answer, say) is alive.
    if (bytes_heard_ == request.heard_before)
        ++misses_;
    else
        misses_ = 0;
    if (!silence_reported_) {
        say("no answer from the board on " + path_ + " (is it powered and connected?)");
        silence_reported_ = true;
    }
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

void BoardLink::receive(Clock::time_point until, const InFlight *wanted)
{
    std::array<uint8_t, 128> chunk{};
    // What the line already holds is read before anything counts as missed: an
    // answer that came in time may have waited there for a later call.
    for (;;) {
        if (wanted && wanted->done)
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
        bytes_heard_ += got;
        for (std::size_t i = 0; i < got; ++i)
            if (const auto frame = reader_.push(chunk[i]))
                take(*frame);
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
    in_flight_.push_back({sequence, command, start + wait, bytes_heard_, awaited, {}, false});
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
        return {};
    receive(Clock::now(), nullptr);
    forget_done();
    if (!line_.is_open())
        return {};
    if (silent()) {
        probe();
        return {Outcome::NoAnswer, {}, {}};
    }
    InFlight *request = send(command, args, true);
    if (!request)
        return {};
    receive(request->deadline, request);
    if (!line_.is_open())
        return {};
    Answer answer = std::move(request->answer);
    if (answer.outcome == Outcome::NoAnswer) {
        // Whatever arrives late belongs to this request or earlier ones; do not
        // let it meet the next.
        line_.flush_input();
        reader_.reset();
    }
    forget_done();
    return answer;
}

bool BoardLink::post(Command command, std::span<const uint8_t> args)
{
    if (!usable())
        return false;
    receive(Clock::now(), nullptr);
    forget_done();
    if (!line_.is_open())
        return false;
    const bool was_silent = silent();
    // A silent board is never waited on, not even for room on the line.
    if (was_silent && in_flight_.size() >= kMaxInFlight)
        return false;
    const InFlight *request = send(command, args, false);
    return request && !request->done && !was_silent;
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
