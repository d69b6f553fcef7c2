// COBS, CRC-16 and the frame reader of our board protocol.
#include "frame_codec.h"

#include <algorithm>
#include <cstring>

namespace qm::proto {

namespace {

constexpr std::array<uint16_t, 256> kCrcTable = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        auto crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}();

uint16_t crc_step(uint16_t crc, uint8_t b)
{
    return static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ b) & 0xFF]);
}

// Encoded after `out[at]`, which gets the first code; gives the end.
std::size_t cobs_into(std::span<const uint8_t> data, uint8_t *out, std::size_t at)
{
    std::size_t code_at = at++;
    uint8_t code = 1;
    for (uint8_t b : data) {
        if (b == 0) {
            out[code_at] = code;
            code_at = at++;
            code = 1;
            continue;
        }
        out[at++] = b;
        if (++code == 0xFF) {
            out[code_at] = code;
            code_at = at++;
            code = 1;
        }
    }
    out[code_at] = code;
    return at;
}

// Decoded into `out`, which has room for data.size() bytes; gives the length.
std::optional<std::size_t> cobs_decode_into(std::span<const uint8_t> data, uint8_t *out)
{
    std::size_t i = 0, n = 0;
    while (i < data.size()) {
        const uint8_t code = data[i++];
        if (code == 0 || i + code - 1u > data.size())
            return std::nullopt;
        for (int k = 1; k < code; ++k) {
            if (data[i] == 0)
                return std::nullopt;
            out[n++] = data[i++];
        }
        if (code != 0xFF && i < data.size())
            out[n++] = 0;
    }
    return n;
}

} // namespace

uint16_t crc16(std::span<const uint8_t> data)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : data)
        crc = crc_step(crc, b);
    return crc;
}

Bytes cobs_encode(std::span<const uint8_t> data)
{
    Bytes out(data.size() + data.size() / 254 + 1);
    out.resize(cobs_into(data, out.data(), 0));
    return out;
}

std::optional<Bytes> cobs_decode(std::span<const uint8_t> data)
{
    Bytes out(data.size());
    const auto n = cobs_decode_into(data, out.data());
    if (!n)
        return std::nullopt;
    out.resize(*n);
    return out;
}

namespace {

// A frame is shorter than a COBS code can reach, so a code ends only at a zero.
static_assert(kMaxRaw < 0xFF);

// COBS written byte by byte straight into the frame, the CRC worked out as
// it goes, so that the frame's parts need not be gathered first.
class CobsWriter {
public:
    CobsWriter(uint8_t *out, std::size_t at) : out_(out), code_at_(at), at_(at + 1) {}
    void put(uint8_t b)
    {
        if (b != 0) {
            out_[at_++] = b;
            ++code_;
            return;
        }
        out_[code_at_] = code_;
        code_at_ = at_++;
        code_ = 1;
    }
    // A byte the CRC covers.
    void put_checked(uint8_t b)
    {
        crc_ = crc_step(crc_, b);
        put(b);
    }
    // The CRC after the bytes it covers; gives the end.
    std::size_t finish()
    {
        const uint16_t crc = crc_;
        put(static_cast<uint8_t>(crc >> 8));
        put(static_cast<uint8_t>(crc & 0xFF));
        out_[code_at_] = code_;
        return at_;
    }

private:
    uint8_t *out_;
    std::size_t code_at_, at_;
    uint8_t code_ = 1;
    uint16_t crc_ = 0xFFFF;
};

// `out` has room for encoded_size(payload.size()) bytes.
std::size_t encode_into(uint8_t command, uint8_t sequence, std::span<const uint8_t> payload, uint8_t *out)
{
    out[0] = kDelimiter;
    CobsWriter cobs(out, 1);
    cobs.put_checked(command);
    cobs.put_checked(sequence);
    for (uint8_t b : payload)
        cobs.put_checked(b);
    const std::size_t end = cobs.finish();
    out[end] = kDelimiter;
    return end + 1;
}

} // namespace

std::size_t encode_frame(uint8_t command, uint8_t sequence, std::span<const uint8_t> payload,
                         std::span<uint8_t, kMaxWire> out)
{
    return encode_into(command, sequence, payload.first(std::min(payload.size(), kMaxPayload)), out.data());
}

Bytes encode_frame(const Frame &frame)
{
    // Of any length, as the emulators and the tests make them: gathered
    // first, then coded by the COBS that takes runs of 254.
    Bytes raw{frame.command, frame.sequence};
    raw.insert(raw.end(), frame.payload.begin(), frame.payload.end());
    const uint16_t crc = crc16(raw);
    raw.push_back(static_cast<uint8_t>(crc >> 8));
    raw.push_back(static_cast<uint8_t>(crc & 0xFF));
    Bytes out(encoded_size(frame.payload.size()));
    out[0] = kDelimiter;
    const std::size_t end = cobs_into(raw, out.data(), 1);
    out[end] = kDelimiter;
    out.resize(end + 1);
    return out;
}

