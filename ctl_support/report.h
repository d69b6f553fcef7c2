// Messages on standard error in the form "prog: message".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quoted_word.h"

namespace ctl {

void set_program_name(const char *name);
const char *program_name();

// One line on standard error, prefixed with the program's name.
void say(const std::string &message);

// A word of the user's quoted back in a message: at most kEchoBytes of it (cut
// at a character's boundary, "..." after it), so a huge word cannot flood a
// terminal or a log, and control characters shown as U+FFFD.
inline constexpr std::size_t kEchoBytes = qm::kEchoBytes;
std::string echo(std::string_view word);
// The same in single quotes.
std::string in_quotes(std::string_view word);

} // namespace ctl
