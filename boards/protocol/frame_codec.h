// The one framing both boards and both emulators speak: a COBS-encoded frame
// between 0x00 delimiters, carrying command, sequence, payload and a CRC-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qm::proto {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kDelimiter = 0x00;
inline constexpr std::size_t kMaxPayload = 60;
// command + sequence + payload + CRC, before COBS
inline constexpr std::size_t kMaxRaw = kMaxPayload + 4;
// COBS adds one byte per started run of 254, i.e. one here
inline constexpr std::size_t kMaxEncoded = kMaxRaw + 1;

struct Frame {
    uint8_t command = 0;
    uint8_t sequence = 0;
    Bytes payload;
    bool operator==(const Frame &) const = default;
};

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no reflection.
uint16_t crc16(std::span<const uint8_t> data);

Bytes cobs_encode(std::span<const uint8_t> data);
std::optional<Bytes> cobs_decode(std::span<const uint8_t> data);

// The bytes on the wire: delimiter, COBS(command sequence payload CRC), delimiter.
// The leading delimiter ends whatever noise the receiver may hold.
Bytes encode_frame(const Frame &frame);
// Wire size of a frame with this payload length.
constexpr std::size_t encoded_size(std::size_t payload_len)
{
    const std::size_t raw = payload_len + 4;
    return raw + 1 + raw / 254 + 2;
}

// Turns a byte stream into checked frames. Whatever fails COBS, length or CRC
// is dropped up to the next delimiter, so the reader resynchronises by itself.
class FrameReader {
public:
    // Gives a frame when this byte completes a good one.
    std::optional<Frame> push(uint8_t byte);
    void reset();
    // Drops what it holds, and then every byte up to the next delimiter without
    // counting it: after an open or a flush the line may be in the middle of a
    // frame, whose tail is no frame at all.
    void skip_to_delimiter();
    bool in_frame() const { return !buffer_.empty() || overflow_; }
    std::size_t rejected() const { return rejected_; }
    // Of those, the ones with a frame's shape whose CRC failed: a frame of ours
    // that the line damaged, rather than bytes of no frame at all.
    std::size_t damaged() const { return damaged_; }
    // Delimiters seen: every frame of ours begins with one.
    std::size_t delimiters() const { return delimiters_; }
    // Good frames given, whatever they answer.
    std::size_t frames() const { return frames_; }

private:
    Bytes buffer_;
    bool overflow_ = false;
    bool skipping_ = false;
    std::size_t rejected_ = 0;
    std::size_t frames_ = 0;
    std::size_t damaged_ = 0;
    std::size_t delimiters_ = 0;
};

} // namespace qm::proto
