// Connecting, the RFC 2217 set-up, and bounded I/O on a network line.
#include "net_line.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qm::net {

namespace {

// What an exporter may say before it closes a port that another client holds
// (ser2net: "Port already in use"); only the first bytes are kept to look at.
constexpr std::size_t kHeardKept = 80;
// How long an open looks for an exporter's first words, at least and at most.
constexpr std::chrono::milliseconds kGreetingMin{2};
constexpr std::chrono::milliseconds kGreetingMax{250};
// How long an in-use refusal is asked again, with the pause below between two tries.
constexpr std::chrono::milliseconds kInUseRetry{500};
constexpr std::chrono::milliseconds kInUsePause{10};
// The retry loop knows an in-use refusal by comparing lost_ with this text, and negotiate spells
// out the same words. A change of wording has to be made in both places.
constexpr const char *kInUse = "in use by another client";

std::string seconds(Clock::duration d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

std::string connect_fault(int err)
{
    switch (err) {
    case ECONNREFUSED: return "connection refused (is the exporter running, and serving that port?)";
    case ENETUNREACH: return "network unreachable";
    case EHOSTUNREACH: return "no route to the host";
    case ETIMEDOUT: return "timed out";
    default: return std::strerror(err);
    }
}

// Looks for "in use" in either case, so "Port already in use" matches.
bool in_use_text(const std::string &heard)
{
    std::string low = heard;
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return std::tolower(c); });
    return low.find("in use") != std::string::npos;
}

} // namespace

NetLine::~NetLine() { close(); }

// Drops everything that belongs to one connection, so that nothing heard or half decoded reaches
// the next. lost_ is kept on purpose: open_once closes after a refusal, and the retry loop then
// reads the reason. With no socket it only clears the state, so it may be called again.
void NetLine::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    broken_ = false;
    decoder_.reset();
    events_.clear();
    pending_.clear();
    heard_.clear();
    said_.clear();
}

// Tries the addresses found in turn and leaves the first socket that connects in fd_, still
// non-blocking. fd_ must be -1 on entry, since the loop runs only while it is negative. All
// addresses share the one deadline.
bool NetLine::connect(const Address &address, Clock::time_point deadline, std::string &fault)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is already plain digits, so no service name needs looking up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (const int rc = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found); rc != 0) {
        fault = rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL ? "unknown host " + serial::escaped(address.host)
                : rc == EAI_AGAIN ? "cannot look up " + serial::escaped(address.host) + " (no name server answers)"
                                  : std::string(::gai_strerror(rc));
        return false;
    }
    // The clock starts after the name lookup, so the time in the message is that of the connection
    // attempts alone.
    const auto started = Clock::now();
    int err = ETIMEDOUT;
    for (const addrinfo *ai = found; ai && fd_ < 0; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            err = errno;
            continue;
        }
        // Never on 0, 1 or 2: a program that closed its standard streams would print into the board.
        if (fd < 3) {
            // The duplicate is the same socket at the lowest free number from 3 up. It is still
            // non-blocking, as that belongs to the open socket, but close-on-exec belongs to the
            // descriptor and must be asked for again.
            const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            ::close(fd);
            if (high < 0) {
                err = errno;
                continue;
            }
            fd = high;
        }
        // A request is one small write: Nagle would hold it for the last one's acknowledgement.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            // EINPROGRESS is the normal answer of a non-blocking socket: the handshake goes on and
            // its outcome is waited for below. Any other error ends the try for this address.
            if (errno != EINPROGRESS) {
                err = errno;
                ::close(fd);
                continue;
            }
            short got = 0;
            // Becoming writable only says that the attempt is over; SO_ERROR says whether it
            // worked.
            const int ready = serial::wait_for(fd, POLLOUT, deadline, &got);
            int so_error = 0;
            socklen_t len = sizeof so_error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
            if (ready == 0 || (ready > 0 && so_error != 0) || ready < 0) {
                // A wait that ran out is a timeout, a socket error is reported as itself, and a
                // failed wait without one counts as refused.
                err = ready == 0 ? ETIMEDOUT : so_error != 0 ? so_error : ECONNREFUSED;
                ::close(fd);
                if (ready == 0)
                    break; // the deadline is the whole open's
                continue;
            }
        }
        fd_ = fd;
    }
    ::freeaddrinfo(found);
    if (fd_ < 0) {
        fault = err == ETIMEDOUT ? "no connection within " + seconds(Clock::now() - started) +
                                       " (is the host up, and the port open to us?)"
                                 : connect_fault(err);
        return false;
    }
    const int on = 1;
    // Two watches use the same limit. Keepalive finds a peer that is gone while the line is idle,
    // and TCP_USER_TIMEOUT one that leaves sent data unacknowledged. The first takes whole seconds
    // and the second milliseconds, so kDeadPeer has to count in milliseconds.
    const int idle = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(kDeadPeer).count());
    const int interval = 1;
    const int probes = 1;
    const auto user_timeout = static_cast<unsigned>(kDeadPeer.count());
    ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout, sizeof user_timeout);
    return true;
}

