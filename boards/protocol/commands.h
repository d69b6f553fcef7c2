// The command table of our board protocol: one entry per request, with the
// length of its arguments and the kind of its answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame_codec.h"

namespace qm::proto {

enum class Command : uint8_t {
    Hello = 0x01,
    FirmwareVersion = 0x02,
    ApiVersion = 0x03,
    UsbRead = 0x10,
    UsbWrite = 0x11,
    Vcc12Read = 0x12,
    Vcc12Write = 0x13,
    Vcc12Default = 0x14,
    Vcc24Read = 0x15,
    Vcc24Write = 0x16,
    Vcc24Default = 0x17,
    GpioRead = 0x18,
    GpioReadLine = 0x19,
    GpioWrite = 0x1A,
    UsbChannelSet = 0x20,
    NearSensor = 0x21,
};

enum class AnswerKind : uint8_t {
    Empty, // no payload: done
    Byte,  // one byte: a mask, a level, a reading or a board id
    Text,  // 0..kMaxText bytes of text, no NUL
};

// Whether a request may be sent once more when its answer is lost or damaged:
// only one whose repeat leaves the board as the first sending did (a read, or a
// level set outright). A store writes the board's memory again, so it is not.
enum class Repeat : uint8_t { Safe, Never };

struct CommandInfo {
    Command command;
    std::string_view name;
    uint8_t request_len;
    AnswerKind answer;
    Repeat repeat;
    constexpr uint8_t command_code() const { return static_cast<uint8_t>(command); }
};

inline constexpr std::size_t kMaxText = 49;

// An answer echoes the request's command with this bit set, and its sequence.
inline constexpr uint8_t kAnswerFlag = 0x80;
// A refused request is answered with this command and payload {command, Refusal}.
inline constexpr uint8_t kRefusalCode = 0x7F;

enum class Refusal : uint8_t {
    UnknownCommand = 1,
    BadLength = 2,
    BadArgument = 3,
    StoreFailed = 4,
};

// What Hello answers, so a library can tell which board it reached.
inline constexpr uint8_t kBoardIdQM5810 = 0x58;
inline constexpr uint8_t kBoardIdQM5610 = 0x56;

// The board that a Hello answer names, or nullptr for an id of no board of ours.
constexpr const char *board_name(uint8_t id)
{
    return id == kBoardIdQM5810 ? "QM5810" : id == kBoardIdQM5610 ? "QM5610" : nullptr;
}

inline constexpr std::array<CommandInfo, 16> kCommands{{
    {Command::Hello, "HELLO", 0, AnswerKind::Byte, Repeat::Safe},
    {Command::FirmwareVersion, "FW_VERSION", 0, AnswerKind::Text, Repeat::Safe},
    {Command::ApiVersion, "API_VERSION", 0, AnswerKind::Text, Repeat::Safe},
    {Command::UsbRead, "USB_READ", 0, AnswerKind::Byte, Repeat::Safe},
    {Command::UsbWrite, "USB_WRITE", 2, AnswerKind::Empty, Repeat::Safe},
    {Command::Vcc12Read, "VCC12_READ", 0, AnswerKind::Byte, Repeat::Safe},
    {Command::Vcc12Write, "VCC12_WRITE", 2, AnswerKind::Empty, Repeat::Safe},
    {Command::Vcc12Default, "VCC12_DEFAULT", 2, AnswerKind::Empty, Repeat::Never},
    {Command::Vcc24Read, "VCC24_READ", 0, AnswerKind::Byte, Repeat::Safe},
    {Command::Vcc24Write, "VCC24_WRITE", 2, AnswerKind::Empty, Repeat::Safe},
    {Command::Vcc24Default, "VCC24_DEFAULT", 2, AnswerKind::Empty, Repeat::Never},
    {Command::GpioRead, "GPIO_READ", 0, AnswerKind::Byte, Repeat::Safe},
    {Command::GpioReadLine, "GPIO_READ_LINE", 1, AnswerKind::Byte, Repeat::Safe},
    {Command::GpioWrite, "GPIO_WRITE", 2, AnswerKind::Empty, Repeat::Safe},
    {Command::UsbChannelSet, "USB_CHANNEL_SET", 2, AnswerKind::Empty, Repeat::Safe},
    {Command::NearSensor, "NEAR_SENSOR", 0, AnswerKind::Byte, Repeat::Safe},
}};

// Each code's place in kCommands (kCommands.size() for none): every request
// and answer looks its command up, so it is one index away rather than a search.
inline constexpr std::array<uint8_t, 256> kCommandPlaces = [] {
    std::array<uint8_t, 256> places{};
    places.fill(static_cast<uint8_t>(kCommands.size()));
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        places[static_cast<uint8_t>(kCommands[i].command)] = static_cast<uint8_t>(i);
    return places;
}();

constexpr const CommandInfo *find_command(uint8_t code)
{
    const std::size_t place = kCommandPlaces[code];
    return place < kCommands.size() ? &kCommands[place] : nullptr;
}

constexpr const CommandInfo &info_of(Command c) { return *find_command(static_cast<uint8_t>(c)); }

constexpr uint8_t answer_code(Command c) { return static_cast<uint8_t>(static_cast<uint8_t>(c) | kAnswerFlag); }

constexpr std::size_t answer_max_len(AnswerKind kind)
{
    switch (kind) {
    case AnswerKind::Empty: return 0;
    case AnswerKind::Byte: return 1;
    case AnswerKind::Text: return kMaxText;
    }
    return 0;
}

// The shortest payload a good answer of this kind has.
constexpr std::size_t answer_min_len(AnswerKind kind) { return kind == AnswerKind::Byte ? 1 : 0; }

// A request that changes the board (a switch, a stored default), as against
// one that reads: the link state counts apart the ones of these that failed.
constexpr bool changes_board(Command c) { return info_of(c).answer == AnswerKind::Empty; }

// Bytes on the wire of a request and its answer (the longest it may have):
// what one call puts on the line.
constexpr std::size_t exchange_bytes(Command c)
{
    return encoded_size(info_of(c).request_len) + encoded_size(answer_max_len(info_of(c).answer));
}

// The longest frame that may come back for a request: its answer or a refusal.
constexpr std::size_t answer_wire_max(Command c)
{
    const std::size_t answer = encoded_size(answer_max_len(info_of(c).answer));
    const std::size_t refusal = encoded_size(2);
    return answer > refusal ? answer : refusal;
}

// The shortest frame that may come back for a request: before its bytes are
// in, no answer to it can be whole.
constexpr std::size_t answer_wire_min(Command c)
{
    const std::size_t answer = encoded_size(answer_min_len(info_of(c).answer));
    const std::size_t refusal = encoded_size(2);
    return answer < refusal ? answer : refusal;
}

} // namespace qm::proto
