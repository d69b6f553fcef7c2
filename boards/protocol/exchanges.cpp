// Request/answer exchanges of our protocol over a line: requests may be sent
// ahead of their answers, which are matched by sequence as they come in.
#include "exchanges.h"

#include <algorithm>
#include <array>

#include "serial_line.h"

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

} // namespace

void Exchanges::reset()
{
    in_flight_.clear();
    reader_.reset();
    misses_ = 0;
}

Exchanges::InFlight *Exchanges::find(Ticket ticket)
{
    return const_cast<InFlight *>(static_cast<const Exchanges *>(this)->find(ticket));
}

const Exchanges::InFlight *Exchanges::find(Ticket ticket) const
{
    // Numbers are given out in order and forgotten from the front.
    if (in_flight_.empty() || ticket.number < in_flight_.front().number || ticket.number > in_flight_.back().number)
        return nullptr;
    return &in_flight_[ticket.number - in_flight_.front().number];
}

bool Exchanges::done(Ticket ticket) const
{
    const InFlight *request = find(ticket);
    return !request || request->done;
}

Answer Exchanges::take_answer(Ticket ticket)
{
    InFlight *request = find(ticket);
    return request ? std::move(request->answer) : Answer{};
}

Clock::time_point Exchanges::deadline(Ticket ticket) const
{
    const InFlight *request = find(ticket);
    return request ? request->deadline : Clock::time_point{};
}

void Exchanges::forget_done()
{
    while (!in_flight_.empty() && in_flight_.front().done)
        in_flight_.pop_front();
}

void Exchanges::drop_input()
{
    line_.flush_input();
    reader_.reset();
}

Exchanges::Marks Exchanges::marks() const
{
    return {reader_.damaged(), reader_.rejected(), reader_.delimiters(), bytes_heard_};
}

Heard Exchanges::heard_since(const Marks &since)
{
    drop_input();
    // A frame of ours that the line damaged, or the start of one that came too
    // late, may still be our board. Bytes that hold no frame of ours (none
    // begins without a delimiter) are no board of ours.
    const bool heard_any = bytes_heard_ != since.heard;
    if (reader_.damaged() != since.damaged)
        return Heard::Damaged;
    if (reader_.rejected() != since.rejected || (heard_any && reader_.delimiters() == since.delimiters))
        return Heard::Foreign;
    return heard_any ? Heard::Damaged : Heard::Nothing;
}

void Exchanges::missed(const InFlight &request)
{
    // A board that sent anything at all since (a corrupt answer, say) is alive.
    if (bytes_heard_ == request.heard_before)
        ++misses_;
    else
        misses_ = 0;
    events_.missed();
}

void Exchanges::expire(Clock::time_point now)
{
    for (auto &r : in_flight_) {
        if (r.done || r.deadline > now)
            continue;
        r.done = true;
        r.answer.outcome = Outcome::NoAnswer;
        missed(r);
    }
}

void Exchanges::take(const Frame &frame)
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
    // The board answers in order: what was sent before this and is still open is lost.
    for (auto before = in_flight_.begin(); before != it; ++before)
        if (!before->done) {
            before->done = true;
            before->answer.outcome = Outcome::NoAnswer;
        }
    misses_ = 0;
    events_.answered(command, answer, it->awaited);
}

void Exchanges::hear(std::span<const uint8_t> bytes)
{
    bytes_heard_ += bytes.size();
    for (const uint8_t byte : bytes)
        if (const auto frame = reader_.push(byte))
            take(*frame);
}

bool Exchanges::take_what_is_there()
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
        if (line_.read_now(chunk, got) == serial::Io::Gone)
            return false;
        hear(std::span(chunk).first(got));
        if (got < chunk.size())
            return true;
    }
}

bool Exchanges::receive(Clock::time_point until, std::optional<Ticket> wanted)
{
    if (wanted) {
        const InFlight *request = find(*wanted);
        if (request && !request->done && line_.sleep_until(std::min(request->due, until)) == serial::Io::Gone)
            return false;
    }
    // What the line already holds is read before anything counts as missed: an
    // answer that came in time may have waited there for a later call.
    if (!take_what_is_there())
        return false;
    std::array<uint8_t, kReadChunk> chunk;
    for (;;) {
        if (wanted && done(*wanted))
            return true;
        // Past `until` with nothing to miss, all there is has been read. Before
        // a request counts as missed, the line's poll tells a hang-up apart.
        const auto now = Clock::now();
        if (now >= until && std::none_of(in_flight_.begin(), in_flight_.end(),
                                         [&](const InFlight &r) { return !r.done && r.deadline <= now; }))
            return true;
        std::size_t got = 0;
        const serial::Io io = line_.read_some(chunk, until, got);
        if (io == serial::Io::Gone)
            return false;
        if (io == serial::Io::Timeout) {
            expire(Clock::now());
            return true;
        }
        hear(std::span(chunk).first(got));
    }
}

bool Exchanges::settle()
{
    if (in_flight_.empty())
        return true;
    const Ticket last{in_flight_.back().number};
    if (!done(last) && !receive(deadline(last), last))
        return false;
    forget_done();
    return true;
}

std::optional<Ticket> Exchanges::send(Command command, std::span<const uint8_t> args, bool awaited)
{
    if (in_flight_.size() >= kMaxInFlight) {
        const Ticket oldest{in_flight_.front().number};
        if (!receive(deadline(oldest), oldest))
            return std::nullopt;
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
    const Ticket ticket{++sent_};
    in_flight_.push_back({ticket.number,
                          sequence,
                          command,
                          start + wait,
                          std::min(due, start + wait),
                          bytes_heard_,
                          awaited,
                          {},
                          false});
    const Bytes frame = encode_frame({static_cast<uint8_t>(command), sequence, Bytes(args.begin(), args.end())});
    const serial::Io io = line_.write_all(frame, now + wait);
    if (io == serial::Io::Gone)
        return std::nullopt;
    if (io == serial::Io::Timeout) {
        InFlight &request = in_flight_.back();
        request.done = true;
        request.answer.outcome = Outcome::NoAnswer;
        missed(request);
    }
    return ticket;
}

} // namespace qm::proto
