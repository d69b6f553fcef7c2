// The framing and the command table: round trips, damage, resynchronisation.
#include <gtest/gtest.h>

#include <string_view>

#include "board_link.h"
#include "commands.h"
#include "frame_codec.h"

using namespace qm::proto;

namespace {

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Feeds the bytes one at a time and collects the frames that push() completes. The reader belongs
// to the caller, so a half-read frame and the count of rejected ones carry over between calls.
std::vector<Frame> read_all(const Bytes &wire, FrameReader &reader)
{
    std::vector<Frame> out;
    for (uint8_t b : wire)
        if (auto f = reader.push(b))
            out.push_back(*f);
    return out;
}

// A request and an answer for every command, payloads at their longest.
std::vector<Frame> every_command_both_ways()
{
    std::vector<Frame> frames;
    // Counts on for each frame, so requests and answers differ in sequence as well as in code.
    uint8_t seq = 0;
    for (const auto &info : kCommands) {
        Bytes args(info.request_len);
        for (std::size_t i = 0; i < args.size(); ++i)
            args[i] = static_cast<uint8_t>(i); // includes a zero, which COBS must carry
        frames.push_back({info.command_code(), seq++, args});
        frames.push_back({answer_code(info.command), seq++, Bytes(answer_max_len(info.answer), 'x')});
    }
    // A refusal belongs to no entry of the table and is added by hand, with the highest sequence
    // number.
    frames.push_back({kRefusalCode, 0xFF, {0x11, static_cast<uint8_t>(Refusal::BadArgument)}});
    return frames;
}

} // namespace

// The nine digits are the customary check input for CRC algorithms, and 0x29B1 is the known result
// for this variant.
TEST(Crc16, MatchesTheCcittFalseCheckValue) { EXPECT_EQ(crc16(bytes_of("123456789")), 0x29B1); }

TEST(Cobs, RoundTripsAndNeverEmitsZero)
{
    // One COBS code byte covers at most 254 data bytes, so the runs of 254 and 255 lie on either
    // side of that limit. The 300 zeros make a block each.
    const std::vector<Bytes> cases = {
        {}, {0}, {0, 0}, {1, 2, 3}, {0, 1, 0, 2, 0}, Bytes(254, 7), Bytes(255, 7), Bytes(300, 0),
    };
    for (const auto &data : cases) {
        const Bytes enc = cobs_encode(data);
        EXPECT_EQ(std::count(enc.begin(), enc.end(), 0), 0);
        EXPECT_EQ(cobs_decode(enc), data) << "size " << data.size();
    }
    // The first 0x02 means one data byte, 0x11, and then a zero that is left out. The second
    // covers 0x22, where the data ends.
    EXPECT_EQ(cobs_encode(Bytes{0x11, 0x00, 0x22}), (Bytes{0x02, 0x11, 0x02, 0x22}));
}

TEST(CommandTable, CodesAreUniqueAndAnswersCarryTheFlag)
{
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        const uint8_t code = kCommands[i].command_code();
        // Compares addresses, so of two entries with the same code the later would fail here too.
        EXPECT_EQ(find_command(code), &kCommands[i]);
        // The flag bit must be free in every command code, or a request could not be told from an
        // answer.
        EXPECT_EQ(code & kAnswerFlag, 0);
        EXPECT_NE(code, kRefusalCode);
        for (std::size_t j = i + 1; j < kCommands.size(); ++j)
            EXPECT_NE(code, kCommands[j].command_code());
    }
    EXPECT_EQ(find_command(0x00), nullptr);
    EXPECT_EQ(find_command(0x7E), nullptr);
}

TEST(CommandTable, EveryWaitIsBoundedWellUnderATenthOfASecond)
{
    for (const auto &info : kCommands)
        for (unsigned baud : {9600u, 115200u}) {
            const auto wait = answer_wait(info.command, baud);
            // A byte takes ten bits on the line with its start and stop bit, hence 10,000,000 /
            // baud microseconds. For example, 20 bytes at 9600 baud take 20,833.
            const auto wire = std::chrono::microseconds(
                (encoded_size(info.request_len) + encoded_size(answer_max_len(info.answer))) * 10'000'000 / baud);
            EXPECT_GE(wait, wire + kAnswerMargin) << info.name;
            EXPECT_LT(wait, std::chrono::milliseconds(95)) << info.name << " at " << baud;
        }
}

