// Network lines against scripted peers on loopback: device names, the telnet
// layer, connecting, a raw port, an RFC 2217 port, and each way a peer fails.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "net_line.h"

using namespace std::chrono_literals;
using qm::net::Address;
using qm::net::Clock;
using qm::net::Io;
using qm::net::NetLine;
using qm::net::Scheme;
namespace telnet = qm::net::telnet;
using Bytes = std::vector<uint8_t>;

namespace {

struct NameCase {
    const char *name;
    bool ok;
    const char *says; // a part of the message, or of "scheme host port answer_ms" when ok
};

const NameCase kNames[] = {
    {"tcp://127.0.0.1:5000", true, "raw 127.0.0.1 5000 -"},
    {"socket://bench-7:2001", true, "raw bench-7 2001 -"},
    {"rfc2217://bench-7:2001?answer_ms=40", true, "rfc2217 bench-7 2001 40"},
    {"TCP://[::1]:0050/", true, "raw ::1 50 -"},
    {"ftp://host:1", false, "unknown scheme 'ftp'"},
    {"serial:///dev/ttyUSB0", false, "unknown scheme 'serial'"},
    {"tcp://host", false, "no port"},
    {"tcp://host:", false, "no port"},
    {"tcp://host:0", false, "out of range"},
    {"tcp://host:65536", false, "out of range"},
    {"tcp://host:http", false, "'http' is not a number"},
    {"tcp://:5000", false, "no host"},
    {"tcp://[::1:5000", false, "lacks its ']'"},
    {"tcp://::1:5000", false, "in brackets"},
    {"tcp://host:5000/dev/ttyS0", false, "after the port"},
    {"tcp://host:5000?answer_ms=", false, "answer_ms takes"},
    {"tcp://host:5000?answer_ms=10001", false, "answer_ms takes"},
    {"tcp://host:5000?baud=9600", false, "unknown setting 'baud'"},
};

TEST(NetAddress, EachNameIsReadOrRefusedWithItsFault)
{
    for (const NameCase &c : kNames) {
        Address a;
        std::string why;
        const bool ok = qm::net::parse_address(c.name, a, why);
        // An ASSERT, because the branches below read either the address or the message, and only
        // the one that matches ok is meaningful.
        ASSERT_EQ(ok, c.ok) << c.name << ": " << why;
        if (ok) {
            // The address is flattened to one string so that a single field of the table can hold
            // the whole expectation; a dash stands for an answer_ms that was not given.
            const std::string got = std::string(a.scheme == Scheme::Raw ? "raw " : "rfc2217 ") + a.host + " " + a.port +
                                    " " + (a.answer_ms ? std::to_string(*a.answer_ms) : "-");
            EXPECT_EQ(got, c.says) << c.name;
        } else {
            // rfind with position 0 matches only at the start, so this requires the message to
            // begin with the name as the user typed it.
            EXPECT_EQ(why.rfind(std::string("cannot open ") + c.name + ": ", 0), 0u) << why;
            EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
        }
    }
}

// The refused names cover a path with no scheme, a slash ahead of the colon, an empty word and a
// word that starts with a digit.
TEST(NetAddress, OnlyAWordBeforeColonSlashSlashIsAScheme)
{
    EXPECT_TRUE(qm::net::has_scheme("tcp://x:1"));
    EXPECT_TRUE(qm::net::has_scheme("x+y.z-1://"));
    EXPECT_FALSE(qm::net::has_scheme("/dev/ttyUSB0"));
    EXPECT_FALSE(qm::net::has_scheme("./tcp://x:1"));
    EXPECT_FALSE(qm::net::has_scheme("://x"));
    EXPECT_FALSE(qm::net::has_scheme("1tcp://x"));
}

TEST(Telnet, IacIsDoubledInDataAndInSubnegotiations)
{
    Bytes out;
    telnet::escape(Bytes{0x00, 0xFF, 0x7E, 0xFF}, out);
    EXPECT_EQ(out, (Bytes{0x00, 0xFF, 0xFF, 0x7E, 0xFF, 0xFF}));
    out.clear();
    telnet::com_port(telnet::ComPort::SetBaud, Bytes{0x00, 0x00, 0xFF, 0x01}, out);
    // Read in order: IAC SB, option 44, command 1, the four value bytes with their 255 doubled,
    // then IAC SE. The framing 255s stay single; only the value is escaped.
    EXPECT_EQ(out, (Bytes{255, 250, 44, 1, 0, 0, 255, 255, 1, 255, 240}));
}

TEST(Telnet, DecodingTakesOutCommandsWhereverTheReadsSplitThem)
{
    // Taken apart: data 1, an escaped 255, data 2, WILL 3, data 4, a subnegotiation of option 44
    // with payload 101 0 255, data 5, a two-byte command 241 that yields neither data nor event,
    // and data 6.
    const Bytes stream{1, 255, 255, 2, 255, 251, 3, 4, 255, 250, 44, 101, 0, 255, 255, 255, 240, 5, 255, 241, 6};
    // The 21 bytes are cut at all 22 places, both ends included, so one part may be empty. The
    // decoder must carry its state from one call to the next, even between an IAC and the byte it
    // introduces.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        telnet::Decoder d;
        std::vector<telnet::Event> events;
        Bytes first(stream.begin(), stream.begin() + static_cast<long>(split));
        Bytes second(stream.begin() + static_cast<long>(split), stream.end());
        Bytes data;
        for (Bytes *part : {&first, &second}) {
            // decode compacts the plain data to the front of the buffer it is given and returns
            // its length; what lies beyond n is leftover and must not be read. Events are
            // appended, so both parts add to one list.
            const std::size_t n = d.decode(*part, events);
            data.insert(data.end(), part->begin(), part->begin() + static_cast<long>(n));
        }
        EXPECT_EQ(data, (Bytes{1, 255, 2, 4, 5, 6})) << "split at " << split;
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].kind, telnet::Event::Will);
        EXPECT_EQ(events[0].option, 3);
        EXPECT_EQ(events[1].kind, telnet::Event::Sub);
        EXPECT_EQ(events[1].option, 44);
        EXPECT_EQ(events[1].payload, (Bytes{101, 0, 255}));
        EXPECT_EQ(d.garbled(), 0u);
    }
}

