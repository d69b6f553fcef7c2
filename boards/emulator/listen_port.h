// The emulator as its own exporter: the board served on a raw TCP port, one
// client at a time; a second one is told so in one line and closed.
#pragma once

#include <string>

namespace qm::emu {

class ListenPort {
public:
    ListenPort() = default;
    ListenPort(const ListenPort &) = delete;
    ListenPort &operator=(const ListenPort &) = delete;
    ~ListenPort() { close(); }

    // Parses --listen's value: PORT (on 127.0.0.1) or ADDRESS:PORT, [IPv6]:PORT.
    // Gives false with why when it is not one.
    bool configure(const std::string &value, std::string &why);
    // Listens (on the same port again after a close); the first open with port
    // 0 takes a free one and keeps it.
    bool open(std::string &why);
    void close();
    bool is_open() const { return listener_ >= 0; }
    int listener() const { return listener_; }
    // The client's socket, or -1 while none is connected.
    int client() const { return client_; }
    // Takes a waiting connection: the client if there is none, else a refusal.
    // True when a new client is the board's now.
    bool accept(const char *program);
    void drop_client();
    // tcp://ADDRESS:PORT, as a library opens it.
    std::string name() const;

private:
    std::string host_ = "127.0.0.1";
    std::string port_ = "0";
    int listener_ = -1;
    int client_ = -1;
};

} // namespace qm::emu
