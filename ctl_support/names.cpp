// Levels on the command line, and the usage errors of output names.
#include "names.h"

namespace ctl {

static char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

std::optional<int> level_from_word(std::string_view word)
{
    for (const auto &[text, level] : kLevelWords)
        if (same_name(text, word))
            return level;
    return std::nullopt;
}

int parse_level(std::string_view word, std::string_view for_name)
{
    if (const auto level = level_from_word(word))
        return *level;
    usage_error(std::string(for_name) + ": " + in_quotes(word) + " is not a level (" + level_words_text() + ")");
}

std::string_view level_word(int level) { return level ? "hi" : "lo"; }

std::string levels_usage()
{
    const std::string text = "Levels: " + level_words_text() + "; names and groups too are taken in any case.";
    std::string out;
    std::size_t column = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::size_t length = end - at;
        if (column > 0 && column + 1 + length > 80) {
            out += '\n';
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out.append(text, at, length);
        column += length;
        at = end + 1;
    }
    return out + "\n";
}

namespace detail {

void unknown_name(std::string_view name, std::string_view known)
{
    usage_error("unknown output " + in_quotes(name) + " (known: " + std::string(known) + ")");
}

void named_twice(std::string_view name) { usage_error(std::string(name) + " is named twice"); }

} // namespace detail

} // namespace ctl