TEST(Framing, EveryCommandRoundTripsBothWays)
{
    // One reader for all frames: the closing delimiter of one and the opening delimiter of the
    // next enclose an empty frame, which must not count as rejected.
    FrameReader reader;
    for (const auto &frame : every_command_both_ways()) {
        const Bytes wire = encode_frame(frame);
        EXPECT_EQ(wire.size(), encoded_size(frame.payload.size()));
        EXPECT_EQ(wire.front(), kDelimiter);
        EXPECT_EQ(wire.back(), kDelimiter);
        // Leaves out the two delimiters: a zero anywhere between them would end the frame early.
        EXPECT_EQ(std::count(wire.begin() + 1, wire.end() - 1, 0), 0);
        const auto got = read_all(wire, reader);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], frame);
    }
    EXPECT_EQ(reader.rejected(), 0u);
}

TEST(Framing, MatchesTheDocumentedExample)
{
    // The code 0x07 covers the six bytes after it: command, sequence, the payload 4 and 1, and the
    // two CRC bytes 0x02 and 0x06. None is zero, so one code is enough.
    EXPECT_EQ(encode_frame({0x11, 1, {4, 1}}), (Bytes{0x00, 0x07, 0x11, 0x01, 0x04, 0x01, 0x02, 0x06, 0x00}));
    EXPECT_EQ(encode_frame({0x91, 1, {}}), (Bytes{0x00, 0x05, 0x91, 0x01, 0x26, 0xF4, 0x00}));
}

TEST(Framing, ARequestWrittenIntoTheLinksBufferIsTheFrameOfAnyOther)
{
    // Every payload length a request may have, with zeros at its ends, in
    // its middle, or none: the link's encoder against the general one.
    for (std::size_t length = 0; length <= kMaxPayload; ++length)
        for (const std::size_t zero_every : {0u, 1u, 2u, 7u}) {
            Bytes payload(length);
            // The first test keeps the modulo from dividing by zero when no zeros are wanted; 1
            // makes every byte zero.
            for (std::size_t i = 0; i < length; ++i)
                payload[i] = zero_every && i % zero_every == 0 ? 0 : static_cast<uint8_t>(0x30 + i);
            std::array<uint8_t, kMaxWire> out{};
            // The sequence 0x00 puts one more zero just before the payload. Only the first size
            // bytes of out belong to the frame.
            const std::size_t size = encode_frame(0x11, 0x00, payload, out);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)),
                      encode_frame({0x11, 0x00, payload}))
                << length << " bytes, a zero every " << zero_every;
        }
}

TEST(Framing, NoSingleBitErrorIsTakenForAFrame)
{
    for (const auto &frame : every_command_both_ways()) {
        const Bytes wire = encode_frame(frame);
        // The outer delimiters are left alone. The bytes damaged are the COBS codes, the command,
        // the sequence, the payload and the CRC.
        for (std::size_t at = 1; at + 1 < wire.size(); ++at)
            for (int bit = 0; bit < 8; ++bit) {
                Bytes damaged = wire;
                // A flip can also turn a byte into zero, which splits the frame in two; neither
                // part may pass.
                damaged[at] = static_cast<uint8_t>(damaged[at] ^ (1 << bit));
                FrameReader reader;
                EXPECT_TRUE(read_all(damaged, reader).empty()) << "byte " << at << " bit " << bit;
            }
    }
}

TEST(Framing, TruncatedFramesAreRejected)
{
    const Bytes wire = encode_frame({answer_code(Command::FirmwareVersion), 9, bytes_of("QM5810 FW 1.0")});
    // Stops two bytes short of the whole: with only the closing delimiter missing, the one added
    // below would complete the frame again.
    for (std::size_t keep = 1; keep + 1 < wire.size(); ++keep) {
        Bytes cut(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(keep));
        cut.push_back(kDelimiter);
        FrameReader reader;
        EXPECT_TRUE(read_all(cut, reader).empty()) << "kept " << keep;
    }
}

TEST(Framing, ResynchronisesAfterGarbage)
{
    const Frame good{answer_code(Command::UsbRead), 42, {0x18}};
    const Bytes frame = encode_frame(good);
    const std::vector<Bytes> noise = {
        {0xA5, 0x5A, 0x13},                    // no delimiter: ended by the frame's leading one
        {0x13, 0x00, 0x37, 0xFF},              // a delimiter in the middle
        Bytes(3 * kMaxEncoded, 0x55),          // longer than any frame
        {0x00, 0x00, 0x00},                    // empty frames
        Bytes(frame.begin(), frame.end() - 3), // the start of a frame that never ended
    };
    for (const auto &junk : noise) {
        Bytes stream = junk;
        // Sent twice, and both copies must arrive: the leading delimiter of the first ends the
        // junk, so not even that copy is lost.
        stream.insert(stream.end(), frame.begin(), frame.end());
        stream.insert(stream.end(), frame.begin(), frame.end());
        FrameReader reader;
        const auto got = read_all(stream, reader);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], good);
        EXPECT_EQ(got[1], good);
    }
}

