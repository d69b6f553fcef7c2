// Request/answer exchanges of our protocol over a serial line.
#include "board_link.h"

#include <array>
#include <cstdio>

namespace qm::proto {

std::chrono::microseconds answer_wait(Command command, unsigned baud) {
  const std::size_t bytes = encoded_size(info_of(command).request_len) + answer_wire_max(command);
  // 10 bits a byte: start, 8 data, stop
  const auto wire = std::chrono::microseconds(bytes * 10 * 1'000'000 / baud + 1);
  return wire + kAnswerMargin;
}

void BoardLink::say(const std::string &text) const { std::fprintf(stderr, "%s: %s\n", prefix_, text.c_str()); }

bool BoardLink::open(const std::string &path) {
  close();
  std::string why;
  if (!line_.open(path, baud_, why)) {
    say(why);
    return false;
  }
  path_ = path;
  reader_.reset();
  silence_reported_ = false;
  return true;
}

void BoardLink::close() {
  line_.close();
  reader_.reset();
}

void BoardLink::lose_device() {
  say(path_ + " is gone (unplugged?); every call fails until the port is opened again");
  line_.close();
}

Answer BoardLink::call(Command command, std::span<const uint8_t> args) {
  Answer answer;
  if (!line_.is_open())
    return answer;
  const CommandInfo &info = info_of(command);
  const uint8_t sequence = ++sequence_;
  const Bytes request = encode_frame({static_cast<uint8_t>(command), sequence, Bytes(args.begin(), args.end())});
  const auto deadline = serial::Clock::now() + answer_wait(command, baud_);

  serial::Io io = line_.write_all(request, deadline);
  reader_.reset();
  std::array<uint8_t, 128> chunk{};
  while (io == serial::Io::Ok) {
    std::size_t got = 0;
    io = line_.read_some(chunk, deadline, got);
    for (std::size_t i = 0; io == serial::Io::Ok && i < got; ++i) {
      const auto frame = reader_.push(chunk[i]);
      // Anything not answering this very request is stale and passed over.
      if (!frame || frame->sequence != sequence)
        continue;
      if (frame->command == kRefusalCode && frame->payload.size() == 2 && frame->payload[0] == info.command_code()) {
        answer.outcome = Outcome::Refused;
        answer.reason = static_cast<Refusal>(frame->payload[1]);
      } else if (frame->command == answer_code(command) && frame->payload.size() <= answer_max_len(info.answer) &&
                 (info.answer == AnswerKind::Text || frame->payload.size() == answer_max_len(info.answer))) {
        answer.outcome = Outcome::Ok;
        answer.payload = frame->payload;
      } else {
        continue;
      }
      silence_reported_ = false;
      return answer;
    }
  }
  if (io == serial::Io::Gone) {
    lose_device();
    return answer;
  }
  // Whatever arrives late belongs to this request; do not let it meet the next.
  line_.flush_input();
  reader_.reset();
  answer.outcome = Outcome::NoAnswer;
  if (!silence_reported_) {
    say("no answer from the board on " + path_ + " (is it powered and connected?)");
    silence_reported_ = true;
  }
  return answer;
}

} // namespace qm::proto