bool NetLine::open(const std::string &name, unsigned baud, std::string &why)
{
    // The timeout becomes a fixed point in time here, so connecting, in-use retries and telnet
    // set-up all draw on one allowance.
    return reopen(name, baud, Clock::now() + kConnectTimeout, why);
}

bool NetLine::reopen(const std::string &name, unsigned baud, Clock::time_point deadline, std::string &why)
{
    close();
    // Cleared before the name is parsed, so that a bad name does not leave the reason of an
    // earlier connection standing.
    lost_.clear();
    Address address;
    if (!parse_address(name, address, why))
        return false;
    return open(address, name, baud, deadline, why);
}

bool NetLine::open(const Address &address, const std::string &name, unsigned baud, Clock::time_point deadline,
                   std::string &why)
{
    // A name without answer_ms adds nothing to the answer wait.
    allowance_ = std::chrono::milliseconds(address.answer_ms.value_or(0));
    // An exporter frees a port a moment after its client has left (ser2net:
    // tens of milliseconds after an RFC 2217 client): a run that follows
    // another at once would be refused. An in-use refusal is asked again for
    // a short while before it stands.
    const auto retry_until = std::min(deadline, Clock::now() + kInUseRetry);
    for (;;) {
        if (open_once(address, name, baud, deadline, why))
            return true;
        // Any other failure stands at once. The pause is added before the comparison, so the loop
        // does not sleep when the time would be up on waking; why then holds the message of the
        // last try.
        if (lost_ != kInUse || Clock::now() + kInUsePause >= retry_until)
            return false;
        std::this_thread::sleep_for(kInUsePause);
    }
}

bool NetLine::open_once(const Address &address, const std::string &name, unsigned baud, Clock::time_point deadline,
                        std::string &why)
{
    // Each try starts from a clean state, and the text heard in the last one cannot mark this one
    // as in use.
    close();
    name_ = serial::escaped(name);
    scheme_ = address.scheme;
    lost_.clear();
    std::string fault;
    const auto started = Clock::now();
    if (!connect(address, deadline, fault)) {
        why = "cannot open " + name_ + ": " + fault;
        return false;
    }
    // From here on a failure is the peer's refusal: something is there.
    if (!greeted(deadline, Clock::now() - started, fault)) {
        why = "cannot open " + name_ + ": " + fault;
        close();
        return false;
    }
    if (scheme_ == Scheme::Rfc2217 && !negotiate(baud, deadline, fault)) {
        why = fault;
        // A fault found in the exporter's answers has not set lost_, as the connection itself did
        // not break. Setting it here means a refusal leaves a reason, while a connection that was
        // not made leaves lost_ empty.
        if (lost_.empty())
            lost_ = fault;
        close();
        return false;
    }
    return true;
}

// Gives false only if the connection ends during the first words. Silence is fine, and so is a
// peer that speaks and stays. Data read here goes to pending_ for the first read, and telnet
// events stay in events_ for negotiate.
bool NetLine::greeted(Clock::time_point deadline, Clock::duration connect_took, std::string &fault)
{
    // Its text comes about a round trip after the connection is made, as the
    // handshake did; an RFC 2217 exporter's own negotiation comes as soon.
    const auto wait = std::clamp<Clock::duration>(2 * connect_took, kGreetingMin, kGreetingMax);
    short revents = 0;
    if (serial::wait_for(fd_, POLLIN | POLLRDHUP, std::min(deadline, Clock::now() + wait), &revents) == 0)
        return true;
    std::array<uint8_t, 256> chunk;
    for (;;) {
        const long n = receive(chunk);
        if (n < 0) {
            fault = lost_;
            return false;
        }
        // received_ counts raw bytes, while n counts data without telnet. Only a zero here means
        // nothing is waiting; n alone may be 0 after a read that was all negotiation.
        if (received_ == 0)
            return true;
        pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + n);
        // Without a sign of hang-up one read is enough. With one, reading goes on until receive
        // reports the end and its reason, or until there is more text than a refusal notice would
        // have.
        if (pending_.size() > kHeardKept || (revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0)
            return true;
    }
}

