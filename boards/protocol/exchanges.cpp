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

Exchanges::Exchanges(serial::Line &line, ExchangeEvents &events, unsigned baud)
    : line_(line), events_(events), baud_(baud)
{
    for (const CommandInfo &info : kCommands)
        timing_[kCommandPlaces[info.command_code()]] = {answer_wait(info.command, baud),
                                                        wire_time(encoded_size(info.request_len), baud),
                                                        wire_time(answer_wire_min(info.command), baud)};
}

Exchanges::Open Exchanges::reckon(const InFlight *left_out) const
{
    Open open;
    for (const InFlight &r : in_flight_)
        if (!r.done && &r != left_out)
            open.add(r);
    return open;
}

void Exchanges::reset()
{
    in_flight_.clear();
    kept_ = {};
    open_ = {};
    open_known_ = true;
    done_ahead_ = 0;
    reader_.skip_to_delimiter();
    misses_ = 0;
    // A board may still be answering whoever had the line before us: their
    // sequences are less likely to be taken for ours when ours start anywhere.
    sequence_ = static_cast<uint8_t>(Clock::now().time_since_epoch().count());
}

Exchanges::InFlight *Exchanges::find(Ticket ticket)
{
    return const_cast<InFlight *>(static_cast<const Exchanges *>(this)->find(ticket));
}

Answer Exchanges::take_answer(Ticket ticket)
{
    InFlight *request = find(ticket);
    return request ? std::move(request->answer) : Answer{};
}

void Exchanges::drop_done()
{
    while (!in_flight_.empty() && in_flight_.front().done) {
        if (in_flight_.front().kept_as != 0)
            keep(in_flight_.front());
        in_flight_.pop_front();
    }
    done_ahead_ = 0;
}

void Exchanges::keep(const InFlight &request)
{
    // A free slot, else the oldest answer's: its ticket then finds nothing.
    auto slot = std::find_if(kept_.begin(), kept_.end(), [](const KeptAnswer &k) { return k.number == 0; });
    if (slot == kept_.end())
        slot = std::min_element(kept_.begin(), kept_.end(),
                                [](const KeptAnswer &a, const KeptAnswer &b) { return a.number < b.number; });
    *slot = {request.kept_as, request.command, request.answer, request.sendings};
}

const Exchanges::InFlight *Exchanges::kept_on_line(Ticket ticket) const
{
    if (ticket.number == 0)
        return nullptr;
    // Mostly the request sent for the ticket itself; one asked again under it
    // is looked for (there is one at the most).
    if (const InFlight *own = find(ticket); own && own->kept_as == ticket.number)
        return own;
    const auto it = std::find_if(in_flight_.begin(), in_flight_.end(),
                                 [&](const InFlight &r) { return r.kept_as == ticket.number; });
    return it == in_flight_.end() ? nullptr : &*it;
}

const Exchanges::KeptAnswer *Exchanges::kept_off_line(Ticket ticket) const
{
    if (ticket.number == 0)
        return nullptr;
    const auto it =
        std::find_if(kept_.begin(), kept_.end(), [&](const KeptAnswer &k) { return k.number == ticket.number; });
    return it == kept_.end() ? nullptr : &*it;
}

std::optional<Ticket> Exchanges::send_kept(Command command)
{
    const std::optional<Ticket> ticket = send(command, {}, false);
    if (ticket)
        find(*ticket)->kept_as = ticket->number;
    return ticket;
}

Exchanges::Kept Exchanges::kept(Ticket ticket) const
{
    if (const InFlight *request = kept_on_line(ticket))
        return request->done ? Kept::In : Kept::Open;
    return kept_off_line(ticket) ? Kept::In : Kept::Unknown;
}

bool Exchanges::may_ask_kept_again(Ticket ticket) const
{
    if (const InFlight *request = kept_on_line(ticket))
        return request->done && request->answer.outcome == Outcome::NoAnswer && asked_again_when_taken(*request);
    const KeptAnswer *held = kept_off_line(ticket);
    return held && held->answer.outcome == Outcome::NoAnswer && held->sendings < kMaxSendings &&
           info_of(held->command).repeat == Repeat::Safe;
}

bool Exchanges::ask_kept_again(Ticket ticket)
{
    Command command{};
    int sendings = 0;
    if (InFlight *request = const_cast<InFlight *>(kept_on_line(ticket))) {
        command = request->command;
        sendings = request->sendings;
        request->kept_as = 0; // forgotten in its turn, kept no more
    } else if (KeptAnswer *held = const_cast<KeptAnswer *>(kept_off_line(ticket))) {
        command = held->command;
        sendings = held->sendings;
        *held = {};
    } else {
        return true;
    }
    const std::optional<Ticket> again = send(command, {}, true);
    if (!again)
        return false;
    InFlight *request = find(*again);
    request->kept_as = ticket.number;
    request->sendings = sendings + 1;
    ++repeated_;
    return true;
}