bool operator==(const Payload &a, std::span<const uint8_t> b) { return std::ranges::equal(a, b); }

inline std::optional<FrameView> FrameReader::end_of_frame(std::span<const uint8_t> encoded, bool overflow)
{
    length_ = 0;
    overflow_ = false;
    opened_ = false;
    if (overflow) {
        ++rejected_;
        return std::nullopt;
    }
    // COBS undone and the CRC worked out in one pass. A run between
    // delimiters holds no zero, so only the codes' reach is checked. The CRC
    // taken over the frame's own CRC too comes to zero when they agree.
    std::size_t i = 0, n = 0;
    uint16_t crc = 0xFFFF;
    while (i < encoded.size()) {
        const uint8_t code = encoded[i++];
        if (i + code - 1u > encoded.size()) {
            ++rejected_;
            return std::nullopt;
        }
        for (const uint8_t *b = &encoded[i], *end = b + code - 1; b != end; ++b) {
            raw_[n++] = *b;
            crc = crc_step(crc, *b);
        }
        i += code - 1u;
        if (code != 0xFF && i < encoded.size()) {
            raw_[n++] = 0;
            crc = crc_step(crc, 0);
        }
    }
    if (n < 4 || n > kMaxRaw) {
        ++rejected_;
        return std::nullopt;
    }
    if (crc != 0) {
        ++rejected_;
        ++damaged_;
        return std::nullopt;
    }
    ++frames_;
    return FrameView{raw_[0], raw_[1], std::span(raw_).subspan(2, n - 4)};
}

std::optional<FrameView> FrameReader::next(std::span<const uint8_t> &bytes)
{
    while (!bytes.empty()) {
        // Frames come back to back: the delimiter that opens the next one
        // is mostly the first byte, and needs no search.
        if (bytes.front() == kDelimiter && length_ == 0 && !overflow_) {
            bytes = bytes.subspan(1);
            ++delimiters_;
            skipping_ = false;
            opened_ = true;
            continue;
        }
        const auto *at = static_cast<const uint8_t *>(std::memchr(bytes.data(), kDelimiter, bytes.size()));
        if (skipping_) {
            bytes = at ? bytes.subspan(static_cast<std::size_t>(at - bytes.data()) + 1) : std::span<const uint8_t>{};
            if (at) {
                skipping_ = false;
                opened_ = true; // or it ended a frame: then the next delimiter opens one
                ++delimiters_;
            }
            continue;
        }
        const std::size_t run = at ? static_cast<std::size_t>(at - bytes.data()) : bytes.size();
        // A frame that is whole in what was read is decoded where it lies;
        // only a part waiting for the rest is kept.
        std::span<const uint8_t> encoded;
        bool overflow = overflow_;
        if (at && length_ == 0) {
            encoded = bytes.first(run);
            overflow = overflow || run > buffer_.size();
        } else {
            const std::size_t kept = std::min(run, buffer_.size() - length_);
            std::copy_n(bytes.begin(), kept, buffer_.begin() + static_cast<std::ptrdiff_t>(length_));
            length_ += kept;
            overflow_ = overflow = overflow || kept < run;
            encoded = std::span(buffer_).first(length_);
        }
        if (!at) {
            bytes = {};
            return std::nullopt;
        }
        bytes = bytes.subspan(run + 1);
        ++delimiters_;
        if (encoded.empty() && !overflow) {
            opened_ = true; // back-to-back delimiters: nothing between them
            continue;
        }
        if (auto frame = end_of_frame(encoded, overflow))
            return frame;
    }
    return std::nullopt;
}

std::optional<Frame> FrameReader::push(uint8_t byte)
{
    std::span<const uint8_t> one(&byte, 1);
    const auto view = next(one);
    if (!view)
        return std::nullopt;
    return Frame{view->command, view->sequence, Bytes(view->payload.begin(), view->payload.end())};
}

std::size_t FrameReader::still_to_come(std::size_t shortest) const
{
    if (overflow_)
        return 1;
    if (!opened_ && length_ == 0)
        return shortest;
    // Each code says where the next code, or the closing delimiter, is.
    std::size_t next_code = 0;
    while (next_code < length_)
        next_code += buffer_[next_code];
    const std::size_t seen = 1 + length_;
    const std::size_t known = std::min(std::max(shortest, 1 + next_code + 1), kMaxWire);
    return known > seen ? known - seen : 1;
}

void FrameReader::reset()
{
    length_ = 0;
    overflow_ = false;
    opened_ = false;
    skipping_ = false;
}

void FrameReader::skip_to_delimiter()
{
    reset();
    skipping_ = true;
}

} // namespace qm::proto