void NetLine::send_control(const telnet::Bytes &bytes)
{
    // Negotiation is a few bytes that the socket's buffer always has room for.
    if (fd_ >= 0)
        (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Binary both ways (no CR/NUL games with the board's bytes), no go-aheads,
// and the COM-PORT option; anything else the exporter offers or asks is declined.
void NetLine::respond(const telnet::Event &event)
{
    using telnet::Event;
    const auto wanted = [](uint8_t option) {
        return option == telnet::kBinary || option == telnet::kSuppressGoAhead || option == telnet::kComPort;
    };
    uint8_t verb = 0;
    switch (event.kind) {
    // Do asks us to use an option and is answered with Will or Wont; Will offers the peer's use of
    // it and is answered with Do or Dont. Other events get no reply here.
    case Event::Do: verb = wanted(event.option) ? telnet::kWill : telnet::kWont; break;
    case Event::Will: verb = wanted(event.option) ? telnet::kDo : telnet::kDont; break;
    default: return;
    }
    const Said said{verb, event.option};
    // Each answer goes out once per connection. Without this, two ends that answer each other's
    // answers could go on for ever.
    if (std::find(said_.begin(), said_.end(), said) != said_.end())
        return;
    said_.push_back(said);
    send_control({telnet::kIac, verb, event.option});
}

// Offers the options, sends the five line settings once the exporter agrees to COM-PORT, and waits
// until each has been answered. Only then are the answers compared with what was asked. A false
// return leaves the socket for open_once to close.
bool NetLine::negotiate(unsigned baud, Clock::time_point deadline, std::string &fault)
{
    using telnet::Event;
    const auto started = Clock::now();
    telnet::Bytes hello;
    for (const uint8_t option : {telnet::kBinary, telnet::kSuppressGoAhead}) {
        hello.insert(hello.end(), {telnet::kIac, telnet::kWill, option, telnet::kIac, telnet::kDo, option});
        // The offers are noted as said, so the exporter's matching Do and Will draw no second
        // answer from respond.
        said_.push_back({telnet::kWill, option});
        said_.push_back({telnet::kDo, option});
    }
    hello.insert(hello.end(), {telnet::kIac, telnet::kWill, telnet::kComPort});
    said_.push_back({telnet::kWill, telnet::kComPort});
    send_control(hello);

    struct Setting {
        telnet::ComPort command;
        std::vector<uint8_t> value;
        bool confirmed = false;
        std::vector<uint8_t> got;
    };
    // The baud rate goes out as four bytes, highest first: 115200 is 0, 1, 194, 0. The same bytes
    // are compared with the answer at the end.
    std::array<Setting, 5> line{{
        {telnet::ComPort::SetBaud,
         {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16), static_cast<uint8_t>(baud >> 8),
          static_cast<uint8_t>(baud)},
         false,
         {}},
        {telnet::ComPort::SetDataSize, {8}, false, {}},
        {telnet::ComPort::SetParity, {telnet::kParityNone}, false, {}},
        {telnet::ComPort::SetStopSize, {telnet::kStopOne}, false, {}},
        {telnet::ComPort::SetControl, {telnet::kNoFlowControl}, false, {}},
    }};
    const std::string settings = std::to_string(baud) + " baud, raw 8N1";
    bool agreed = false;
    std::array<uint8_t, 256> chunk;
    for (;;) {
        // The read comes before the wait, so events that greeted left behind are handled even if
        // nothing more arrives.
        const long n = receive(chunk);
        if (n < 0) {
            fault = lost_ == "in use by another client" ? "cannot open " + name_ + ": " + lost_
                                                        : "cannot open " + name_ + ": the exporter " + lost_;
            return false;
        }
        // Board data may come in between the negotiation; it is kept for the first read.
        pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + n);
        if (decoder_.garbled() != 0) {
            fault = "cannot open " + name_ + ": the exporter's telnet negotiation is garbled (is it an RFC 2217 port?)";
            return false;
        }
        for (const Event &e : events_) {
            if (e.option == telnet::kComPort && (e.kind == Event::Dont || e.kind == Event::Wont)) {
                fault = "cannot open " + name_ +
                        ": the exporter refuses RFC 2217 on this port (for a raw port, use tcp://)";
                return false;
            }
            // The settings are sent on the first Do only, however often the exporter repeats it.
            if (e.option == telnet::kComPort && e.kind == Event::Do && !agreed) {
                agreed = true;
                telnet::Bytes set;
                for (const Setting &s : line)
                    telnet::com_port(s.command, s.value, set);
                send_control(set);
            }
            if (e.kind == Event::Sub && e.option == telnet::kComPort && !e.payload.empty())
                for (Setting &s : line)
                    if (e.payload[0] == static_cast<uint8_t>(s.command) + telnet::kServerOffset && !s.confirmed) {
                        s.confirmed = true;
                        s.got.assign(e.payload.begin() + 1, e.payload.end());
                    }
        }
        // Events are cleared once looked at, so the next round sees only new ones.
        events_.clear();
        if (std::all_of(line.begin(), line.end(), [](const Setting &s) { return s.confirmed; }))
            break;
        short got = 0;
        const int ready = serial::wait_for(fd_, POLLIN | POLLRDHUP, deadline, &got);
        if (ready == 0) {
            // The two messages tell an exporter that agreed but left settings unanswered from a
            // port that did not agree at all, which may be a raw one.
            fault = "cannot open " + name_ + ": " +
                    (agreed ? "the exporter did not confirm the line settings within " + seconds(Clock::now() - started)
                            : "no RFC 2217 negotiation from the exporter within " + seconds(Clock::now() - started) +
                                  " (for a raw port, use tcp://)");
            return false;
        }
    }
    // Like a termios read-back: the exporter says what it set, and anything
    // but what was asked for is refused.
    for (const Setting &s : line)
        if (s.got != s.value) {
            fault = name_ + " did not take the line settings (" + settings + ")";
            // The rate is put together again only from a full four-byte answer; otherwise the
            // message just names the settings asked for.
            if (s.command == telnet::ComPort::SetBaud && s.got.size() == 4) {
                const unsigned set = static_cast<unsigned>(s.got[0]) << 24 | static_cast<unsigned>(s.got[1]) << 16 |
                                     static_cast<unsigned>(s.got[2]) << 8 | s.got[3];
                fault += ": the exporter set " + std::to_string(set) + " baud";
            }
            return false;
        }
    return true;
}

// Marks the connection as ended and keeps the first reason, so later failures do not hide the
// cause. Early text that spoke of a port in use outweighs the reason given, because the close that
// follows it says less. The socket stays open until close.
Io NetLine::lose(const std::string &reason)
{
    if (!broken_)
        lost_ = in_use_text(heard_) ? kInUse : reason;
    broken_ = true;
    return Io::Gone;
}

Io NetLine::lose_errno(int err)
{
    switch (err) {
    // This error is how the keepalive and user timeout set in connect show themselves.
    case ETIMEDOUT: return lose("connection lost (no word from the exporter for " + seconds(kDeadPeer) + ")");
    case ECONNRESET:
    case EPIPE: return lose("connection lost (reset by the exporter)");
    default: return lose(std::string("connection lost (") + std::strerror(err) + ")");
    }
}

Io NetLine::closed_by_peer() { return lose("connection lost (closed by the exporter)"); }

// Makes one read without waiting. It gives -1 once the connection has ended, else the number of
// data bytes at the front of buffer after telnet has been taken out. A 0 means either nothing
// waiting or only telnet, which callers tell apart by received_ or events_.
long NetLine::receive(std::span<uint8_t> buffer)
{
    received_ = 0;
    if (broken_)
        return -1;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (n < 0) {
            lose_errno(errno);
            return -1;
        }
        // A read of 0 bytes is the peer's orderly close. This holds only for a buffer with room,
        // so callers must not pass an empty one.
        if (n == 0) {
            closed_by_peer();
            return -1;
        }
        received_ = static_cast<std::size_t>(n);
        std::size_t kept = received_;
        if (scheme_ == Scheme::Rfc2217) {
            // Events from earlier reads may still be in the list, and only those added by this
            // read are answered.
            const std::size_t before = events_.size();
            kept = decoder_.decode(buffer.first(kept), events_);
            // The exporter's notices (line and modem state) are not ours to act on;
            // the set-up looks at its answers in events_.
            for (std::size_t i = before; i < events_.size(); ++i)
                respond(events_[i]);
        }
        // Only the first bytes of a connection are kept, for lose to search; kept leaves out the
        // telnet bytes.
        if (heard_.size() < kHeardKept)
            heard_.append(reinterpret_cast<const char *>(buffer.data()), std::min(kept, kHeardKept - heard_.size()));
        return static_cast<long>(kept);
    }
}

