// COBS, CRC-16 and the frame reader of our board protocol.
#include "frame_codec.h"

namespace qm::proto {

uint16_t crc16(std::span<const uint8_t> data)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : data) {
        crc = static_cast<uint16_t>(crc ^ (b << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

namespace {

// Appended to `out`, so that a frame is encoded into its own buffer in one go.
void cobs_append(std::span<const uint8_t> data, Bytes &out)
{
    std::size_t code_at = out.size();
    out.push_back(0);
    uint8_t code = 1;
    for (uint8_t b : data) {
        if (b == 0) {
            out[code_at] = code;
            code_at = out.size();
            out.push_back(0);
            code = 1;
            continue;
        }
        out.push_back(b);
        if (++code == 0xFF) {
            out[code_at] = code;
            code_at = out.size();
            out.push_back(0);
            code = 1;
        }
    }
    out[code_at] = code;
}

} // namespace

Bytes cobs_encode(std::span<const uint8_t> data)
{
    Bytes out;
    out.reserve(data.size() + data.size() / 254 + 1);
    cobs_append(data, out);
    return out;
}

std::optional<Bytes> cobs_decode(std::span<const uint8_t> data)
{
    Bytes out;
    out.reserve(data.size());
    std::size_t i = 0;
    while (i < data.size()) {
        const uint8_t code = data[i++];
        if (code == 0 || i + code - 1u > data.size())
            return std::nullopt;
        for (int k = 1; k < code; ++k) {
            if (data[i] == 0)
                return std::nullopt;
            out.push_back(data[i++]);
        }
        if (code != 0xFF && i < data.size())
            out.push_back(0);
    }
    return out;
}

Bytes encode_frame(const Frame &frame)
{
    Bytes raw;
    raw.reserve(frame.payload.size() + 4);
    raw.push_back(frame.command);
    raw.push_back(frame.sequence);
    raw.insert(raw.end(), frame.payload.begin(), frame.payload.end());
    const uint16_t crc = crc16(raw);
    raw.push_back(static_cast<uint8_t>(crc >> 8));
    raw.push_back(static_cast<uint8_t>(crc & 0xFF));
    Bytes out;
    out.reserve(raw.size() + raw.size() / 254 + 3);
    out.push_back(kDelimiter);
    cobs_append(raw, out);
    out.push_back(kDelimiter);
    return out;
}

namespace {

std::optional<Frame> parse(const Bytes &encoded, bool &damaged)
{
    const auto raw = cobs_decode(encoded);
    if (!raw || raw->size() < 4 || raw->size() > kMaxRaw)
        return std::nullopt;
    const std::size_t body = raw->size() - 2;
    const uint16_t sent = static_cast<uint16_t>(((*raw)[body] << 8) | (*raw)[body + 1]);
    if (crc16(std::span(raw->data(), body)) != sent) {
        damaged = true;
        return std::nullopt;
    }
    Frame f;
    f.command = (*raw)[0];
    f.sequence = (*raw)[1];
    f.payload.assign(raw->begin() + 2, raw->begin() + static_cast<std::ptrdiff_t>(body));
    return f;
}

} // namespace

std::optional<Frame> FrameReader::push(uint8_t byte)
{
    if (skipping_) {
        if (byte == kDelimiter) {
            skipping_ = false;
            ++delimiters_;
        }
        return std::nullopt;
    }
    if (byte != kDelimiter) {
        if (buffer_.size() < kMaxEncoded)
            buffer_.push_back(byte);
        else
            overflow_ = true;
        return std::nullopt;
    }
    ++delimiters_;
    if (buffer_.empty() && !overflow_)
        return std::nullopt; // back-to-back delimiters: nothing between them
    bool damaged = false;
    std::optional<Frame> frame = overflow_ ? std::nullopt : parse(buffer_, damaged);
    buffer_.clear();
    overflow_ = false;
    if (!frame)
        ++rejected_;
    else
        ++frames_;
    if (damaged)
        ++damaged_;
    return frame;
}

void FrameReader::reset()
{
    buffer_.clear();
    overflow_ = false;
    skipping_ = false;
}

void FrameReader::skip_to_delimiter()
{
    reset();
    skipping_ = true;
}

} // namespace qm::proto
