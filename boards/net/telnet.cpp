// Escaping and decoding the telnet stream of an RFC 2217 port.
#include "telnet.h"

namespace qm::net::telnet {

// Adds to what out already holds, which lets com_port place an escaped value inside its frame. The
// bytes 01 FF 02 go out as 01 FF FF 02.
void escape(std::span<const uint8_t> data, Bytes &out)
{
    for (const uint8_t b : data) {
        out.push_back(b);
        if (b == kIac)
            out.push_back(kIac);
    }
}

// Only the value passes through escape, as the framing IACs must stay single to be read as
// commands. SetDataSize with the value 8 appends FF FA 2C 02 08 FF F0.
void com_port(ComPort command, std::span<const uint8_t> value, Bytes &out)
{
    out.insert(out.end(), {kIac, kSb, kComPort, static_cast<uint8_t>(command)});
    escape(value, out);
    out.insert(out.end(), {kIac, kSe});
}

std::size_t Decoder::decode(std::span<uint8_t> buf, std::vector<Event> &events)
{
    // Data is compacted in place: a byte read stores at most one, so kept never overtakes the
    // reading position. 41 FF FF 42 becomes 41 FF 42, and 3 is returned.
    std::size_t kept = 0;
    for (const uint8_t b : buf) {
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                buf[kept++] = b;
            break;
        case State::Iac:
            if (b == kIac) {
                buf[kept++] = b;
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                // Held in a member because the option byte may arrive only in the next call.
                verb_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                sub_.clear();
                state_ = State::Sub;
            } else {
                // NOP, data mark, break, go ahead and the like carry nothing for us.
                if (b < kSe)
                    ++garbled_;
                state_ = State::Data;
            }
            break;
        case State::Option: {
            const Event::Kind kind = verb_ == kWill   ? Event::Will
                                     : verb_ == kWont ? Event::Wont
                                     : verb_ == kDo   ? Event::Do
                                                      : Event::Dont;
            events.push_back({kind, b, {}});
            state_ = State::Data;
            break;
        }
        case State::Sub:
            if (b == kIac) {
                // The IAC is not stored yet: the next byte tells whether it was a doubled data
                // byte or the start of the end mark.
                state_ = State::SubIac;
            } else if (sub_.size() < kMaxSub) {
                sub_.push_back(b);
            } else {
                ++garbled_;
                sub_.clear();
                state_ = State::Data;
            }
            break;
        case State::SubIac:
            if (b == kIac) {
                sub_.push_back(b);
                state_ = State::Sub;
            } else if (b == kSe) {
                // Without this check, front() would read an empty vector.
                if (sub_.empty()) {
                    ++garbled_;
                } else {
                    const uint8_t option = sub_.front();
                    events.push_back({Event::Sub, option, Bytes(sub_.begin() + 1, sub_.end())});
                }
                state_ = State::Data;
            } else {
                // RFC 854 leaves IAC inside a subnegotiation to IAC and SE alone.
                ++garbled_;
                state_ = State::Data;
            }
            break;
        }
    }
    // Bytes of buf from kept onwards are leftovers, not data.
    return kept;
}

} // namespace qm::net::telnet