TEST(Telnet, GarbageIsCountedAndAnEndlessSubnegotiationDropped)
{
    telnet::Decoder d;
    std::vector<telnet::Event> events;
    // 7 is no telnet command, so it is dropped with its IAC and counted once, and the 9 behind it
    // is still delivered as data.
    Bytes bad{255, 7, 9};
    EXPECT_EQ(d.decode(bad, events), 1u);
    EXPECT_EQ(d.garbled(), 1u);
    Bytes endless{255, 250, 44};
    endless.resize(3 + telnet::kMaxSub, 1); // its option and kMaxSub - 1 bytes fill it; one more is too many
    endless.push_back(42);
    const std::size_t n = d.decode(endless, events);
    EXPECT_EQ(d.garbled(), 2u);
    // Once the oversized subnegotiation is given up the decoder is back in plain data, so 42 comes
    // through; the part gathered so far is not reported as an event.
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(endless[0], 42);
    EXPECT_TRUE(events.empty());
}

// A peer on a free loopback port that runs a script on each connection it
// takes (the first only, unless `every`).
class Peer {
public:
    // The port is left at 0 for the kernel to choose and read back with getsockname. Listening
    // starts before the thread does, so a client may connect as soon as the constructor returns.
    // With an empty script no thread runs and nothing is ever accepted.
    explicit Peer(std::function<void(int)> script, int backlog = 1, bool every = false) : script_(std::move(script))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener_, backlog) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(a.sin_port);
        if (script_)
            thread_ = std::thread([this, every] {
                const auto until = Clock::now() + 5s;
                while (!stop_ && Clock::now() < until) {
                    pollfd p{listener_, POLLIN, 0};
                    // The short poll lets the loop notice stop_ within about 20 ms; the 5 s limit
                    // ends it even if nobody connects.
                    if (::poll(&p, 1, 20) != 1)
                        continue;
                    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd < 0)
                        return;
                    // The script borrows the descriptor. It is closed as soon as the script
                    // returns, so a script that wants the connection to stay up has to keep
                    // reading.
                    script_(fd);
                    ::close(fd);
                    if (!every)
                        return;
                }
            });
    }
    // The listener is closed only after the join because the thread polls it. The join also waits
    // for a running script, which does not see stop_ and must end by itself; after it, whatever
    // the script wrote can be read by the test.
    ~Peer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    std::string name(const char *scheme = "tcp") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    Address address(Scheme scheme = Scheme::Raw) const { return {scheme, "127.0.0.1", std::to_string(port_), {}}; }
    int listener() const { return listener_; }

