// The emulator's end of a pseudo-terminal. It keeps the slave open itself so
// that a library closing its side never hangs the line up.
#pragma once

#include <string>

namespace qm::emu {

class PtyPort {
public:
    PtyPort() = default;
    PtyPort(const PtyPort &) = delete;
    PtyPort &operator=(const PtyPort &) = delete;
    ~PtyPort() { close(); }

    bool open(unsigned baud, std::string &why);
    void close();
    bool is_open() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string &slave_path() const { return slave_path_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

} // namespace qm::emu
