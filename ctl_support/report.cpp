// Messages on standard error in the form "prog: message".
#include "report.h"

#include <cstdio>

#include "plain_text.h"

namespace ctl {

static const char *program = "ctl";

void set_program_name(const char *name) { program = name; }

const char *program_name() { return program; }

void say(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::fflush(stderr);
}

std::string echo(std::string_view word)
{
    if (word.size() <= kEchoBytes)
        return printable(word);
    std::size_t cut = kEchoBytes;
    // Not inside a UTF-8 sequence: back to the byte that starts one.
    while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80)
        --cut;
    return printable(word.substr(0, cut)) + "...";
}

std::string in_quotes(std::string_view word) { return "'" + echo(word) + "'"; }

} // namespace ctl