bool Exchanges::await_kept(Ticket ticket)
{
    for (;;) {
        const InFlight *request = kept_on_line(ticket);
        if (!request || request->done)
            return true;
        if (!await(Ticket{request->number}))
            return false;
    }
}

Exchanges::KeptAnswer Exchanges::take_kept(Ticket ticket)
{
    if (InFlight *request = const_cast<InFlight *>(kept_on_line(ticket)); request && request->done) {
        request->kept_as = 0;
        return {ticket.number, request->command, std::move(request->answer), request->sendings};
    }
    if (KeptAnswer *held = const_cast<KeptAnswer *>(kept_off_line(ticket))) {
        const KeptAnswer taken = *held;
        *held = {};
        return taken;
    }
    return {};
}

void Exchanges::drop_input()
{
    line_.flush_input();
    reader_.skip_to_delimiter();
}

Exchanges::Marks Exchanges::marks() const
{
    return {reader_.damaged(), reader_.rejected(), reader_.delimiters(), reader_.frames(), bytes_heard_};
}

Heard Exchanges::heard_since(const Marks &since)
{
    drop_input();
    // A frame of ours that the line damaged, or the start of one that came too
    // late, may still be our board. Bytes that hold no frame of ours (none
    // begins without a delimiter) are no board of ours.
    const bool heard_any = bytes_heard_ != since.heard;
    // One frame of ours, whole or damaged, beside whatever else came: a line
    // that damages frames, with our board on it, or one still answering
    // whoever asked before us.
    if (reader_.damaged() != since.damaged || reader_.frames() != since.frames)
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

bool Exchanges::may_send_again(const InFlight &request, Clock::time_point now) const
{
    if (info_of(request.command).repeat != Repeat::Safe || request.sendings >= kMaxSendings ||
        request.again_when == Again::Never ||
        (request.again_when == Again::OnDamage && bytes_heard_ == request.heard_at_sending))
        return false;
    // A switch whose loss is found only at a call long after it (nobody waited
    // for its answer) is not sent again then: it would reach the board late.
    if (now > request.deadline + (request.deadline - request.sent_at))
        return false;
    // A level set again after a later one to the same target would undo it.
    if (request.arg_len == 0)
        return true;
    return std::none_of(in_flight_.begin(), in_flight_.end(), [&](const InFlight &r) {
        return &r != &request && r.order > request.order && r.command == request.command && r.arg_len > 0 &&
               r.args[0] == request.args[0];
    });
}

void Exchanges::lost(InFlight &request, bool count_miss, Clock::time_point now)
{
    open_changed();
    if (may_send_again(request, now)) {
        request.again = true;
        return;
    }
    request.done = true;
    request.answer.outcome = Outcome::NoAnswer;
    // A kept read is asked again when it is taken: only if that is missed too
    // is it a miss.
    if (count_miss && !asked_again_when_taken(request))
        missed(request);
}

bool Exchanges::asked_again_when_taken(const InFlight &request)
{
    return request.kept_as != 0 && info_of(request.command).repeat == Repeat::Safe && request.sendings < kMaxSendings;
}

void Exchanges::expire(Clock::time_point now)
{
    if (open().earliest_deadline > now)
        return;
    for (auto &r : in_flight_)
        if (!r.done && !r.again && r.deadline <= now)
            lost(r, true, now);
}

inline void Exchanges::take(const FrameView &frame)
{
    // The board answers in order: the answer is most likely the first open
    // request's, and what is open before it has lost its answer.
    bool open_before = false;
    while (done_ahead_ < in_flight_.size() && in_flight_[done_ahead_].done)
        ++done_ahead_;
    auto it = in_flight_.begin() + static_cast<std::ptrdiff_t>(done_ahead_);
    for (; it != in_flight_.end(); ++it) {
        if (it->done)
            continue;
        if (it->sequence == frame.sequence)
            break;
        open_before = open_before || !it->again;
    }
    if (it == in_flight_.end()) {
        pass_over(frame);
        return;
    }
    // Sent once, it went out after all that is behind it in the ring; sent
    // again, it went out after some of those too.
    open_before = open_before || it->sendings > 1;
    const Command command = it->command;
    const CommandInfo &info = info_of(command);
    Answer &answer = it->answer;
    if (frame.command == kRefusalCode && frame.payload.size() == 2 && frame.payload[0] == info.command_code()) {
        answer.outcome = Outcome::Refused;
        answer.reason = static_cast<Refusal>(frame.payload[1]);
    } else if (frame.command == answer_code(command) && frame.payload.size() <= answer_max_len(info.answer) &&
               (info.answer == AnswerKind::Text || frame.payload.size() == answer_max_len(info.answer))) {
        answer.outcome = Outcome::Ok;
        answer.payload = Payload(frame.payload);
    } else {
        return;
    }
    it->done = true;
    it->again = false; // its answer came before it went out again
    open_changed();
    if (open_before)
        give_up_before(*it);
    misses_ = 0;
    events_.answered(command, answer, it->awaited);
}

void Exchanges::pass_over(const FrameView &frame)
{
    // Anything not answering a request still in flight is stale and passed over;
    // an answer among them most likely came after its wait.
    if (!(frame.command & kAnswerFlag))
        return;
    ++late_;
    // The line carried it before ours: ours come that much later.
    const auto busy = wire_time(encoded_size(frame.payload.size()), baud_);
    for (auto &r : in_flight_)
        if (!r.done) {
            r.deadline = std::min(r.deadline + busy, r.latest);
            r.due = std::min(r.due + busy, r.deadline);
        }
    open_changed();
}

void Exchanges::give_up_before(const InFlight &answered)
{
    // The board answers in the order of the sendings: what went out before
    // this one and is still open lost its answer.
    const auto now = Clock::now();
    for (auto &before : in_flight_)
        if (!before.done && !before.again && before.order < answered.order)
            lost(before, false, now);
}

void Exchanges::hear(std::span<const uint8_t> bytes)
{
    bytes_heard_ += bytes.size();
    const std::size_t damaged = reader_.damaged();
    while (!bytes.empty())
        if (const auto frame = reader_.next(bytes))
            take(*frame);
    // A damaged frame is the answer of the oldest request still open (the
    // board answers in order): one that may be asked again need not wait for
    // its deadline to be.
    for (std::size_t n = reader_.damaged() - damaged; n > 0; --n) {
        auto oldest =
            std::find_if(in_flight_.begin(), in_flight_.end(), [](const InFlight &r) { return !r.done && !r.again; });
        if (oldest == in_flight_.end() || !may_send_again(*oldest, Clock::now()))
            break;
        oldest->again = true;
        open_changed();
    }
}

bool Exchanges::send_lost()
{
    for (auto &r : in_flight_) {
        if (!r.again)
            continue;
        r.again = false;
        ++r.sendings;
        ++repeated_;
        open_changed();
        if (!transmit(r, Clock::now(), reckon(&r)))
            return false;
    }
    return true;
}

bool Exchanges::read_all_there(bool &got_any)
{
    std::array<uint8_t, kReadChunk> chunk; // only what was read is looked at
    for (;;) {
        std::size_t got = 0;
        if (line_.read_now(chunk, got) == serial::Io::Gone)
            return false;
        got_any = got_any || got > 0;
        hear(std::span(chunk).first(got));
        if (got < chunk.size())
            return true;
    }
}

Clock::time_point Exchanges::whole_at(const InFlight &wanted, Clock::time_point now) const
{
    // The board answers in the order of the sendings: the frame being read is
    // the earliest open sending's, and each one after it, up to the wanted,
    // is at least its shortest answer.
    const InFlight *oldest = nullptr;
    std::size_t rest = 0;
    for (const InFlight &r : in_flight_) {
        if (r.done || r.again || r.order > wanted.order)
            continue;
        rest += answer_wire_min(r.command);
        if (!oldest || r.order < oldest->order)
            oldest = &r;
    }
    auto scheduled = wanted.due;
    if (oldest) {
        const std::size_t shortest = answer_wire_min(oldest->command);
        const std::size_t to_come = reader_.still_to_come(shortest);
        rest = rest - shortest + to_come;
        // Its own frame, longer than its shortest by what its codes tell.
        const std::size_t known = reader_.frame_bytes_seen() + to_come;
        if (oldest == &wanted && known > shortest)
            scheduled += wire_time(known - shortest, baud_);
    }
    // The bytes still to come arrive at the line's rate from now on, but for
    // the last, which may be late already.
    return std::max(scheduled, now + wire_time(rest > 0 ? rest - 1 : 0, baud_));
}

bool Exchanges::take_what_is_there(Clock::time_point now, bool &got_any)
{
    const bool may_have_come = open().earliest_due <= now;
    // Before any answer can be complete, reading would only wake us for part of
    // one; with none awaited, whatever came is stale and read with the next
    // answer. A hang-up is told by the write or the wait that follows.
    return !may_have_come || read_all_there(got_any);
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
    bool got_any = false;
    auto now = Clock::now();
    // The clock is read again only once the line was.
    bool looked = open().earliest_due <= now;
    if (!take_what_is_there(now, got_any))
        return false;
    looked = looked || open().again > 0;
    if (!send_again())
        return false;
    std::array<uint8_t, kReadChunk> chunk;
    for (;;) {
        if (wanted && done(*wanted))
            return true;
        // Past `until` with nothing to miss, all there is has been read. Before
        // a request counts as missed, the line's poll tells a hang-up apart.
        if (looked)
            now = Clock::now();
        looked = true;
        // With part of the answers in, their frames' first bytes tell how much
        // is still to come: one sleep for exactly that, then one read. What is
        // late already is waited for as it comes.
        if (wanted && got_any && now < until) {
            const auto whole = std::min(whole_at(*find(*wanted), now), until);
            got_any = false;
            if (whole > now) {
                if (line_.sleep_until(whole) == serial::Io::Gone || !read_all_there(got_any) || !send_again())
                    return false;
                continue;
            }
        }
        if (now >= until && open().earliest_deadline > now)
            return true;
        std::size_t got = 0;
        const serial::Io io = line_.read_some(chunk, until, got);
        if (io == serial::Io::Gone)
            return false;
        if (io == serial::Io::Timeout) {
            expire(Clock::now());
            return send_again();
        }
        hear(std::span(chunk).first(got));
        got_any = got > 0;
        if (!send_again())
            return false;
    }
}

bool Exchanges::receive_now()
{
    // Before most calls nothing can have come yet, nothing is to be sent
    // again and nothing is past its deadline: then there is nothing to do.
    const auto now = Clock::now();
    const Open &open = this->open();
    if (open.earliest_due > now && open.earliest_deadline > now && open.again == 0)
        return true;
    return receive(Clock::time_point{});
}

bool Exchanges::await(Ticket ticket)
{
    // A request sent again has a deadline of its own sending.
    while (!done(ticket))
        if (!receive(deadline(ticket), ticket))
            return false;
    return true;
}

bool Exchanges::settle()
{
    for (;;) {
        const auto open = std::find_if(in_flight_.begin(), in_flight_.end(), [](const InFlight &r) { return !r.done; });
        if (open == in_flight_.end())
            break;
        if (!await(Ticket{open->number}))
            return false;
    }
    forget_done();
    return true;
}

inline bool Exchanges::transmit(InFlight &request, Clock::time_point now, const Open &ahead)
{
    request.sequence = ++sequence_;
    request.order = ++sendings_;
    request.heard_at_sending = bytes_heard_;
    const Timing &timing = this->timing(request.command);
    // The board answers in order, so this answer comes after those still
    // awaited; its bound starts where theirs are due, and what is allowed for
    // the line beyond the wire is counted once, not once for each ahead of it.
    const auto slack = kAnswerMargin + allowance_;
    const auto start = ahead.count > 0 ? std::max(now, ahead.latest_deadline - slack) : now;
    const auto wait = timing.wait + allowance_;
    // The request's last byte leaves after those queued before it; its answer
    // follows the answers still to come before it, each at its shortest.
    sent_until_ = std::max(now, sent_until_) + timing.request;
    const auto due = (ahead.count > 0 ? std::max(sent_until_, ahead.latest_due) : sent_until_) + timing.shortest;
    request.sent_at = now;
    request.deadline = start + wait;
    request.latest = request.deadline + kMaxStaleWait;
    request.due = std::min(due, request.deadline);
    const std::size_t length = encode_frame(static_cast<uint8_t>(request.command), request.sequence,
                                            std::span(request.args).first(request.arg_len), frame_out_);
    const serial::Io io = line_.write_all(std::span(frame_out_).first(length), now + wait);
    if (io == serial::Io::Gone)
        return false;
    if (io == serial::Io::Timeout) {
        request.done = true;
        request.answer.outcome = Outcome::NoAnswer;
        open_changed();
        missed(request);
    }
    return true;
}

bool Exchanges::make_room()
{
    if (!await(Ticket{in_flight_.front().number}))
        return false;
    forget_done();
    return true;
}

std::optional<Ticket> Exchanges::send(Command command, std::span<const uint8_t> args, bool awaited, Again again)
{
    if (in_flight_.full() && !make_room())
        return std::nullopt;
    const Ticket ticket{++sent_};
    // Those open before it is in: the ones it is sent behind.
    const Open &ahead = open();
    // Built in place; transmit() sets its sending's fields.
    InFlight &request = in_flight_.push_back_slot();
    request.number = ticket.number;
    request.command = command;
    request.arg_len = static_cast<uint8_t>(std::min(args.size(), request.args.size()));
    std::copy_n(args.begin(), request.arg_len, request.args.begin());
    request.heard_before = bytes_heard_;
    request.awaited = awaited;
    request.again_when = again;
    request.answer = {};
    request.sendings = 1;
    request.again = false;
    request.done = false;
    request.kept_as = 0;
    if (!transmit(request, Clock::now(), ahead)) {
        open_changed();
        return std::nullopt;
    }
    if (!request.done)
        open_.add(request);
    return ticket;
}

} // namespace qm::proto