// Sends all of data or reports why not. After a Timeout part of it may already have gone out, and
// the caller is not told how much.
Io NetLine::write_all(std::span<const uint8_t> data, Clock::time_point deadline)
{
    if (fd_ < 0 || broken_)
        return Io::Gone;
    std::span<const uint8_t> out = data;
    if (scheme_ == Scheme::Rfc2217) {
        escaped_.clear();
        // In telnet a data byte of 255 starts a command, so it has to be sent twice to arrive as
        // data. From here on the progress is counted in escaped bytes, not in those of data.
        telnet::escape(data, escaped_);
        out = escaped_;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return lose_errno(errno);
        // The socket's buffer is full, so the loop waits for room under the same deadline and then
        // goes on where it stopped.
        short got = 0;
        const int ready = serial::wait_for(fd_, POLLOUT, deadline, &got);
        if (ready < 0) {
            int so_error = 0;
            socklen_t len = sizeof so_error;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &so_error, &len);
            // A failed wait without a socket error is reported as a reset.
            return lose_errno(so_error ? so_error : ECONNRESET);
        }
        if (ready == 0)
            return Io::Timeout;
    }
    return Io::Ok;
}

Io NetLine::read_now(std::span<uint8_t> buffer, std::size_t &got)
{
    got = 0;
    if (fd_ < 0 || broken_)
        return Io::Gone;
    // An empty buffer must not get as far as recv, whose 0 would be taken for the peer's close.
    if (buffer.empty())
        return Io::Ok;
    // Bytes kept during the set-up came before anything still in the socket, so they are given out
    // first to keep the order. What does not fit the buffer stays for the next read.
    if (!pending_.empty()) {
        got = std::min(buffer.size(), pending_.size());
        std::copy_n(pending_.begin(), got, buffer.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(got));
        return Io::Ok;
    }
    // A read that held only telnet is read again: what the caller asks is the data there is.
    for (;;) {
        const long n = receive(buffer);
        if (n < 0)
            return Io::Gone;
        got = static_cast<std::size_t>(n);
        // The loop ends with data, or when a read brought neither data nor telnet events. Ok with
        // got at 0 therefore means that there is no data now.
        if (n > 0 || events_.empty())
            break;
        events_.clear();
    }
    // receive has already answered these events; they are dropped so that the list does not grow
    // over a long connection.
    events_.clear();
    return Io::Ok;
}

