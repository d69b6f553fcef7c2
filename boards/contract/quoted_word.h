// How much of a word a message quotes back: the tools and qmboard (through the
// board facts) cut a longer one there, so that a huge word cannot flood a
// terminal or a log.
#pragma once

#include <cstddef>

namespace qm {

inline constexpr std::size_t kEchoBytes = 64;

} // namespace qm
