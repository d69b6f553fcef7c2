// The emulators' messages on standard error: one line each, named after the
// program, never holding up the board when nobody reads them.
#pragma once

#include <string_view>

namespace qm::emu {

// Longest line said, so that one write to a pipe is all or nothing.
inline constexpr std::size_t kMaxSaidLine = 1024;

// "program: text" with control characters escaped and the text cut to a line's
// worth. When standard error cannot take it now, the line is dropped and
// counted; the next line that gets through tells how many were lost.
void say(const char *program, std::string_view text);

} // namespace qm::emu
