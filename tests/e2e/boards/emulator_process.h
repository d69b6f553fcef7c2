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
  EmulatorProcess(const std::string &program, const std::vector<std::string> &args);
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