TEST(Framing, OverlongPayloadIsRejectedAndTheNextFrameStillReads)
{
    FrameReader reader;
    // encode_frame does not refuse a payload one byte too long, so the limit is tested at the
    // reader.
    Bytes stream = encode_frame({0x02, 1, Bytes(kMaxPayload + 1, 'y')});
    const Frame good{0x82, 2, bytes_of("ok")};
    const Bytes next = encode_frame(good);
    stream.insert(stream.end(), next.begin(), next.end());
    const auto got = read_all(stream, reader);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], good);
    // The whole overlong frame counts once, however many bytes of it are dropped.
    EXPECT_EQ(reader.rejected(), 1u);
}

TEST(Framing, AStreamReadInPiecesOfAnySizeGivesTheSameFrames)
{
    // "OK" is ended by the first zero and 0x13 by the opening delimiter of the first frame, which
    // makes two rejected runs. The two zeros in a row enclose nothing and do not count.
    Bytes stream = {'O', 'K', 0x00, 0x00, 0x13};
    const auto frames = every_command_both_ways();
    for (const auto &frame : frames) {
        const Bytes wire = encode_frame(frame);
        stream.insert(stream.end(), wire.begin(), wire.end());
    }
    // Sizes 1, 3, 9 and so on, from single bytes to pieces that hold several frames.
    for (std::size_t piece = 1; piece <= stream.size(); piece *= 3) {
        FrameReader reader;
        std::vector<Frame> got;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            // next() takes the bytes it has read off the front of the span and returns when a
            // frame is complete, so a piece is offered again until it is empty.
            std::span<const uint8_t> bytes = std::span(stream).subspan(at, std::min(piece, stream.size() - at));
            while (!bytes.empty())
                if (const auto f = reader.next(bytes))
                    got.push_back({f->command, f->sequence, Bytes(f->payload.begin(), f->payload.end())});
        }
        EXPECT_EQ(got, frames) << "pieces of " << piece;
        EXPECT_EQ(reader.rejected(), 2u) << "the two runs of noise before the first frame";
    }
}

TEST(Framing, WhatIsStillToComeOfAFrameIsNeverOverstatedAndIsExactOnceItsCodesAreIn)
{
    // shortest is the smallest frame the asker could get. The refusal carries two bytes but is
    // given the size for one, as its asker expects a one-byte answer.
    const struct {
        const char *what;
        Frame frame;
        std::size_t shortest;
    } cases[] = {
        {"the longest text", {answer_code(Command::FirmwareVersion), 3, Bytes(kMaxText, 'x')}, encoded_size(0)},
        {"an empty text", {answer_code(Command::ApiVersion), 3, {}}, encoded_size(0)},
        {"a byte", {answer_code(Command::UsbRead), 7, {0x04}}, encoded_size(1)},
        {"a refusal", {kRefusalCode, 7, {0x10, 3}}, encoded_size(1)},
        {"sequence 0 and a zero byte", {answer_code(Command::GpioRead), 0, {0x00}}, encoded_size(1)},
    };
    for (const auto &c : cases) {
        const Bytes wire = encode_frame(c.frame);
        FrameReader reader;
        // Before the first byte nothing is known but what the caller expects.
        EXPECT_EQ(reader.still_to_come(c.shortest), c.shortest) << c.what;
        // Past the frame's opening delimiter, its next code is read at `code`.
        std::size_t code = 1;
        // The closing delimiter is never fed, so no frame completes and at least one byte is
        // always left.
        for (std::size_t seen = 1; seen < wire.size(); ++seen) {
            std::span<const uint8_t> byte = std::span(wire).subspan(seen - 1, 1);
            EXPECT_FALSE(reader.next(byte)) << c.what;
            const std::size_t left = wire.size() - seen, told = reader.still_to_come(c.shortest);
            // A figure too high would have a caller wait for bytes that do not come.
            EXPECT_LE(told, left) << c.what << " after " << seen << " bytes";
            EXPECT_GE(told, 1u) << c.what << " after " << seen << " bytes";
            // Each code is the distance to the next one. In a nine-byte frame without zeros, index
            // 1 holds 7, and 1 + 7 = 8 is the closing delimiter. As seen stays below the wire
            // size, the walk never adds that final zero and cannot stall.
            while (code < seen)
                code += wire[code];
            // The walk has reached the closing delimiter, so no further code is to come and the
            // length is settled. Without zeros that is so after two bytes; a zero in the frame
            // adds a code and makes it later.
            if (code >= wire.size() - 1) {
                EXPECT_EQ(told, left) << c.what << ": the last code is in after " << seen << " bytes";
            }
        }
    }
}
