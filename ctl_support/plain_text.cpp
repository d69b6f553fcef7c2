// Board texts made safe to print.
#include "plain_text.h"

#include <cstring>

namespace ctl {

static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the UTF-8 sequence at the start of s, or 0 if it is not one.
static std::size_t sequence_length(std::string_view s)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F)) // overlong, surrogates
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

std::string valid_utf8(std::string_view text)
{
    std::string out;
    while (!text.empty()) {
        const std::size_t n = sequence_length(text);
        if (n == 0) {
            out += kReplacement;
            text.remove_prefix(1);
        } else {
            out += text.substr(0, n);
            text.remove_prefix(n);
        }
    }
    return out;
}

std::string buffer_text(const char *buf, std::size_t max) { return std::string(buf, strnlen(buf, max)); }

std::string printable(std::string_view text)
{
    std::string out;
    for (char c : valid_utf8(text)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            out += kReplacement;
        else
            out += c;
    }
    return out;
}

} // namespace ctl
