// Listening, taking one client, and refusing the rest.
#include "listen_port.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net_address.h"

namespace qm::emu {

// The last colon parts address from port, so "[::1]:5000" gives host "::1" and port "5000", while
// a bare "5000" keeps 127.0.0.1. The members change only once the whole value has passed, and a
// socket already open is left as it is.
bool ListenPort::configure(const std::string &value, std::string &why)
{
    std::string host = "127.0.0.1";
    std::string port = value;
    if (const auto colon = value.rfind(':'); colon != std::string::npos) {
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
    }
    // Length and digits are tested first so that std::stoul below cannot throw; five digits can
    // still be 99999, hence the range test.
    const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    if (host.empty() || !digits || std::stoul(port) > 65535) {
        why = "--listen takes PORT or ADDRESS:PORT (PORT 0 for any free one), not '" + value + "'";
        return false;
    }
    host_ = host;
    // Going through a number drops leading zeros: "00080" becomes "80".
    port_ = std::to_string(std::stoul(port));
    return true;
}

bool ListenPort::open(std::string &why)
{
    close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo *found = nullptr;
    if (const int rc = ::getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found); rc != 0) {
        why = "cannot listen on " + host_ + ": " + ::gai_strerror(rc);
        return false;
    }
    int err = 0;
    // Tries each address the lookup gave, in order, and keeps the first that binds and listens.
    for (const addrinfo *ai = found; ai && listener_ < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            ::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 4) == 0) {
            listener_ = fd;
            break;
        }
        // Saved before ::close, which may overwrite errno; the last failure is the one reported.
        err = errno;
        if (fd >= 0)
            ::close(fd);
    }
    ::freeaddrinfo(found);
    if (listener_ < 0) {
        why = "cannot listen on " + host_ + ":" + port_ + ": " + std::strerror(err);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&bound), &len);
    const auto port = bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                                  : reinterpret_cast<sockaddr_in *>(&bound)->sin_port;
    port_ = std::to_string(ntohs(port)); // a hang-up and back keep the port a client knows
    return true;
}

// Leaves the listener open, and the -1 lets accept() take the next client.
void ListenPort::drop_client()
{
    if (client_ >= 0)
        ::close(client_);
    client_ = -1;
}

// host_ and port_ stay, so a later open() binds the same address again.
void ListenPort::close()
{
    drop_client();
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}

bool ListenPort::accept(const char *program)
{
    // The listener is non-blocking: with nobody waiting this fails at once instead of stalling the
    // caller.
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    // The present client is untouched. The flags keep a newcomer that has already gone from
    // raising SIGPIPE, and a full buffer from blocking.
    if (client_ >= 0) {
        const std::string refusal = std::string(program) + ": in use by another client\r\n";
        (void)::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        return false;
    }
    // Without this, Nagle's algorithm could hold back small writes.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    client_ = fd;
    return true;
}

std::string ListenPort::name() const
{
    return net::host_port({net::Scheme::Raw, host_, port_, {}}).insert(0, "tcp://");
}

} // namespace qm::emu
