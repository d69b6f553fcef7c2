// The one framing both boards and both emulators speak: a COBS-encoded frame
// between 0x00 delimiters, carrying command, sequence, payload and a CRC-16.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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
// The longest frame on the wire, its two delimiters included.
inline constexpr std::size_t kMaxWire = kMaxEncoded + 2;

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
// The same into a buffer of the caller's, so that a request costs no heap:
// gives the frame's length. The payload is at most kMaxPayload bytes.
std::size_t encode_frame(uint8_t command, uint8_t sequence, std::span<const uint8_t> payload,
                         std::span<uint8_t, kMaxWire> out);
// Wire size of a frame with this payload length.
constexpr std::size_t encoded_size(std::size_t payload_len)
{
    const std::size_t raw = payload_len + 4;
    return raw + 1 + raw / 254 + 2;
}

// A frame's payload held in place, so that an answer needs no heap.
class Payload {
public:
    // Empty; its bytes are left as they are (an empty {} too, not zeroed).
    Payload() {}
    // At most kMaxPayload bytes are kept.
    Payload(std::span<const uint8_t> bytes) : size_(static_cast<uint8_t>(std::min(bytes.size(), kMaxPayload)))
    {
        std::copy_n(bytes.begin(), size_, bytes_.begin());
    }
    Payload(std::initializer_list<uint8_t> bytes) : Payload(std::span(bytes.begin(), bytes.size())) {}
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t *data() const { return bytes_.data(); }
    const uint8_t *begin() const { return bytes_.data(); }
    const uint8_t *end() const { return bytes_.data() + size_; }
    uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    friend bool operator==(const Payload &a, std::span<const uint8_t> b);

private:
    // Only the first size_ bytes are ever read, so the rest is left as it
    // is: an empty answer, made for every request, writes one byte.
    std::array<uint8_t, kMaxPayload> bytes_;
    uint8_t size_ = 0;
};

// A good frame as the reader holds it: the payload is the reader's, good
// until the reader is given more bytes.
struct FrameView {
    uint8_t command = 0;
    uint8_t sequence = 0;
    std::span<const uint8_t> payload;
};

// Turns a byte stream into checked frames. Whatever fails COBS, length or CRC
// is dropped up to the next delimiter, so the reader resynchronises by itself.
class FrameReader {
public:
    // Takes bytes from the front of `bytes` up to the end of the next good
    // frame, which it gives; nullopt when they ran out first. What a read
    // gave is passed whole, each run between delimiters copied in one go.
    std::optional<FrameView> next(std::span<const uint8_t> &bytes);
    // Gives a frame when this byte completes a good one.
    std::optional<Frame> push(uint8_t byte);
    void reset();
    // Drops what it holds, and then every byte up to the next delimiter without
    // counting it: after an open or a flush the line may be in the middle of a
    // frame, whose tail is no frame at all.
    void skip_to_delimiter();
    bool in_frame() const { return length_ != 0 || overflow_; }
    // Bytes still to come, at the least, before the frame being read is whole,
    // when the shortest frame that may come is `shortest` bytes on the wire
    // (delimiters included): once its first COBS codes are in, they tell how
    // long it is.
    std::size_t still_to_come(std::size_t shortest) const;
    // Bytes of the frame being read that are in, its opening delimiter included.
    std::size_t frame_bytes_seen() const { return opened_ || length_ != 0 ? 1 + length_ : 0; }
    std::size_t rejected() const { return rejected_; }
    // Of those, the ones with a frame's shape whose CRC failed: a frame of ours
    // that the line damaged, rather than bytes of no frame at all.
    std::size_t damaged() const { return damaged_; }
    // Delimiters seen: every frame of ours begins with one.
    std::size_t delimiters() const { return delimiters_; }
    // Good frames given, whatever they answer.
    std::size_t frames() const { return frames_; }

private:
    // The run between two delimiters, in the buffer or where it was read;
    // next() is its one caller, and takes it in whole.
    [[gnu::always_inline]] std::optional<FrameView> end_of_frame(std::span<const uint8_t> encoded, bool overflow);

    std::array<uint8_t, kMaxEncoded> buffer_{};
    std::array<uint8_t, kMaxEncoded> raw_{}; // the last good frame, decoded
    std::size_t length_ = 0;
    bool overflow_ = false;
    bool skipping_ = false;
    bool opened_ = false; // the last delimiter began a frame rather than ended one
    std::size_t rejected_ = 0;
    std::size_t frames_ = 0;
    std::size_t damaged_ = 0;
    std::size_t delimiters_ = 0;
};

} // namespace qm::proto
