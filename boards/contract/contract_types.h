// What the boards' contracts are written with: a range of board targets, what
// a status read gives, and an operation's name taken from its declaration, so
// the two cannot differ.
#pragma once

#include <string_view>

// The operation's name as the op log and the emulator's log write it. The
// sizeof makes it a compile error to name something that is not declared,
// without referring to the function (the emulator does not link the library).
#define QM_OPERATION_NAME(operation) (static_cast<void>(sizeof(&operation)), std::string_view{#operation})

namespace qm {

// The targets (ports, outputs, lines, channels) a board has for one switch;
// it refuses any other.
struct TargetRange {
    int first;
    int last;
    constexpr bool contains(int target) const { return target >= first && target <= last; }
    constexpr int count() const { return last - first + 1; }
};

// A status read gives kFailedRead when the read failed, else a mask in which
// bit i is the level (1 high, 0 low) of one output or line. Any other negative
// value is a mask too.
inline constexpr int kFailedRead = -1;
constexpr bool read_failed(int result) { return result == kFailedRead; }
constexpr int level_at(int mask, int bit) { return (mask >> bit) & 1; }

// What our libraries' MC_FIRMWARE_VERSION (libQM5810) and MC_API_INITPORT
// (libQM5610) give when the device holds no board of their kind. Only a library
// that has the link-state operation gives them; the maker's give their own.
inline constexpr int kOtherBoard = -2; // a board of the other kind answers
inline constexpr int kNotABoard = -3;  // something answers, but not as a board of ours

// The most a program's answer allowance (its *_ANSWER_MS operation, or the
// *_ANSWER_MS setting) may be, in ms: more is no line a board is worked over.
inline constexpr unsigned kMaxAnswerMs = 5000;

} // namespace qm
