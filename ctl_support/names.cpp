// Levels on the command line, and the usage errors of output names.
#include "names.h"

#include <array>
#include <utility>

namespace ctl {

static constexpr std::array<std::pair<std::string_view, int>, 6> kLevelWords{{
    {"hi", 1},
    {"1", 1},
    {"on", 1},
    {"lo", 0},
    {"0", 0},
    {"off", 0},
}};

std::optional<int> level_from_word(std::string_view word)
{
    for (const auto &[text, level] : kLevelWords)
        if (text == word)
            return level;
    return std::nullopt;
}

int parse_level(std::string_view word, std::string_view for_name)
{
    if (const auto level = level_from_word(word))
        return *level;
    usage_error(std::string(for_name) + ": '" + std::string(word) + "' is not a level (hi, lo, 1, 0, on, off)");
}

std::string_view level_word(int level) { return level ? "hi" : "lo"; }

namespace detail {

void unknown_name(std::string_view name, std::string_view known)
{
    usage_error("unknown output '" + std::string(name) + "' (known: " + std::string(known) + ")");
}

void named_twice(std::string_view name) { usage_error(std::string(name) + " is named twice"); }

} // namespace detail

} // namespace ctl