// Waits until there is at least one byte, and gives what is there without filling the buffer.
// Telnet traffic alone wakes the wait but not the caller: the loop goes back to waiting with the
// same deadline.
Io NetLine::read_some(std::span<uint8_t> buffer, Clock::time_point deadline, std::size_t &got)
{
    got = 0;
    for (;;) {
        if (const Io io = read_now(buffer, got); io != Io::Ok || got > 0)
            return io;
        short revents = 0;
        const int ready = serial::wait_for(fd_, POLLIN | POLLRDHUP, deadline, &revents);
        if (ready == 0)
            return Io::Timeout;
        if (ready < 0) {
            // Bytes that came before the break are still read first.
            if (read_now(buffer, got) == Io::Ok && got > 0)
                return Io::Ok;
            int so_error = 0;
            socklen_t len = sizeof so_error;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &so_error, &len);
            // No socket error means an orderly close. If the read just above already met the end,
            // lose keeps the reason set there.
            return so_error ? lose_errno(so_error) : closed_by_peer();
        }
    }
}

Io NetLine::sleep_until(Clock::time_point until)
{
    if (fd_ < 0 || broken_)
        return Io::Gone;
    // A time already past gives Ok without a wait. Ok does not prove that until has been reached,
    // as a closing peer ends the wait below early.
    if (Clock::now() >= until)
        return Io::Ok;
    // Only a closed or broken connection wakes it. What came before the end
    // is still there to read, and the read that follows tells the end.
    short revents = 0;
    (void)serial::wait_for(fd_, POLLRDHUP, until, &revents);
    return Io::Ok;
}

void NetLine::flush_input()
{
    if (fd_ < 0)
        return;
    // Drops both the data kept from earlier and what the socket holds now.
    pending_.clear();
    std::array<uint8_t, 512> chunk;
    // Going through receive means that telnet requests among the dropped bytes are still answered.
    // Events are cleared each turn, so the loop ends at the first read with neither data nor
    // events, and also after a break, when receive gives -1.
    while (receive(chunk) > 0 || !events_.empty())
        events_.clear();
}

} // namespace qm::net
