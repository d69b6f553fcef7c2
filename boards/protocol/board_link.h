// One board on one serial line: request/answer exchanges with sequence
// checking, bounded waits, and the user-facing explanation of failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "commands.h"
#include "frame_codec.h"
#include "serial_line.h"

namespace qm::proto {

// Slack for the board's turnaround and our scheduling, on top of wire time.
inline constexpr std::chrono::milliseconds kAnswerMargin{25};

// How long a request may take: both frames at the line rate, plus the margin.
std::chrono::microseconds answer_wait(Command command, unsigned baud);

enum class Outcome {
  Ok,
  Refused,  // the board answered that it will not do it
  NoAnswer, // nothing good came back in time
  NotOpen,  // no port, or the device went away earlier
};

struct Answer {
  Outcome outcome = Outcome::NotOpen;
  Bytes payload;
  Refusal reason{};
  bool ok() const { return outcome == Outcome::Ok; }
};

class BoardLink {
public:
  // prefix starts every line said on standard error, e.g. "libQM5810".
  BoardLink(const char *prefix, unsigned baud) : prefix_(prefix), baud_(baud) {}

  bool open(const std::string &path);
  void close();
  bool is_open() const { return line_.is_open(); }
  int fd() const { return line_.fd(); }
  const std::string &path() const { return path_; }

  Answer call(Command command, std::span<const uint8_t> args = {});

  // One plain line on standard error.
  void say(const std::string &text) const;

private:
  void lose_device();

  const char *prefix_;
  unsigned baud_;
  serial::SerialLine line_;
  std::string path_;
  FrameReader reader_;
  uint8_t sequence_ = 0;
  bool silence_reported_ = false;
};

} // namespace qm::proto
