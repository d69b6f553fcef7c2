// Runs a board emulator as a child process for a test: its pseudo-terminal
// path, its control lines on a pipe, its standard output read line by line.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qm::test {

class EmulatorProcess {
public:
    // stderr_fd, when given, becomes the emulator's standard error.
    EmulatorProcess(const std::string &program, const std::vector<std::string> &args, int stderr_fd = -1);
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess &) = delete;
    EmulatorProcess &operator=(const EmulatorProcess &) = delete;

    // The pseudo-terminal path the emulator printed first ("" if it did not start).
    const std::string &path() const { return path_; }
    void send(const std::string &line);
    // The next line on its standard output, or "" after the timeout.
    std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends "state" and gives the line after "state ", which also proves every
    // control line sent before it has been taken.
    std::string state();
    void close_stdin();
    // The exit code, or -1 if it is still running after the timeout.
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string pending_;
    std::string path_;
};

// A pseudo-terminal in cooked mode that a child process holds as the
// controlling terminal of its own session, as a shell holds its terminal.
class HeldTerminal {
public:
    HeldTerminal();
    ~HeldTerminal();
    HeldTerminal(const HeldTerminal &) = delete;
    HeldTerminal &operator=(const HeldTerminal &) = delete;

    const std::string &path() const { return path_; }
    pid_t holder() const { return holder_; }
    int master() const { return master_; }
    // True when no byte was written to the terminal.
    bool untouched() const;

private:
    int master_ = -1;
    int release_ = -1; // closed to let the holder end
    pid_t holder_ = -1;
    std::string path_;
};

// A fresh empty directory under /tmp, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

std::vector<std::string> read_lines(const std::string &file);
// Log lines with their timestamps cut off: "OPERATION arg ...".
std::vector<std::string> log_entries(const std::string &file);

} // namespace qm::test
