// The telnet layer of an RFC 2217 port: 0xFF (IAC) doubled in data, option
// negotiation, and the COM-PORT-OPTION subnegotiations that set the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qm::net::telnet {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPort = 44;

// COM-PORT-OPTION commands as the client sends them; the server's answer to
// each is the same command plus kServerOffset.
enum class ComPort : uint8_t { SetBaud = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5 };
inline constexpr uint8_t kServerOffset = 100;
inline constexpr uint8_t kParityNone = 1;
inline constexpr uint8_t kStopOne = 1;
inline constexpr uint8_t kNoFlowControl = 1;

// Appends data to out with every IAC doubled.
void escape(std::span<const uint8_t> data, Bytes &out);
// Appends IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
void com_port(ComPort command, std::span<const uint8_t> value, Bytes &out);

struct Event {
    enum Kind { Will, Wont, Do, Dont, Sub } kind;
    uint8_t option;
    Bytes payload; // a subnegotiation's bytes after its option, unescaped
};

// The longest subnegotiation taken; a longer one is garbage and dropped.
inline constexpr std::size_t kMaxSub = 64;

class Decoder {
public:
    // Takes the bytes received in buf, leaves the data among them at its
    // front and gives how many; what is not data goes to events. A sequence
    // split between two calls is carried over.
    std::size_t decode(std::span<uint8_t> buf, std::vector<Event> &events);
    // Sequences that no telnet peer sends: IAC before a byte that is no
    // command, an unfinished subnegotiation past kMaxSub.
    std::size_t garbled() const { return garbled_; }
    void reset() { *this = Decoder{}; }

private:
    enum class State { Data, Iac, Option, Sub, SubIac } state_ = State::Data;
    uint8_t verb_ = 0;
    Bytes sub_;
    std::size_t garbled_ = 0;
};

} // namespace qm::net::telnet
