// A board's line over the network: a raw TCP port, or an RFC 2217 port whose
// exporter is set to the board's rate and 8N1. Reads and writes are bounded by
// a deadline as on the serial line, and a lost connection is told in network
// terms.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "net_address.h"
#include "serial_line.h"
#include "telnet.h"

namespace qm::net {

using serial::Clock;
using serial::Io;

// How long a first open may take to connect (and, for RFC 2217, to set the line).
inline constexpr std::chrono::milliseconds kConnectTimeout{3000};
// Sent data unacknowledged this long, or an idle peer that answers no
// keep-alive probe for as long, ends the connection: a dead peer is then
// told as a lost connection, not as a board that fell silent.
inline constexpr std::chrono::milliseconds kDeadPeer{2000};

class NetLine final : public serial::Line {
public:
    NetLine() = default;
    ~NetLine() override;

    // Reads the name and connects within kConnectTimeout.
    bool open(const std::string &name, unsigned baud, std::string &why) override;
    bool reopen(const std::string &name, unsigned baud, Clock::time_point deadline, std::string &why) override;
    // Connects to the address that `name` was read into, by the deadline; on
    // failure gives false and a one-line reason in network terms.
    bool open(const Address &address, const std::string &name, unsigned baud, Clock::time_point deadline,
              std::string &why);
    void close() override;

    bool is_open() const override { return fd_ >= 0; }
    int fd() const override { return fd_; }

    Io write_all(std::span<const uint8_t> data, Clock::time_point deadline) override;
    Io read_some(std::span<uint8_t> buffer, Clock::time_point deadline, std::size_t &got) override;
    Io read_now(std::span<uint8_t> buffer, std::size_t &got) override;
    // Sleeps until `until`; a connection that is closed or broken ends it early.
    Io sleep_until(Clock::time_point until) override;
    void flush_input() override;

    // What ended the connection, once a call gave Gone: "connection lost
    // (closed by the exporter)", "in use by another client", ... After a
    // failed open: what the peer said when it refused us, "" when no
    // connection was made (nothing is there).
    std::string lost() const override { return lost_; }
    std::chrono::milliseconds answer_allowance() const override { return allowance_; }

private:
    bool open_once(const Address &address, const std::string &name, unsigned baud, Clock::time_point deadline,
                   std::string &why);
    bool connect(const Address &address, Clock::time_point deadline, std::string &fault);
    bool negotiate(unsigned baud, Clock::time_point deadline, std::string &fault);
    // One receive without waiting: bytes of data left in buffer (telnet taken
    // out), 0 when none, -1 when the connection is gone.
    long receive(std::span<uint8_t> buffer);
    void respond(const telnet::Event &event);
    void send_control(const telnet::Bytes &bytes);
    Io lose(const std::string &reason);
    Io lose_errno(int err);
    Io closed_by_peer();

    // An exporter that refuses a client says so at once and closes: its text
    // is awaited before anything is sent, as a reset provoked by our bytes
    // would throw it away unread.
    bool greeted(Clock::time_point deadline, Clock::duration connect_took, std::string &fault);

    int fd_ = -1;
    std::chrono::milliseconds allowance_{};
    bool broken_ = false; // a call said Gone: every later one does too
    Scheme scheme_ = Scheme::Raw;
    std::string name_;
    std::string lost_;
    telnet::Decoder decoder_;
    std::vector<telnet::Event> events_;
    std::vector<uint8_t> pending_; // data that came during the negotiation
    std::vector<uint8_t> escaped_;
    std::size_t received_ = 0; // bytes the last receive() took, telnet included
    std::string heard_;        // the first bytes of data since the connection was made
    struct Said {
        uint8_t verb;
        uint8_t option;
        bool operator==(const Said &) const = default;
    };
    std::vector<Said> said_; // negotiation already sent, so that none is answered twice
};

} // namespace qm::net