private:
    std::function<void(int)> script_;
    std::atomic<bool> stop_{false};
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Returns at the deadline, at the end of the stream or an error, or once want bytes are in. want
// is a threshold, not a cap: one read may bring up to 256 bytes. ended is only ever set to true,
// so the caller has to start it at false.
Bytes read_for(int fd, std::chrono::milliseconds wait, std::size_t want = SIZE_MAX, bool *ended = nullptr)
{
    Bytes got;
    const auto until = Clock::now() + wait;
    while (got.size() < want && Clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1)
            continue;
        uint8_t buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            if (ended)
                *ended = true;
            break;
        }
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

// A short write counts as a failure. ASSERT leaves only this function, so the script that called
// it carries on.
void write_bytes(int fd, const Bytes &bytes)
{
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// Passes both the parsed address and the name spelled with the matching scheme, since the name is
// what the messages quote.
bool open(NetLine &line, const Peer &peer, Scheme scheme, std::string &why, unsigned baud = 9600,
          std::chrono::milliseconds within = 2000ms)
{
    return line.open(peer.address(scheme), peer.name(scheme == Scheme::Raw ? "tcp" : "rfc2217"), baud,
                     Clock::now() + within, why);
}

TEST(RawLine, CarriesEveryByteAsItIsWithNagleOff)
{
    Bytes heard;
    auto peer = std::make_unique<Peer>([&](int fd) {
        heard = read_for(fd, 2000ms, 4);
        write_bytes(fd, {0xFF, 0x00, 0xFF, 0xFA});
        // Keeps the connection up until the client has read the answer and sent its last byte;
        // returning sooner would close it.
        read_for(fd, 2000ms, 1);
    });
    NetLine line;
    std::string why;
    ASSERT_TRUE(open(line, *peer, Scheme::Raw, why)) << why;
    // Descriptors 0 to 2 are the standard streams, which a line must not occupy.
    EXPECT_GE(line.fd(), 3);
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ::getsockopt(line.fd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
    EXPECT_NE(nodelay, 0);
    unsigned user_timeout = 0;
    len = sizeof user_timeout;
    ::getsockopt(line.fd(), IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout, &len);
    // TCP_USER_TIMEOUT is in milliseconds; it bounds how long sent data may stay unacknowledged
    // before the kernel gives the connection up.
    EXPECT_EQ(user_timeout, static_cast<unsigned>(qm::net::kDeadPeer.count()));
    int keepalive = 0;
    len = sizeof keepalive;
    ::getsockopt(line.fd(), SOL_SOCKET, SO_KEEPALIVE, &keepalive, &len);
    EXPECT_NE(keepalive, 0);
    const Bytes out{0xFF, 0xFF, 0x00, 0x01};
    ASSERT_EQ(line.write_all(out, Clock::now() + 1s), Io::Ok);
    Bytes got;
    uint8_t buf[16];
    // TCP keeps no message boundaries, so the four bytes may arrive over several reads.
    while (got.size() < 4) {
        std::size_t n = 0;
        ASSERT_EQ(line.read_some(buf, Clock::now() + 2s, n), Io::Ok);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, (Bytes{0xFF, 0x00, 0xFF, 0xFA}));
    // This byte releases the script's last read. The reset that follows joins the peer's thread,
    // and only then is heard compared.
    line.write_all(Bytes{1}, Clock::now() + 1s);
    line.close();
    peer.reset();
    EXPECT_EQ(heard, out);
}

TEST(RawLine, APeerThatSaysNothingTimesOutAtTheDeadline)
{
    // The peer holds the connection open well past the 200 ms deadline, so the read ends by
    // timeout and not by a closed connection.
    Peer peer([](int fd) { read_for(fd, 1500ms); });
    NetLine line;
    std::string why;
    ASSERT_TRUE(open(line, peer, Scheme::Raw, why)) << why;
    uint8_t buf[8];
    std::size_t n = 0;
    const auto start = Clock::now();
    EXPECT_EQ(line.read_some(buf, start + 200ms, n), Io::Timeout);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 1000ms);
    // With nothing waiting, read_now reports success with a count of zero, unlike read_some, which
    // reports a timeout; the line is still usable after that timeout.
    EXPECT_EQ(line.read_now(buf, n), Io::Ok);
    EXPECT_EQ(n, 0u);
}

struct EndCase {
    const char *what;
    Bytes before; // what the peer sends before it goes
    bool reset;   // an abortive close rather than an orderly one
    const char *lost;
};

// The second row ends as orderly as the first; only the text sent before the close turns the
// reason into "in use by another client".
const EndCase kEnds[] = {
    {"closed mid-answer", {0x00, 0x12, 0x34}, false, "connection lost (closed by the exporter)"},
    {"exporter text",
     Bytes{'P', 'o', 'r', 't', ' ', 'a', 'l', 'r', 'e', 'a', 'd', 'y', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'},
     false, "in use by another client"},
    {"reset", {}, true, "connection lost (reset by the exporter)"},
};

TEST(RawLine, APeerThatGoesIsALostConnectionWithItsReasonAndNoSigpipe)
{
    // The default action of SIGPIPE would end this test: a send must never raise it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    struct sigaction old {};
    ::sigaction(SIGPIPE, &dfl, &old);
    for (const EndCase &c : kEnds) {
        Peer peer([&](int fd) {
            read_for(fd, 1000ms, 1); // the request
            if (!c.before.empty())
                write_bytes(fd, c.before);
            if (c.reset) {
                // Lingering with a time of zero makes close send a reset instead of the usual FIN.
                const linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
        });
        NetLine line;
        std::string why;
        ASSERT_TRUE(open(line, peer, Scheme::Raw, why)) << why;
        ASSERT_EQ(line.write_all(Bytes{0x00}, Clock::now() + 1s), Io::Ok);
        uint8_t buf[64];
        std::size_t n = 0;
        Io io = Io::Ok;
        Bytes got;
        const auto start = Clock::now();
        // Bytes that came before the close are still handed out, and the loss is reported only
        // after them. Each read may wait 2 s, so finishing sooner shows that the end was noticed
        // and not timed out.
        while ((io = line.read_some(buf, Clock::now() + 2s, n)) == Io::Ok)
            got.insert(got.end(), buf, buf + n);
        EXPECT_LT(Clock::now() - start, 2s) << c.what;
        EXPECT_EQ(io, Io::Gone) << c.what;
        if (!c.reset) {
            EXPECT_EQ(got, c.before) << c.what;
        }
        EXPECT_EQ(line.lost(), c.lost) << c.what;
        // The loss sticks: a later write must report it too, without raising SIGPIPE.
        EXPECT_EQ(line.write_all(Bytes{1, 2, 3}, Clock::now() + 1s), Io::Gone) << c.what;
    }
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(Connecting, RefusedAndUnknownHostsAreSaidInNetworkTerms)
{
    Address refused;
    {
        // Built only to obtain a port number that was free a moment ago; its destructor closes the
        // listener, so a connection to that port is refused.
        Peer closed(nullptr);
        refused = closed.address();
    } // nothing listens there now
    NetLine line;
    std::string why;
    EXPECT_FALSE(line.open(refused, "tcp://127.0.0.1:" + refused.port, 9600, Clock::now() + 1s, why));
    EXPECT_EQ(why, "cannot open tcp://127.0.0.1:" + refused.port +
                       ": connection refused (is the exporter running, and serving that port?)");
    const auto start = Clock::now();
    // The top-level domain .invalid is reserved and never resolves, so this fails at the name
    // lookup, before any connection.
    EXPECT_FALSE(line.open({Scheme::Raw, "no-such-host.invalid", "5000", {}}, "tcp://no-such-host.invalid:5000", 9600,
                           Clock::now() + 1s, why));
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_NE(why.find("no-such-host.invalid"), std::string::npos) << why;
    EXPECT_NE(why.find("host"), std::string::npos) << why;
    EXPECT_FALSE(line.is_open());
}

TEST(Connecting, APortThatNeverCompletesTheHandshakeFailsAtTheDeadline)
{
    // A listener that accepts nothing, its queue filled: the kernel drops further handshakes.
    Peer full(nullptr, 0);
    std::vector<int> fillers;
    // The sockets are non-blocking so that connect returns at once even when its handshake cannot
    // finish; its result does not matter, as they are there only to take up the queue.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(full.address().port)));
        ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fillers.push_back(fd);
    }
    // Gives the fillers' handshakes time to reach the queue before the line under test tries.
    std::this_thread::sleep_for(100ms);
    NetLine line;
    std::string why;
    const auto start = Clock::now();
    const bool opened = open(line, full, Scheme::Raw, why, 9600, 500ms);
    const auto took = Clock::now() - start;
    // Closed before the skip below, which returns from the test.
    for (const int fd : fillers)
        ::close(fd);
    if (opened)
        GTEST_SKIP() << "this kernel completed a handshake on a full queue";
    // The floor sits a little under the 500 ms allowed, because the deadline is set inside open,
    // after start was taken, and clocks and waits are not exact to the millisecond. What matters
    // is that open did not give up early.
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, 1500ms);
    EXPECT_NE(why.find("no connection within"), std::string::npos) << why;
}

// The exporter's side of an RFC 2217 set-up, scripted: how it answers the
// client's offer and each COM-PORT setting.
struct Exporter {
    bool offers_com_port = true;
    uint32_t sets_baud = 0; // 0: the rate asked for
    Bytes instead;          // sent in place of any negotiation
    // The four value bytes of the client's rate request, high byte first, as they came and before
    // sets_baud replaces them in the answer.
    Bytes asked_baud;
    Bytes data;  // what came after the set-up, telnet taken out
    Bytes reply; // sent once the set-up is done

    // Runs on the peer's thread. It sends its own offers, then loops: read, take the telnet out,
    // keep the plain data, and answer the COM-PORT offer and each setting. It stops when the
    // client hangs up, after 3 s, or once the set-up is done and the client has gone quiet.
    void operator()(int fd)
    {
        if (!instead.empty()) {
            write_bytes(fd, instead);
            bool ended = false;
            // Holds the connection open until the client hangs up or 1500 ms pass, so the client
            // has to judge the bytes themselves and is not helped by a close.
            read_for(fd, 1500ms, SIZE_MAX, &ended);
            return;
        }
        write_bytes(fd, {255, 251, 1, 255, 251, 3}); // WILL ECHO, WILL SGA, as ser2net does
        telnet::Decoder d;
        std::vector<telnet::Event> events;
        int settings = 0;
        const auto until = Clock::now() + 3s;
        bool ended = false;
        while (Clock::now() < until && !ended) {
            Bytes got = read_for(fd, 50ms, SIZE_MAX, &ended);
            // Five answered settings, some client data and 50 ms without a byte together mean the
            // exchange is over.
            if (got.empty() && settings >= 5 && !data.empty())
                break;
            const std::size_t n = d.decode(got, events);
            data.insert(data.end(), got.begin(), got.begin() + static_cast<long>(n));
            for (const auto &e : events) {
                // The client's WILL for COM-PORT is met with DO (253) or DONT (254).
                if (e.kind == telnet::Event::Will && e.option == telnet::kComPort)
                    write_bytes(fd, {255, static_cast<uint8_t>(offers_com_port ? 253 : 254), 44});
                if (e.kind == telnet::Event::Sub && e.option == telnet::kComPort && !e.payload.empty()) {
                    // The first payload byte is the command and the rest its value, which is
                    // echoed back as accepted unless sets_baud says otherwise.
                    Bytes value(e.payload.begin() + 1, e.payload.end());
                    if (e.payload[0] == 1) {
                        asked_baud = value;
                        // The rate is split high byte first: 115200 is 0x0001C200 and goes out as
                        // 00 01 C2 00.
                        if (sets_baud)
                            value = {uint8_t(sets_baud >> 24), uint8_t(sets_baud >> 16), uint8_t(sets_baud >> 8),
                                     uint8_t(sets_baud)};
                    }
                    Bytes answer;
                    // RFC 2217 numbers a server's answer 100 above the client's command, so
                    // command 1 is answered with 101.
                    telnet::com_port(static_cast<telnet::ComPort>(e.payload[0] + 100), value, answer);
                    write_bytes(fd, answer);
                    // The reply follows the fifth answer directly and may share a read with it, so
                    // the client must not lose data that arrives right behind the set-up.
                    if (++settings == 5 && !reply.empty()) {
                        Bytes escaped;
                        telnet::escape(reply, escaped);
                        write_bytes(fd, escaped);
                    }
                }
            }
            // decode appends, so without this the old events would be answered again on the next
            // round.
            events.clear();
        }
    }
};

TEST(Rfc2217Line, SetsTheExportersLineAndEscapesIacBothWays)
{
    Exporter exporter;
    exporter.reply = {0x00, 0xFF, 0x05, 0xFF};
    // std::function would otherwise store a copy, and the asked_baud and data checked below would
    // stay empty.
    auto peer = std::make_unique<Peer>(std::ref(exporter));
    NetLine line;
    std::string why;
    ASSERT_TRUE(open(line, *peer, Scheme::Rfc2217, why, 115200)) << why;
    ASSERT_EQ(line.write_all(Bytes{0xFF, 0x01, 0x00}, Clock::now() + 1s), Io::Ok);
    Bytes got;
    uint8_t buf[16];
    while (got.size() < 4) {
        std::size_t n = 0;
        ASSERT_EQ(line.read_some(buf, Clock::now() + 2s, n), Io::Ok);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, exporter.reply);
    // Closing ends the exporter's read, and the reset joins its thread; both come before its
    // records are looked at.
    line.close();
    peer.reset();
    // 115200 is 0x0001C200, sent high byte first.
    EXPECT_EQ(exporter.asked_baud, (Bytes{0x00, 0x01, 0xC2, 0x00}));
    EXPECT_EQ(exporter.data, (Bytes{0xFF, 0x01, 0x00}));
}

struct RefusalCase {
    const char *what;
    Exporter exporter;
    const char *says;
};

TEST(Rfc2217Line, AnExporterThatRefusesOrBabblesIsRefusedInTime)
{
    // The braces fill Exporter in field order: offers_com_port, sets_baud, instead, asked_baud,
    // data, reply. In the garbage row 17 and 99 after an IAC are no commands; the raw port sends
    // one plain byte and no IAC at all.
    const std::vector<RefusalCase> cases = {
        {"another rate",
         {true, 115200, {}, {}, {}, {}},
         "did not take the line settings (9600 baud, raw 8N1): "
         "the exporter set 115200 baud"},
        {"no COM-PORT", {false, 0, {}, {}, {}, {}}, "refuses RFC 2217"},
        {"garbage", {true, 0, {255, 17, 255, 99, 42}, {}, {}, {}}, "telnet negotiation is garbled"},
        {"a raw port", {true, 0, {0x00}, {}, {}, {}}, "no RFC 2217 negotiation"},
    };
    for (const RefusalCase &c : cases) {
        // The script writes into its exporter, so each run works on a copy of the constant row.
        Exporter exporter = c.exporter;
        auto peer = std::make_unique<Peer>(std::ref(exporter));
        NetLine line;
        std::string why;
        const auto start = Clock::now();
        EXPECT_FALSE(open(line, *peer, Scheme::Rfc2217, why, 9600, 700ms)) << c.what;
        // The slack above the 700 ms allowed is for scheduling; a refusal must not wait much
        // beyond the deadline given to open.
        EXPECT_LT(Clock::now() - start, 1500ms) << c.what;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.what << ": " << why;
        EXPECT_NE(why.find(peer->name("rfc2217")), std::string::npos) << why;
        EXPECT_FALSE(line.is_open());
    }
}

TEST(Connecting, AnExportersInUseTextAtOnceIsSaidAsInUseByAnotherClient)
{
    const std::string text = "Port already in use\r\n";
    for (const Scheme scheme : {Scheme::Raw, Scheme::Rfc2217}) {
        int refusals = 0;
        // Serves every connection, because open is expected to try again: each try gets the text
        // and is then closed.
        Peer peer(
            [&](int fd) {
                ++refusals;
                write_bytes(fd, Bytes(text.begin(), text.end()));
            },
            1, true);
        NetLine line;
        std::string why;
        const auto start = Clock::now();
        // A raw open looks for the text only briefly: a late one meets the first read.
        const bool opened = open(line, peer, scheme, why);
        if (scheme == Scheme::Raw && opened) {
            uint8_t buf[8];
            std::size_t n = 0;
            // Drains the text until the close is met; only then does lost() hold the reason.
            while (line.read_some(buf, Clock::now() + 2s, n) == Io::Ok) {
            }
            EXPECT_EQ(line.lost(), "in use by another client");
            continue;
        }
        const auto took = Clock::now() - start;
        EXPECT_FALSE(opened);
        EXPECT_EQ(why,
                  "cannot open " + peer.name(scheme == Scheme::Raw ? "tcp" : "rfc2217") + ": in use by another client");
        EXPECT_GE(took, 400ms) << "asked again while the exporter may still be freeing the port";
        EXPECT_LT(took, 1500ms);
        // At least three connections were taken, so the client asked again more than once before
        // giving up.
        EXPECT_GT(refusals, 2);
    }
}

} // namespace
