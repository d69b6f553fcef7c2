// Texts that come from a board library (version texts) made safe to print:
// valid UTF-8, and for a terminal line, no control characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ctl {

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// A buffer the library filled: up to its first NUL, at most max bytes.
std::string buffer_text(const char *buf, std::size_t max);

// For a line of text output: valid UTF-8, control characters shown as U+FFFD.
std::string printable(std::string_view text);

} // namespace ctl
